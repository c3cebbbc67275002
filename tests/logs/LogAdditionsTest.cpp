/*
 * Tests LogAdditions, the helpers that write into and read from log records: detail lines grouped
 * into numbered parts of 100, summary and next-backup lines, the text report, and the display name
 * and leaf rule the log window uses. Each test starts from a Log for a monthly file in the folder
 * that LogsFolderTest provides, adds records, and often saves and reads the file back through a
 * new Log or as JSON from readWithPython. That way both the in-memory handles and the written file
 * are checked. Every expected detail line begins with the clock's time, 10:00:00 in these tests.
 */
#include "LogTestSupport.h"

#include "logs/Log.h"
#include "logs/LogAdditions.h"
#include "platform/Clock.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

using namespace LogTestSupport;

namespace {

class LogAdditionsTest : public LogsFolderTest
{
protected:
    void SetUp() override
    {
        LogsFolderTest::SetUp();
        // The file is not written yet, so each test starts from an empty log.
        log = Log::withPath(logPath(QStringLiteral("05-2011.xml")));
    }

    std::shared_ptr<Log> log;
};

// 100 lines fill one part exactly, 101 open a second part holding one line, and 250 give parts of
// 100, 100 and 50.
TEST_F(LogAdditionsTest, DetailLinesFillPartsOfOneHundred)
{
    const struct {
        int lines;
        int parts;
        int linesInLastPart;
    } cases[] = {{1, 1, 1}, {100, 1, 100}, {101, 2, 1}, {250, 3, 50}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        // Each case adds a new restore to the same log, and only the last execution is read back,
        // so the earlier cases' records do not count.
        const LogElement written = log->createRestore();
        for (int i = 1; i <= c.lines; ++i) {
            LogAdditions::addDetailLine(written, QStringLiteral("line %1").arg(i));
        }
        // The lines take their parts in the file.
        ASSERT_TRUE(log->save());
        // Read back through a new Log, so the parts are checked as the file holds them.
        const LogElement record = Log::withPath(log->path())
                                      ->rootElement()
                                      .lastChildElement(QStringLiteral("restaurations"))
                                      .lastChildElement(QStringLiteral("execution"));
        const QList<LogElement> parts = record.lastChildElement(QStringLiteral("details")).children();
        ASSERT_EQ(parts.size(), c.parts);
        for (int p = 0; p < parts.size(); ++p) {
            EXPECT_EQ(parts[p].name(), QStringLiteral("partie"));
            EXPECT_EQ(parts[p].attribute(QStringLiteral("num")), QString::number(p + 1));
            const QList<LogElement> lines = parts[p].lastChildElement(QStringLiteral("lignes")).children();
            // Every part but the last is full.
            ASSERT_EQ(lines.size(), p + 1 < parts.size() ? 100 : c.linesInLastPart);
            for (int l = 0; l < lines.size(); ++l) {
                EXPECT_EQ(lines[l].name(), QStringLiteral("ligne"));
                EXPECT_EQ(lines[l].attribute(QStringLiteral("ind")), QString::number(l + 1));
                EXPECT_EQ(lines[l].textContent(), QStringLiteral("14-05-2011 10:00:00 - line %1").arg(p * 100 + l + 1));
            }
        }
    }
}

// The same split as the file's own reader sees it. createDelete files the record under
// suppressions, so details sit at root, then suppressions, then execution, then details.
TEST_F(LogAdditionsTest, LineOneHundredAndOneStartsPartTwoInTheFile)
{
    const LogElement record = log->createDelete();
    for (int i = 1; i <= 101; ++i) {
        LogAdditions::addDetailLine(record, QStringLiteral("line %1").arg(i));
    }
    ASSERT_TRUE(log->save());

    const QJsonValue root = readWithPython(log->path()).value(QStringLiteral("root"));
    const QJsonObject details =
        root[QStringLiteral("children")][0][QStringLiteral("children")][0][QStringLiteral("children")][0].toObject();
    ASSERT_EQ(details.value(QStringLiteral("tag")).toString(), QStringLiteral("details"));
    const QJsonArray parts = details.value(QStringLiteral("children")).toArray();
    ASSERT_EQ(parts.size(), 2);
    const QJsonValue secondPart = parts[1];
    EXPECT_EQ(secondPart[QStringLiteral("attrib")][QStringLiteral("num")].toString(), QStringLiteral("2"));
    // The part's lignes element, then its ligne children.
    const QJsonArray lines = secondPart[QStringLiteral("children")][0][QStringLiteral("children")].toArray();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0][QStringLiteral("attrib")][QStringLiteral("ind")].toString(), QStringLiteral("1"));
    // A ligne's first child is the element carrying the text.
    EXPECT_EQ(lines[0][QStringLiteral("children")][0][QStringLiteral("text")].toString(),
              QStringLiteral("14-05-2011 10:00:00 - line 101"));
    // The first part stays full at 100.
    EXPECT_EQ(parts[0][QStringLiteral("children")][0][QStringLiteral("children")].toArray().size(), 100);
}

