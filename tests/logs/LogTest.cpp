/*
 * Tests Log, the XML journal kept for each month plus the lastlog file of latest runs. Each test
 * writes records, saves, and reads the result back three ways: through a new Log, as raw bytes
 * with fileBytes, and as the JSON tree (tag, attrib, children, text) from readWithPython, which
 * the helpers at the top walk. LogFileTest covers the file itself: its encoding, characters XML
 * cannot hold, unreadable files kept as .corrupt, foreign content, replacement by rename, month
 * changes, and two programs sharing one file. BackupLogTest adds the account lines of backup runs
 * and the lastlog entries. Times come from Clock; the expected texts show it starting at 10:00:00
 * and moving only through Clock::advance or Clock::setNow.
 */
#include "LogTestSupport.h"
#include "ScratchFiles.h"

#include "logs/Log.h"
#include "logs/LogAdditions.h"
#include "platform/ApplicationAdditions.h"
#include "platform/Clock.h"
#include "preferences/PreferencesManager.h"
#include "tasks/TasksManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace LogTestSupport;

namespace {

using LogFileTest = LogsFolderTest;

QJsonArray childrenOf(const QJsonObject &node)
{
    // Gives an empty array when the node has no children key.
    return node.value(QStringLiteral("children")).toArray();
}

QStringList tagsOf(const QJsonArray &nodes)
{
    // An entry that is not an object or has no tag adds an empty string, so the list keeps one
    // item per node.
    QStringList tags;
    for (const auto &node : nodes) {
        tags.append(node.toObject().value(QStringLiteral("tag")).toString());
    }
    return tags;
}

QString attributeOf(const QJsonValue &node, const char *name)
{
    // A missing node or attribute gives an empty string.
    return node.toObject().value(QStringLiteral("attrib")).toObject().value(QString::fromUtf8(name)).toString();
}

// The text of the first `ligne` of an execution as Python reads it.
QString firstLineText(const QJsonValue &execution)
{
    // Takes the first child at each step: details, then partie, then lignes, then ligne. The
    // ligne's own first child holds the text.
    const QJsonValue line = childrenOf(
        childrenOf(childrenOf(childrenOf(execution.toObject())[0].toObject())[0].toObject())[0].toObject())[0];
    return childrenOf(line.toObject())[0].toObject().value(QStringLiteral("text")).toString();
}

TEST_F(LogFileTest, ExplorerRecordsAreReadBackByPythonInOrderOfFirstUse)
{
    // Three records of two kinds. Under journal the containers come in the order each kind was
    // first created, restaurations before suppressions.
    const std::shared_ptr<Log> log = Log::withPath(logPath(QStringLiteral("05-2011.xml")));
    const LogElement restore = log->createRestore();
    LogAdditions::addDetailLine(restore, QStringLiteral("Restore succeeded /home/ann/a.txt"));
    // 65 s later, so the delete and the second restore are stamped 10:01:05.
    Clock::advance(65);
    LogAdditions::addDetailLine(log->createDelete(), QStringLiteral("Delete succeeded /Docs/b.txt"));
    // A restore with no lines, to see how such a record is written.
    log->createRestore();
    ASSERT_TRUE(log->save());

    const QJsonObject file = readWithPython(log->path());
    ASSERT_FALSE(file.isEmpty());
    // The file is declared ISO-8859-1, which the next test relies on when it looks at the raw
    // bytes.
    EXPECT_EQ(file.value(QStringLiteral("declaration")).toString(),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
    const QJsonObject root = file.value(QStringLiteral("root")).toObject();
    EXPECT_EQ(root.value(QStringLiteral("tag")).toString(), QStringLiteral("journal"));
    EXPECT_EQ(tagsOf(childrenOf(root)), (QStringList{QStringLiteral("restaurations"), QStringLiteral("suppressions")}));

    const QJsonArray restores = childrenOf(childrenOf(root)[0].toObject());
    ASSERT_EQ(restores.size(), 2);
    EXPECT_EQ(tagsOf(restores), (QStringList{QStringLiteral("execution"), QStringLiteral("execution")}));
    EXPECT_EQ(attributeOf(restores[0], "date"), QStringLiteral("14-05-2011 10:00:00"));
    EXPECT_EQ(attributeOf(restores[1], "date"), QStringLiteral("14-05-2011 10:01:05"));
    EXPECT_EQ(tagsOf(childrenOf(restores[0].toObject())), QStringList{QStringLiteral("details")});
    EXPECT_EQ(firstLineText(restores[0]), QStringLiteral("14-05-2011 10:00:00 - Restore succeeded /home/ann/a.txt"));
    // A record without lines keeps its empty details.
    EXPECT_TRUE(childrenOf(childrenOf(restores[1].toObject())[0].toObject()).isEmpty());

    const QJsonArray deletes = childrenOf(childrenOf(root)[1].toObject());
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(firstLineText(deletes[0]), QStringLiteral("14-05-2011 10:01:05 - Delete succeeded /Docs/b.txt"));

    // Compact empty elements, no indentation.
    const QByteArray bytes = fileBytes(log->path());
    EXPECT_TRUE(bytes.contains("<details/>"));
    EXPECT_FALSE(bytes.contains("\n  <"));
}

TEST_F(LogFileTest, TextsOutsideLatin1SurviveSaveAndReload)
{
    // Cyrillic, a character outside the Basic Multilingual Plane, a Latin-1 letter, markup
    // characters with a literal entity and a CDATA end, control whitespace, and blanks at both
    // ends. Each must come back unchanged as an attribute and as line text.
    const QString texts[] = {
        QStringLiteral("Ж"),
        QString::fromUtf8("\xF0\x9F\x98\x80 emoji"),
        QStringLiteral("café"),
        QStringLiteral("a & b < c > \"d\" 'e' &amp; ]]> %1"),
        QStringLiteral("line\nbreak\ttab\rreturn"),
        QStringLiteral("  blanks around  "),
    };
    const QString path = logPath(QStringLiteral("06-2011.xml"));
    {
        const std::shared_ptr<Log> log = Log::withPath(path);
        for (const QString &text : texts) {
            const LogElement record = log->createRestore();
            record.setAttribute(QStringLiteral("nom"), text);
            LogAdditions::addDetailLine(record, text);
        }
        ASSERT_TRUE(log->save());
    }

    const QByteArray bytes = fileBytes(path);
    // Latin-1 bytes for what Latin-1 holds, references for the rest.
    EXPECT_TRUE(bytes.contains("caf\xE9"));
    // A letter outside Latin-1 is not written as raw multibyte bytes but as a decimal or
    // hexadecimal character reference.
    EXPECT_FALSE(bytes.contains("\xD0\x96"));
    EXPECT_TRUE(bytes.contains("&#1046;") || bytes.contains("&#x416;"));
    // The emoji becomes one reference to its code point, not two surrogate halves.
    EXPECT_TRUE(bytes.contains("&#128512;") || bytes.contains("&#x1F600;"));

    const std::shared_ptr<Log> reloaded = Log::withPath(path);
    const QList<LogElement> records =
        reloaded->rootElement().lastChildElement(QStringLiteral("restaurations")).children();
    const QJsonArray pythonRecords =
        childrenOf(childrenOf(readWithPython(path).value(QStringLiteral("root")).toObject())[0].toObject());
    ASSERT_EQ(records.size(), int(std::size(texts)));
    ASSERT_EQ(pythonRecords.size(), int(std::size(texts)));
    for (int i = 0; i < records.size(); ++i) {
        // A detail line is the clock time, " - " and the text given.
        const QString line = QStringLiteral("14-05-2011 10:00:00 - ") + texts[i];
        EXPECT_EQ(records[i].attribute(QStringLiteral("nom")), texts[i]);
        // details holds one line here, so its text content is exactly that line.
        EXPECT_EQ(records[i].lastChildElement(QStringLiteral("details")).textContent(), line);
        EXPECT_EQ(attributeOf(pythonRecords[i], "nom"), texts[i]);
        EXPECT_EQ(firstLineText(pythonRecords[i]), line);
    }
    // No .corrupt file means the reload parsed the saved file instead of setting it aside.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".corrupt")));
}

TEST_F(LogFileTest, CharactersXmlCannotHoldBecomeReplacementCharacters)
{
    const QString path = logPath(QStringLiteral("07-2011.xml"));
    // BEL, ESC, NUL and a lone high surrogate: XML 1.0 allows none of them, not even as a
    // character reference.
    const QString name = QStringLiteral("bell\x07 escape\x1B[0m nul") + QChar(0) + QChar(0xD800);
    {
        const std::shared_ptr<Log> log = Log::withPath(path);
        const LogElement record = log->createDelete();
        record.setAttribute(QStringLiteral("nom"), name);
        LogAdditions::addDetailLine(record, name);
        ASSERT_TRUE(log->save());
    }
    // Each of the four becomes U+FFFD, while the text around them, including the "[0m" after ESC,
    // stays.
    const QString expected = QStringLiteral("bell\uFFFD escape\uFFFD[0m nul\uFFFD\uFFFD");
    const LogElement record = Log::withPath(path)
                                  ->rootElement()
                                  .lastChildElement(QStringLiteral("suppressions"))
                                  .lastChildElement(QStringLiteral("execution"));
    EXPECT_EQ(record.attribute(QStringLiteral("nom")), expected);
    // The record's text content begins with the line's time stamp, so only the end is compared.
    EXPECT_TRUE(record.textContent().endsWith(expected));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".corrupt")));
    // The file stays readable by the other parser as well.
    EXPECT_FALSE(readWithPython(path).isEmpty());
}

TEST_F(LogFileTest, UnreadableFilesAreKeptBesideAsCorrupt)
{
    // A well-formed journal, cut in half for the truncated case.
    const QByteArray good = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<journal><JTaches><JTache "
                            "nom=\"Docs\"><sauvegardes><execution date=\"01-05-2011 10:00:00\"><details/>"
                            "</execution></sauvegardes></JTache></JTaches></journal>\n";
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"garbage", QByteArray("this is not xml at all \x01\x02\xFF")},
        {"truncated", good.left(good.size() / 2)},
        {"empty", QByteArray()},
        {"declaration only", QByteArray("<?xml version=\"1.0\"?>\n")},
        {"zeros", QByteArray(4096, '\0')},
        {"bad nesting", QByteArray("<journal><JTaches></journal></JTaches>")},
        {"undefined entity", QByteArray("<journal>&nothing;</journal>")},
        {"bad encoding", QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><journal>\xFF\xFE</journal>")},
    };
    const QString path = logPath(QStringLiteral("08-2011.xml"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so its kept copy is the first one and takes the
        // plain .corrupt name.
        cleanLogsDirectory();
        writeFile(path, c.bytes);

        const std::shared_ptr<Log> log = Log::withPath(path);
        // A file that fails to parse leaves the log with a null root and is moved aside byte for
        // byte, so nothing is left at the path.
        EXPECT_TRUE(log->rootElement().isNull());
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(fileBytes(path + QStringLiteral(".corrupt")), c.bytes);

        // The log goes on in a new file.
        LogAdditions::addDetailLine(log->createRestore(), QStringLiteral("Restore succeeded /a"));
        ASSERT_TRUE(log->save());
        // The next save writes a readable file at the original path and leaves the kept copy as it
        // was.
        EXPECT_FALSE(Log::withPath(path)->rootElement().isNull());
        EXPECT_EQ(fileBytes(path + QStringLiteral(".corrupt")), c.bytes);

        // A second bad file does not replace the first one kept.
        writeFile(path, "<journal>");
        // Only reading the file is needed: the new bad file goes to the next free numbered name.
        Log::withPath(path);
        EXPECT_EQ(fileBytes(path + QStringLiteral(".corrupt")), c.bytes);
        EXPECT_EQ(fileBytes(path + QStringLiteral(".2.corrupt")), QByteArray("<journal>"));
    }
}