TEST_F(LogAdditionsTest, MissingPartsLeaveTheirLinesOut)
{
    // createRestore makes the root exist; the test then appends an execution with no details or
    // summary under it.
    const LogElement root = log->createRestore().log()->rootElement();
    const LogElement bare = root.appendChild(QStringLiteral("execution"));
    LogAdditions::addDetailLine(bare, QStringLiteral("nowhere to go"));
    LogAdditions::addSummaryLine(bare, QStringLiteral("00:00:01"), QStringLiteral("Time :"));
    // Neither call creates the missing details or bilan, so the bare execution stays childless.
    EXPECT_TRUE(bare.children().isEmpty());
    // The report still prints both headings, with the empty summary lines between them.
    EXPECT_EQ(LogAdditions::report(bare), QStringLiteral("----- Summary :\n\n\n\n\n----- Details :\n"));

    // A null handle does nothing either.
    LogAdditions::addDetailLine(LogElement(), QStringLiteral("nothing"));
    // A null handle has no display name and does not count as a leaf.
    EXPECT_EQ(LogAdditions::displayName(LogElement()), QString());
    EXPECT_FALSE(LogAdditions::isLeaf(LogElement()));
}

TEST_F(LogAdditionsTest, NextBackupLine)
{
    const LogElement record = log->createRestore();
    // The instant has a time of day, yet only the date is written, and the line goes after
    // everything already in the record.
    LogAdditions::setProchSauv(record, localInstant(2011, 5, 21, 23, 30));
    const LogElement line = record.lastChildElement(QStringLiteral("proch_sauv"));
    EXPECT_EQ(line.textContent(), QStringLiteral("Next backup : 21-05-2011"));
    EXPECT_EQ(record.children().last(), line);
}