TEST_F(LogFileTest, ElementsWeNeverWriteAreKeptOnSave)
{
    const QString path = logPath(QStringLiteral("09-2011.xml"));
    writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<journal><modifications><evenements>"
                    "<evenement text=\"Cr\xC3\xA9\xC3\xA9\"/></evenements></modifications><lancements/></journal>");
    const std::shared_ptr<Log> log = Log::withPath(path);
    ASSERT_FALSE(log->rootElement().isNull());
    // The new record's container goes after the children already there.
    log->createRestore();
    ASSERT_TRUE(log->save());

    const QJsonObject root = readWithPython(path).value(QStringLiteral("root")).toObject();
    EXPECT_EQ(tagsOf(childrenOf(root)), (QStringList{QStringLiteral("modifications"), QStringLiteral("lancements"),
                                                     QStringLiteral("restaurations")}));
    const QJsonValue event = childrenOf(childrenOf(childrenOf(root)[0].toObject())[0].toObject())[0];
    EXPECT_EQ(attributeOf(event, "text"), QStringLiteral("Créé"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".corrupt")));
}

// A finished record lets its lines go (a program makes many over a month)
// and keeps its copy in the file; one changed since its save is not finished.
TEST_F(LogFileTest, AFinishedRecordLetsItsLinesGoAndStaysInTheFile)
{
    const QString path = logPath(QStringLiteral("05-2011.xml"));
    const std::shared_ptr<Log> log = Log::forRecords(path);
    const LogElement run = log->createBackupWithName(QStringLiteral("Docs"));
    // Enough for the lines to go to their scratch file.
    for (int i = 1; i <= 2000; ++i) {
        LogAdditions::addDetailLine(run, QStringLiteral("file %1 with a name long enough").arg(i));
    }
    // 2000 long lines go to one scratch file. Once the record is saved, finishRecord closes it.
    ASSERT_EQ(openScratchFiles(), 1);
    ASSERT_TRUE(log->save());
    log->finishRecord(run);
    EXPECT_EQ(openScratchFiles(), 0);
    // The report keeps its Details heading but no longer lists the released lines.
    EXPECT_TRUE(LogAdditions::report(run).contains(QStringLiteral("----- Details :\n")));
    EXPECT_FALSE(LogAdditions::report(run).contains(QStringLiteral("file 1 with")));

    const LogElement next = log->createBackupWithName(QStringLiteral("Docs"));
    LogAdditions::addDetailLine(next, QStringLiteral("next run"));
    // next was never saved before finishRecord and gets one more line after it; the save must
    // still write both of its lines.
    log->finishRecord(next);
    LogAdditions::addDetailLine(next, QStringLiteral("still written"));
    ASSERT_TRUE(log->save());
    const QByteArray written = fileBytes(path);
    // The file is rewritten by the second save, yet the finished run's 2000 lines appear once: its
    // copy is neither dropped nor doubled.
    EXPECT_EQ(written.count("file 2000 with"), 1);
    EXPECT_EQ(written.count("next run"), 1);
    EXPECT_EQ(written.count("still written"), 1);
}

// What other programs or the user put in the file stays as it was written:
// declarations, comments, instructions, CDATA, the blanks between elements.
// Records go where the old merge put them: into the last element of a name,
// into the first of a `nom`.
TEST_F(LogFileTest, ForeignContentIsCopiedAsItIs)
{
    const QString path = logPath(QStringLiteral("09-2011.xml"));
    // Two JTaches, the first holding an Old task and the second two Docs tasks, plus a DOCTYPE
    // declaring an entity, a comment, a processing instruction, and CDATA followed by an entity
    // reference.
    writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE journal [<!ENTITY who \"ann\">]>\n"
                    "<!-- kept -->\n<?note first?>\n<journal>\n  <JTaches><JTache nom=\"Old\"/></JTaches>\n"
                    "  <JTaches>\n    <JTache nom=\"Docs\"><sauvegardes><execution date=\"01-05-2011 10:00:00\">"
                    "<details/></execution></sauvegardes></JTache>\n    <JTache nom=\"Docs\"><sauvegardes/>"
                    "</JTache>\n  </JTaches>\n  <notes><![CDATA[a < b & c]]> by &who;</notes>\n</journal>\n");
    const std::shared_ptr<Log> log = Log::forRecords(path);
    // The new run must go into the last JTaches, inside its first Docs task.
    LogAdditions::addDetailLine(log->createBackupWithName(QStringLiteral("Docs")), QStringLiteral("new run"));
    ASSERT_TRUE(log->save());

    const QByteArray bytes = fileBytes(path);
    // Each piece is searched for as raw bytes, so the indentation and the unexpanded entity
    // reference must be copied exactly as written.
    for (const char *kept : {"<!ENTITY who \"ann\">", "<!-- kept -->", "<?note first?>",
                             "<![CDATA[a < b & c]]> by &who;", "\n  <JTaches><JTache nom=\"Old\"/></JTaches>\n",
                             "<JTache nom=\"Docs\"><sauvegardes/></JTache>\n  </JTaches>"}) {
        EXPECT_TRUE(bytes.contains(kept)) << kept << "\n" << bytes.toStdString();
    }
    const QJsonObject root = readWithPython(path).value(QStringLiteral("root")).toObject();
    const QJsonArray children = childrenOf(root);
    EXPECT_EQ(tagsOf(children),
              (QStringList{QStringLiteral("JTaches"), QStringLiteral("JTaches"), QStringLiteral("notes")}));
    // The reader expands the entity and joins it to the CDATA text, so the copied entity
    // declaration still works after the save.
    EXPECT_EQ(children[2].toObject().value(QStringLiteral("text")).toString(), QStringLiteral("a < b & c by ann"));
    const QJsonArray docs = childrenOf(children[1].toObject());
    ASSERT_EQ(docs.size(), 2);
    // docs[0] is the first Docs task; its sauvegardes now holds the old run, then the new one.
    const QJsonArray runs = childrenOf(childrenOf(docs[0].toObject())[0].toObject());
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(attributeOf(runs[0], "date"), QStringLiteral("01-05-2011 10:00:00"));
    EXPECT_EQ(firstLineText(runs[1]), QStringLiteral("14-05-2011 10:00:00 - new run"));
    // The second Docs task's sauvegardes stays empty.
    EXPECT_TRUE(childrenOf(childrenOf(docs[1].toObject())[0].toObject()).isEmpty());
}