TEST_F(LogAdditionsTest, DisplayNamesAndLeaves)
{
    // Raw bytes holding one node of each kind, so the reader sees the file as another program
    // would leave it.
    writeFile(log->path(),
              QByteArrayLiteral("<journal><JTaches><JTache nom=\"Docs\"><sauvegardes><execution date=\"14-05-2011 "
                                "10:00:00\"><details><partie num=\"1\"><lignes><ligne ind=\"1\"><text>14-05-2011 "
                                "10:00:00 - Start</text></ligne></lignes></partie></details><bilan><Bilanligne "
                                "ind=\"Time :\" text=\"00:01:02\"/></bilan><version>Version : 1.0</version>"
                                "<versionwin>OS : Linux 6.1.0</versionwin><compte>Account : ann</compte><serveur>"
                                "Server : s1</serveur><espace_utilise>Used space : 1 KB / 2 KB</espace_utilise>"
                                "<date_renouv>Renewal date : 31-03-2012</date_renouv><proch_sauv>Next backup : "
                                "15-05-2011</proch_sauv></execution></sauvegardes></JTache></JTaches><modifications>"
                                "<evenements><evenement text=\"Changed\"/></evenements></modifications><lancements/>"
                                "<suppressions/><restaurations/></journal>"));
    const std::shared_ptr<Log> read = Log::withPath(log->path());

    struct Row {
        QString name;
        QString shown;
        bool leaf;
    };
    // Rows in document order for the walk below. Containers show a fixed English label, a task its
    // nom, a run its date, a line its text, a summary line its ind and text joined, and the
    // account lines their own text. suppressions and restaurations show their element names, and
    // evenement shows its text attribute yet is not a leaf.
    const Row expected[] = {
        {QStringLiteral("journal"), QStringLiteral("Logs"), false},
        {QStringLiteral("JTaches"), QStringLiteral("Tasks"), false},
        {QStringLiteral("JTache"), QStringLiteral("Docs"), false},
        {QStringLiteral("sauvegardes"), QStringLiteral("Backups"), false},
        {QStringLiteral("execution"), QStringLiteral("14-05-2011 10:00:00"), false},
        {QStringLiteral("details"), QStringLiteral("Status"), false},
        {QStringLiteral("partie"), QStringLiteral("Details"), false},
        {QStringLiteral("lignes"), QStringLiteral("Lines"), false},
        {QStringLiteral("ligne"), QStringLiteral("14-05-2011 10:00:00 - Start"), true},
        {QStringLiteral("bilan"), QStringLiteral("Summary"), false},
        {QStringLiteral("Bilanligne"), QStringLiteral("Time : 00:01:02"), true},
        {QStringLiteral("version"), QStringLiteral("Version : 1.0"), true},
        {QStringLiteral("versionwin"), QStringLiteral("OS : Linux 6.1.0"), true},
        {QStringLiteral("compte"), QStringLiteral("Account : ann"), true},
        {QStringLiteral("serveur"), QStringLiteral("Server : s1"), true},
        {QStringLiteral("espace_utilise"), QStringLiteral("Used space : 1 KB / 2 KB"), true},
        {QStringLiteral("date_renouv"), QStringLiteral("Renewal date : 31-03-2012"), true},
        {QStringLiteral("proch_sauv"), QStringLiteral("Next backup : 15-05-2011"), true},
        {QStringLiteral("modifications"), QStringLiteral("Modified"), false},
        {QStringLiteral("evenements"), QStringLiteral("Events"), false},
        {QStringLiteral("evenement"), QStringLiteral("Changed"), false},
        {QStringLiteral("lancements"), QStringLiteral("Started"), false},
        {QStringLiteral("suppressions"), QStringLiteral("suppressions"), false},
        {QStringLiteral("restaurations"), QStringLiteral("restaurations"), false},
    };

    // Every node the log window shows, in document order: leaves are not
    // opened.
    QList<LogElement> nodes;
    // std::function lets the lambda call itself. isLeaf is all that stops the descent, as it stops
    // the log window's tree at a line.
    const std::function<void(const LogElement &)> walk = [&](const LogElement &node) {
        nodes.append(node);
        if (!LogAdditions::isLeaf(node)) {
            for (const LogElement &child : node.children()) {
                walk(child);
            }
        }
    };
    walk(read->rootElement());
    // A change to the leaf rule first shows as a different node count.
    ASSERT_EQ(nodes.size(), int(std::size(expected)));
    for (int i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(expected[i].shown.toStdString());
        EXPECT_EQ(nodes[i].name(), expected[i].name);
        EXPECT_EQ(LogAdditions::displayName(nodes[i]), expected[i].shown);
        EXPECT_EQ(LogAdditions::isLeaf(nodes[i]), expected[i].leaf);
    }

    // Inside a line: an element of another name, then a text node.
    const LogElement text = nodes[8].children().value(0);
    EXPECT_EQ(LogAdditions::displayName(text), QStringLiteral("text"));
    // An element with no special name shows its tag and is not a leaf, unlike the text node under
    // it.
    EXPECT_FALSE(LogAdditions::isLeaf(text));
    const LogElement words = text.children().value(0);
    EXPECT_TRUE(words.isTextNode());
    EXPECT_TRUE(LogAdditions::isLeaf(words));
    EXPECT_EQ(LogAdditions::displayName(words), QStringLiteral("14-05-2011 10:00:00 - Start"));
}

} // namespace