TEST_F(LogFileTest, NamesLatin1CannotHoldAreSavedInUtf8)
{
    // Element names cannot be character references; such a file from
    // elsewhere is written in UTF-8 instead of becoming unreadable.
    const QString path = logPath(QStringLiteral("09-2012.xml"));
    // A UTF-8 file whose element and attribute names lie outside Latin-1.
    writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<journal><\xD0\xB6\xD1\x83\xD1\x80 "
                    "\xD0\xB8\xD0\xBC\xD1\x8F=\"\xD0\x96\"/></journal>");
    const std::shared_ptr<Log> log = Log::withPath(path);
    ASSERT_FALSE(log->rootElement().isNull());
    LogAdditions::addDetailLine(log->createRestore(), QStringLiteral("Ж"));
    ASSERT_TRUE(log->save());

    const QJsonObject file = readWithPython(path);
    // The declaration changes to UTF-8 because an element name cannot be written as a character
    // reference.
    EXPECT_EQ(file.value(QStringLiteral("declaration")).toString(),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    const QJsonArray children = childrenOf(file.value(QStringLiteral("root")).toObject());
    EXPECT_EQ(tagsOf(children), (QStringList{QStringLiteral("жур"), QStringLiteral("restaurations")}));
    EXPECT_EQ(attributeOf(children[0], "имя"), QStringLiteral("Ж"));
    EXPECT_EQ(firstLineText(childrenOf(children[1].toObject())[0]), QStringLiteral("14-05-2011 10:00:00 - Ж"));

    // Our own vocabulary goes back to Latin-1 once the foreign name is gone.
    const std::shared_ptr<Log> plain = Log::withPath(logPath(QStringLiteral("10-2012.xml")));
    LogAdditions::addDetailLine(plain->createRestore(), QStringLiteral("Ж"));
    ASSERT_TRUE(plain->save());
    // A separate file with only the program's own names: non-Latin-1 line text alone keeps
    // ISO-8859-1, since text can use references.
    EXPECT_TRUE(fileBytes(plain->path()).startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
}

TEST_F(LogFileTest, SaveWritesANewFileAndRenamesItIntoPlace)
{
    const QString path = logPath(QStringLiteral("10-2011.xml"));
    const std::shared_ptr<Log> log = Log::withPath(path);
    log->createRestore();
    ASSERT_TRUE(log->save());
    const QByteArray first = fileBytes(path);

    // A hard link to the old file still sees the old content after the next
    // save: the file was replaced, not rewritten in place.
    const QString link = logPath(QStringLiteral("old-copy"));
    // POSIX link() gives the file a second name for the same inode; had the save rewritten the
    // file in place, the link would show the new content too.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    log->createDelete();
    ASSERT_TRUE(log->save());
    EXPECT_EQ(fileBytes(link), first);
    EXPECT_NE(fileBytes(path), first);
    EXPECT_TRUE(fileBytes(path).contains("<suppressions>"));
    // Exactly the log and the link; Hidden is included, so a dot-named temporary file left behind
    // by the save would be counted.
    EXPECT_EQ(QDir(logs).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A folder that is not there: the write fails and says so.
    const std::shared_ptr<Log> nowhere = Log::withPath(logPath(QStringLiteral("missing/11-2011.xml")));
    nowhere->createRestore();
    // save reports the failure; it does not create the missing folder.
    EXPECT_FALSE(nowhere->save());
}

TEST_F(LogFileTest, AnEmptyDocumentWritesNoFile)
{
    const QString path = logPath(QStringLiteral("12-2011.xml"));
    // Saving a log with no records succeeds and creates no file.
    EXPECT_TRUE(Log::withPath(path)->save());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(LogFileTest, MonthChangeSavesTheOldMonthAndStartsANewFile)
{
    // The only test that uses the process-wide cache: it walks forward in
    // time from a month no other test reaches.
    Clock::setNow(localInstant(2031, 5, 31, 23, 59, 50));
    const std::shared_ptr<Log> may = Log::currentLog();
    EXPECT_EQ(may->path(), logPath(QStringLiteral("05-2031.xml")));
    // Repeated calls within one month return the same object.
    EXPECT_EQ(Log::currentLog(), may);
    const LogElement record = may->createRestore();
    LogAdditions::addDetailLine(record, QStringLiteral("before midnight"));

    // 20 s later, 10 s into the next month.
    Clock::advance(20);
    const std::shared_ptr<Log> june = Log::currentLog();
    EXPECT_EQ(june->path(), logPath(QStringLiteral("06-2031.xml")));
    // The new month starts with no document, as its file does not exist yet.
    EXPECT_TRUE(june->rootElement().isNull());
    // The old month was saved with its unsaved line when the change was noticed.
    EXPECT_TRUE(fileBytes(may->path()).contains("before midnight"));

    // A record begun in May still writes into May's document.
    LogAdditions::addDetailLine(record, QStringLiteral("after midnight"));
    // The record keeps its own log, so a line written after midnight goes to the old month, not to
    // the current one.
    EXPECT_EQ(record.log(), may);
    ASSERT_TRUE(record.log()->save());
    EXPECT_TRUE(fileBytes(may->path()).contains("after midnight"));
    EXPECT_TRUE(june->rootElement().isNull());

    // A clock set back keeps the later month.
    Clock::setNow(localInstant(2031, 5, 15));
    // currentLog never goes back to an earlier month when the clock does.
    EXPECT_EQ(Log::currentLog(), june);

    // Into a new year, with a smaller month number.
    june->createDelete();
    // January has a smaller month number but a later year, and the change is still taken; June's
    // log is saved with its pending delete on the way.
    Clock::setNow(localInstant(2032, 1, 1, 0, 0, 1));
    const std::shared_ptr<Log> january = Log::currentLog();
    EXPECT_EQ(january->path(), logPath(QStringLiteral("01-2032.xml")));
    EXPECT_TRUE(fileBytes(june->path()).contains("<suppressions>"));
}

TEST_F(LogFileTest, AvailableLogsListsTheMonthlyFilesOnly)
{
    // Only two names pass: a two-digit month from 01 to 12, a dash, a four-digit year, a lowercase
    // .xml extension, and a regular file.
    for (const char *name : {"05-2011.xml", "06-2011.xml", "lastlog.xml", "notes.txt", "05-2011.xml.corrupt",
                             "13-2011.xml", "07-2011.XML", "x05-2011.xml"}) {
        writeFile(logPath(QLatin1String(name)), "<journal/>");
    }
    // A directory named like a log is not listed.
    QDir(logs).mkdir(QStringLiteral("08-2011.xml"));

    // QMap orders the keys by path, so 05 comes before 06.
    const QMap<QString, QDateTime> available = Log::availableLogs();
    EXPECT_EQ(available.keys(),
              (QStringList{logPath(QStringLiteral("05-2011.xml")), logPath(QStringLiteral("06-2011.xml"))}));
    // Each value is the first instant of its month in local time.
    EXPECT_EQ(available.value(logPath(QStringLiteral("05-2011.xml"))), localInstant(2011, 5, 1, 0, 0, 0));
    EXPECT_EQ(available.value(logPath(QStringLiteral("06-2011.xml"))), localInstant(2011, 6, 1, 0, 0, 0));
}

class BackupLogTest : public LogsFolderTest
{
protected:
    void SetUp() override
    {
        LogsFolderTest::SetUp();
        // The account, server, space and renewal texts expected below depend on this account
        // setup.
        setSampleAccount();
    }
};

QString textOf(const QJsonValue &node)
{
    // Empty when the node has no text.
    return node.toObject().value(QStringLiteral("text")).toString();
}

TEST_F(BackupLogTest, RunsAreGroupedByTaskWithTheAccountLines)
{
    const std::shared_ptr<Log> log = Log::withPath(logPath(QStringLiteral("05-2011.xml")));
    // Docs, then an hour later Photos and Docs again: one task's runs share one JTache, and tasks
    // appear in the order of their first run.
    log->createBackupWithName(QStringLiteral("Docs"));
    Clock::advance(3600);
    log->createBackupWithName(QStringLiteral("Photos Ж"));
    log->createBackupWithName(QStringLiteral("Docs"));
    ASSERT_TRUE(log->save());

    const QJsonObject root = readWithPython(log->path()).value(QStringLiteral("root")).toObject();
    EXPECT_EQ(root.value(QStringLiteral("tag")).toString(), QStringLiteral("journal"));
    ASSERT_EQ(tagsOf(childrenOf(root)), QStringList{QStringLiteral("JTaches")});
    const QJsonArray tasks = childrenOf(childrenOf(root)[0].toObject());
    ASSERT_EQ(tagsOf(tasks), (QStringList{QStringLiteral("JTache"), QStringLiteral("JTache")}));
    EXPECT_EQ(attributeOf(tasks[0], "nom"), QStringLiteral("Docs"));
    EXPECT_EQ(attributeOf(tasks[1], "nom"), QStringLiteral("Photos Ж"));
    ASSERT_EQ(tagsOf(childrenOf(tasks[0].toObject())), QStringList{QStringLiteral("sauvegardes")});

    const QJsonArray docsRuns = childrenOf(childrenOf(tasks[0].toObject())[0].toObject());
    ASSERT_EQ(docsRuns.size(), 2);
    EXPECT_EQ(attributeOf(docsRuns[0], "date"), QStringLiteral("14-05-2011 10:00:00"));
    EXPECT_EQ(attributeOf(docsRuns[1], "date"), QStringLiteral("14-05-2011 11:00:00"));
    EXPECT_EQ(childrenOf(childrenOf(tasks[1].toObject())[0].toObject()).size(), 1);

    const QJsonArray run = childrenOf(docsRuns[0].toObject());
    // A backup run starts with empty details and bilan, then the version, system, account, server,
    // space and renewal lines, in this order.
    EXPECT_EQ(tagsOf(run),
              (QStringList{QStringLiteral("details"), QStringLiteral("bilan"), QStringLiteral("version"),
                           QStringLiteral("versionwin"), QStringLiteral("compte"), QStringLiteral("serveur"),
                           QStringLiteral("espace_utilise"), QStringLiteral("date_renouv")}));
    EXPECT_TRUE(childrenOf(run[0].toObject()).isEmpty());
    EXPECT_TRUE(childrenOf(run[1].toObject()).isEmpty());
    EXPECT_EQ(textOf(run[2]), QStringLiteral("Version : " NORVI_VERSION));
    EXPECT_EQ(textOf(run[3]), QStringLiteral("OS : Linux ") + ApplicationAdditions::systemVersion());
    EXPECT_EQ(textOf(run[4]), QStringLiteral("Account : ann"));
    EXPECT_EQ(textOf(run[5]), QStringLiteral("Server : s12"));
    EXPECT_EQ(textOf(run[6]), QStringLiteral("Used space : 5.0 GB / Unlimited"));
    EXPECT_EQ(textOf(run[7]), QStringLiteral("Renewal date : 31-03-2012"));
}

TEST_F(BackupLogTest, RenewalDateTexts)
{
    const struct {
        const char *stored;
        const char *shown;
    } cases[] = {
        {"2012-03-31", "31-03-2012"}, {"2012-3-1\r\n", "01-03-2012"}, {"", "-"}, {"   ", "-"},
        {"31/03/2012", "31/03/2012"}, {"2012-02-30", "2012-02-30"},
    };
    // ISO dates are rewritten day first with padding, and surrounding blanks and line ends are
    // trimmed. An empty or blank value shows a dash. Any other format, or a date that does not
    // exist such as February 30, is shown as stored.
    const std::shared_ptr<Log> log = Log::withPath(logPath(QStringLiteral("05-2011.xml")));
    for (const auto &c : cases) {
        // The date is read when each run is created, so a change between runs shows in the next
        // run.
        PreferencesManager::sharedManager().setRenewalDate(QLatin1String(c.stored));
        EXPECT_EQ(log->createBackupWithName(QStringLiteral("Docs"))
                      .lastChildElement(QStringLiteral("date_renouv"))
                      .textContent(),
                  QStringLiteral("Renewal date : ") + QLatin1String(c.shown))
            << c.stored;
    }
}

TEST_F(BackupLogTest, LatestRunOfATaskReplacesTheOneBefore)
{
    const std::shared_ptr<Log> log = Log::withPath(logPath(QStringLiteral("lastlog.xml")));
    // On lastlog, taskWithName makes or replaces the single entry for a task.
    const LogElement first = log->taskWithName(QStringLiteral("Docs"));
    LogAdditions::addSummaryLine(first, QStringLiteral("00:00:01"), QStringLiteral("Time :"));
    const LogElement oldSummary = first.lastChildElement(QStringLiteral("bilan"));
    log->taskWithName(QStringLiteral("Photos"));
    // A day and 61 s later, so the replacement's time reads 10:01:01 on the next day.
    Clock::advance(86400 + 61);
    const LogElement second = log->taskWithName(QStringLiteral("Docs"));
    // A handle on a replaced child turns null instead of dangling.
    EXPECT_TRUE(oldSummary.isNull());
    // Writing through the earlier handle does not reach the new entry: the saved bilan below is
    // empty.
    LogAdditions::addSummaryLine(first, QStringLiteral("00:00:02"), QStringLiteral("Time :"));
    EXPECT_FALSE(second.isNull());
    ASSERT_TRUE(log->save());

    const QJsonObject root = readWithPython(log->path()).value(QStringLiteral("root")).toObject();
    // The lastlog document has its own root and container names instead of journal and JTaches.
    EXPECT_EQ(root.value(QStringLiteral("tag")).toString(), QStringLiteral("lastlog"));
    ASSERT_EQ(tagsOf(childrenOf(root)), QStringList{QStringLiteral("tacheslog")});
    const QJsonArray tasks = childrenOf(childrenOf(root)[0].toObject());
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(attributeOf(tasks[0], "nom"), QStringLiteral("Docs"));
    EXPECT_EQ(attributeOf(tasks[1], "nom"), QStringLiteral("Photos"));
    const QJsonArray docs = childrenOf(tasks[0].toObject());
    // A latest-run entry holds bilan, then the time, product version, system version, edition and
    // total uploaded.
    EXPECT_EQ(tagsOf(docs), (QStringList{QStringLiteral("bilan"), QStringLiteral("time"), QStringLiteral("ProdVersion"),
                                         QStringLiteral("systemversion"), QStringLiteral("edition"),
                                         QStringLiteral("totaluploaded")}));
    EXPECT_TRUE(childrenOf(docs[0].toObject()).isEmpty());
    // Day and month separated by slashes here, unlike the dashes in the monthly logs.
    EXPECT_EQ(textOf(docs[1]), QStringLiteral("15/05/2011 10:01:01"));
    EXPECT_EQ(textOf(docs[2]), QStringLiteral(NORVI_VERSION));
    EXPECT_EQ(textOf(docs[3]), QStringLiteral("Linux ") + ApplicationAdditions::systemVersion());
    EXPECT_EQ(textOf(docs[4]), QStringLiteral("Edition 2"));
    // 5 GiB in KiB-scaled bytes, not cut to 32 bits.
    EXPECT_EQ(textOf(docs[5]), QStringLiteral("5497558138880"));
}

TEST_F(BackupLogTest, LatestRunsForgetTasksThatAreGone)
{
    // The only test of the process-wide latest-runs log.
    TasksManager &store = TasksManager::sharedManager();
    // Tasks live in the shared TasksManager, and lastLog follows its changes.
    Task *docs = new Task(QVariantMap{{TaskName, QStringLiteral("Docs")}});
    Task *photos = new Task(QVariantMap{{TaskName, QStringLiteral("Photos")}});
    store.setTasks({docs, photos});

    const std::shared_ptr<Log> last = Log::lastLog();
    EXPECT_EQ(last->path(), logPath(QStringLiteral("lastlog.xml")));
    // Music has no task in the store, so no entry is kept for it.
    for (const QString &name : {QStringLiteral("Docs"), QStringLiteral("Photos"), QStringLiteral("Music")}) {
        last->taskWithName(name);
    }
    const auto names = [&] {
        QStringList result;
        for (const LogElement &entry :
             Log::lastLog()->rootElement().lastChildElement(QStringLiteral("tacheslog")).children()) {
            result.append(entry.attribute(QStringLiteral("nom")));
        }
        return result;
    };
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Docs"), QStringLiteral("Photos")}));

    // Removing a task drops its entry from the same lastLog at once.
    store.removeTask(photos);
    EXPECT_EQ(names(), QStringList{QStringLiteral("Docs")});
    // A renamed task no longer matches its entry by name, so that entry goes too.
    docs->setName(QStringLiteral("Documents"));
    EXPECT_EQ(names(), QStringList());
    EXPECT_EQ(Log::lastLog(), last);
    // Leaves the shared store empty for the tests that follow.
    store.setTasks({});
}

TEST(LogFileNameTest, MonthsAndFileNames)
{
    // The month is padded to two digits; the day does not matter.
    EXPECT_EQ(Log::fileNameForMonth(QDate(2011, 5, 31)), QStringLiteral("05-2011.xml"));
    EXPECT_EQ(Log::fileNameForMonth(QDate(2024, 12, 1)), QStringLiteral("12-2024.xml"));
    const struct {
        const char *name;
        QDate month;
    } cases[] = {
        {"05-2011.xml", QDate(2011, 5, 1)},
        {"5-2011.xml", QDate(2011, 5, 1)},
        {"12-1999.xml", QDate(1999, 12, 1)},
        {"00-2011.xml", QDate()},
        {"13-2011.xml", QDate()},
        {"lastlog.xml", QDate()},
        {"05-2011.xml.zip", QDate()},
        {"05-11.xml", QDate()},
        {"05-2011", QDate()},
    };
    for (const auto &c : cases) {
        // A one-digit month is accepted. Month 00 or 13, a two-digit year, a missing or extra
        // extension, or another name gives a null QDate.
        EXPECT_EQ(Log::monthOfFileName(QLatin1String(c.name)), c.month) << c.name;
    }
}

} // namespace

// Two programs hold their own copy of one log (two Log objects here). Each
// save puts that program's records into the file as it is now, replacing
// only their own earlier copies. The same for a log that read the file and
// for one that holds only its records.
TEST_F(LogFileTest, SavesKeepTheRecordsOtherProgramsWrote)
{
    const struct {
        const char *kind;
        std::shared_ptr<Log> (*make)(const QString &);
    } kinds[] = {{"read from the file", &Log::withPath}, {"records only", &Log::forRecords}};
    // Each kind runs the whole scenario in a folder emptied first.
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.kind);
        cleanLogsDirectory();
        const QString path = logPath(QStringLiteral("05-2011.xml"));
        const std::shared_ptr<Log> first = kind.make(path);
        // Two Logs on one path stand for two programs; neither sees the other's records in memory.
        const std::shared_ptr<Log> second = kind.make(path);

        const LogElement run = first->createBackupWithName(QStringLiteral("Docs"));
        LogAdditions::addDetailLine(run, QStringLiteral("first program, line 1"));
        ASSERT_TRUE(first->save());
        LogAdditions::addDetailLine(second->createRestore(), QStringLiteral("second program"));
        LogAdditions::addDetailLine(second->createBackupWithName(QStringLiteral("Docs")),
                                    QStringLiteral("second program's run"));
        // second was made before first saved, yet its save must keep first's run and add its own
        // two records.
        ASSERT_TRUE(second->save());
        // The first program's run goes on and saves again.
        LogAdditions::addDetailLine(run, QStringLiteral("first program, line 2"));
        // first saves again after second: its run is replaced by the newer copy and second's
        // records stay.
        ASSERT_TRUE(first->save());

        const QByteArray written = fileBytes(path);
        // "second program<" matches only the restore's line, which ends at its closing tag, and
        // not "second program's run".
        for (const char *line : {"first program, line 1", "first program, line 2", "second program's run",
                                 "second program<"}) {
            EXPECT_EQ(written.count(line), 1) << line << "\n" << written.toStdString();
        }
        const std::shared_ptr<Log> reread = Log::withPath(path);
        const LogElement backups = reread->rootElement()
                                       .lastChildElement(QStringLiteral("JTaches"))
                                       .firstChildElementWithAttribute(QStringLiteral("nom"), QStringLiteral("Docs"))
                                       .lastChildElement(QStringLiteral("sauvegardes"));
        // Docs holds two runs, one from each program.
        EXPECT_EQ(backups.childElementCount(), 2);
        EXPECT_EQ(reread->rootElement().lastChildElement(QStringLiteral("restaurations")).childElementCount(), 1);

        // The user cleared the log: records not changed since are not brought
        // back, a record changed since is.
        QFile::remove(path);
        // Nothing in second has changed since its last save, so it writes nothing and the removed
        // file stays gone.
        ASSERT_TRUE(second->save());
        EXPECT_FALSE(QFileInfo::exists(path));
        LogAdditions::addDetailLine(run, QStringLiteral("first program, line 3"));
        ASSERT_TRUE(first->save());
        const QByteArray cleared = fileBytes(path);
        EXPECT_TRUE(cleared.contains("first program, line 3"));
        // first writes only its changed run; second's older records do not come back.
        EXPECT_FALSE(cleared.contains("second program")) << cleared.toStdString();
    }
}

// A run of a large tree writes a line per file: its lines wait outside the
// document and reach the file at each save, each once, in parts of 100.
TEST_F(LogFileTest, ARunsLinesReachTheFileOnceAcrossSaves)
{
    const QString path = logPath(QStringLiteral("05-2011.xml"));
    const std::shared_ptr<Log> service = Log::forRecords(path);
    const std::shared_ptr<Log> explorer = Log::forRecords(path);
    const LogElement run = service->createBackupWithName(QStringLiteral("Docs"));
    // 2500 lines before the first save and 150 more after it.
    for (int i = 1; i <= 2500; ++i) {
        LogAdditions::addDetailLine(run, QStringLiteral("file %1").arg(i));
    }
    ASSERT_TRUE(service->save());
    LogAdditions::addDetailLine(explorer->createDelete(), QStringLiteral("Delete succeeded /Docs/b.txt"));
    // explorer saves in between; the service's lines are outside the document and must not be
    // lost.
    ASSERT_TRUE(explorer->save());
    for (int i = 2501; i <= 2650; ++i) {
        LogAdditions::addDetailLine(run, QStringLiteral("file %1").arg(i));
    }
    LogAdditions::addSummaryLine(run, QStringLiteral("00:00:01"), QStringLiteral("Time :"));
    ASSERT_TRUE(service->save());
    // After a save the lines are no longer in the document's details element.
    EXPECT_EQ(run.lastChildElement(QStringLiteral("details")).childElementCount(), 0);

    const QJsonObject root = readWithPython(path).value(QStringLiteral("root")).toObject();
    EXPECT_EQ(tagsOf(childrenOf(root)), (QStringList{QStringLiteral("JTaches"), QStringLiteral("suppressions")}));
    const QJsonArray runs =
        childrenOf(childrenOf(childrenOf(childrenOf(root)[0].toObject())[0].toObject())[0].toObject());
    ASSERT_EQ(runs.size(), 1);
    const QJsonArray parts = childrenOf(childrenOf(runs[0].toObject())[0].toObject());
    // 2650 lines make 26 full parts and a 27th with 50.
    ASSERT_EQ(parts.size(), 27);
    int expected = 0;
    for (int p = 0; p < parts.size(); ++p) {
        EXPECT_EQ(attributeOf(parts[p], "num"), QString::number(p + 1));
        const QJsonArray lines = childrenOf(childrenOf(parts[p].toObject())[0].toObject());
        ASSERT_EQ(lines.size(), p < 26 ? 100 : 50);
        for (int l = 0; l < lines.size(); ++l) {
            ++expected;
            EXPECT_EQ(attributeOf(lines[l], "ind"), QString::number(l + 1));
            EXPECT_EQ(textOf(childrenOf(lines[l].toObject())[0]),
                      QStringLiteral("14-05-2011 10:00:00 - file %1").arg(expected));
        }
    }
    // details comes first, then bilan, whose first line keeps 00:00:01 as its text attribute.
    EXPECT_EQ(attributeOf(childrenOf(childrenOf(runs[0].toObject())[1].toObject())[0], "text"),
              QStringLiteral("00:00:01"));
    // explorer's single delete is still there.
    EXPECT_EQ(childrenOf(childrenOf(root)[1].toObject()).size(), 1);
    // The report reads them too.
    EXPECT_EQ(LogAdditions::report(run).count(QStringLiteral(" - file ")), 2650);
}

TEST_F(LogFileTest, LatestRunsOfOtherProgramsStay)
{
    const QString path = logPath(QStringLiteral("lastlog.xml"));
    const std::shared_ptr<Log> first = Log::withPath(path);
    const std::shared_ptr<Log> second = Log::withPath(path);
    // first writes Docs, second writes Photos, then first replaces Docs a minute later.
    first->taskWithName(QStringLiteral("Docs"));
    ASSERT_TRUE(first->save());
    second->taskWithName(QStringLiteral("Photos"));
    ASSERT_TRUE(second->save());
    Clock::advance(60);
    first->taskWithName(QStringLiteral("Docs"));
    ASSERT_TRUE(first->save());

    const LogElement tasks = Log::withPath(path)->rootElement().lastChildElement(QStringLiteral("tacheslog"));
    QStringList names;
    for (const LogElement &entry : tasks.children()) {
        names.append(entry.attribute(QStringLiteral("nom")));
    }
    // Docs keeps its place ahead of Photos: its entry is replaced where it stood, not moved to the
    // end.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Docs"), QStringLiteral("Photos")}));
    // The Docs entry is first's second run, 60 s after the start.
    EXPECT_EQ(tasks.firstChildElementWithAttribute(QStringLiteral("nom"), QStringLiteral("Docs"))
                  .lastChildElement(QStringLiteral("time"))
                  .textContent(),
              QStringLiteral("14/05/2011 10:01:00"));
}
