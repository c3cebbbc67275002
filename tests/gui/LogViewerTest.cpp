/*
 * Checks the log window from the outside: LogViewer::logViewerForPath hands back one window per
 * file path, the window title names the file's month in the default locale, and the tree shows
 * each node's display name with only chosen nodes expanded. Each test writes small journal files
 * into its own temporary folder through writeLog. SetUp fixes the default locale to US English so
 * month names compare as plain strings. TearDown closes every open viewer and runs the deferred
 * deletions, so the registry is empty again before the next test asks for a path.
 */
#include "logs/LogViewer.h"

#include "logs/Log.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

// The log window: one per file, its title, its tree.

using namespace Qt::Literals::StringLiterals;

namespace {

class LogViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QTemporaryDir can fail to create its folder; an assertion in SetUp stops the test before
        // anything is written to a folder that does not exist.
        ASSERT_TRUE(m_folder.isValid());
        // Window titles format the month through the default locale, so US English makes the
        // expected titles independent of the machine's own settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void TearDown() override
    {
        // Viewers opened by a test stay registered until closed; closing them here keeps
        // openViewers counting only the windows the next test opens.
        for (LogViewer *viewer : LogViewer::openViewers()) {
            viewer->close();
        }
        // Closing does not delete a window at once: the first test sees its QPointer turn null
        // only after this same flush. Running the posted deletes here removes the closed windows
        // before the folder and the locale are reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QLocale::setDefault(QLocale::system());
    }

    // Writes the bytes exactly as given, with no declaration added, and returns the full path.
    // Writing the same name again overwrites the file, which the first test uses to change a file
    // between two openings. The default is the smallest journal.
    QString writeLog(const QString &name, const QByteArray &xml = "<journal/>")
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        // EXPECT rather than ASSERT because GoogleTest's ASSERT macros can only be used in
        // functions returning void; a failed open is reported and the test goes on.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
        return path;
    }

    QTemporaryDir m_folder;
};

TEST_F(LogViewerTest, OneWindowPerFileUntilItCloses)
{
    const QString may = writeLog(u"05-2011.xml"_s);
    const QString april = writeLog(u"04-2011.xml"_s);
    // QPointer turns null once the window is deleted, which is how the test sees the window go
    // after close.
    const QPointer<LogViewer> first = LogViewer::logViewerForPath(may);
    first->show();
    // A second request for an open file's path returns the registered window instead of building
    // another.
    EXPECT_EQ(LogViewer::logViewerForPath(may), first.data()) << "the same file: the open window";
    LogViewer *other = LogViewer::logViewerForPath(april);
    EXPECT_NE(other, first.data()) << "two files: two windows";
    // The second window was never shown yet is counted, so a window joins the registry when it is
    // created.
    EXPECT_EQ(LogViewer::openViewers().size(), 2);

    first->close();
    // The closed window goes only when its deferred delete runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "a closed window goes";
    // Opened again: a new window that reads the file anew.
    writeLog(u"05-2011.xml"_s, R"(<journal><JTaches><JTache nom="Docs"/></JTaches></journal>)");
    // The chained child calls below assume the rewritten file's Tasks and task nodes exist; with
    // the first bare journal they would be null.
    LogViewer *again = LogViewer::logViewerForPath(may);
    ASSERT_NE(again, nullptr);
    // journal, then Tasks, then the task, whose shown name is its nom attribute.
    EXPECT_EQ(again->tree()->topLevelItem(0)->child(0)->child(0)->text(0), u"Docs"_s);
}

TEST_F(LogViewerTest, TitleNamesTheMonthInTheUsersLanguageOrTheFile)
{
    struct Case {
        QString file;
        QLocale locale;
        QString title;
    };
    // A monthly file name gives the month in the default locale's own words, lower case for French
    // as that locale writes it; a name that is not a month keeps its base name.
    const QList<Case> cases = {
        {u"05-2011.xml"_s, QLocale(QLocale::English, QLocale::UnitedStates), u"Log (May 2011)"_s},
        {u"02-2012.xml"_s, QLocale(QLocale::French, QLocale::France), u"Log (février 2012)"_s},
        {u"lastlog.xml"_s, QLocale(QLocale::English, QLocale::UnitedStates), u"Log (lastlog)"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // The title is already set when logViewerForPath returns, so the locale must be the
        // default before the call.
        QLocale::setDefault(c.locale);
        // Each case uses a new file name, so each call builds a new window instead of returning an
        // earlier one.
        EXPECT_EQ(LogViewer::logViewerForPath(writeLog(c.file))->windowTitle(), c.title);
    }
}

TEST_F(LogViewerTest, TreeShowsTheDisplayNamesAndStopsAtLeaves)
{
    // One backup run with a version line, one detail line and one summary line: one of each node
    // kind that the tree treats differently.
    const QString path =
        writeLog(u"03-2011.xml"_s, R"(<journal><JTaches><JTache nom="Docs"><sauvegardes>)"
                                   R"(<execution date="01-03-2011 10:00:00">)"
                                   R"(<version>Version 1.0.0</version>)"
                                   R"(<details><partie num="1"><lignes><ligne ind="1"><text>)"
                                   R"(01-03-2011 10:00:01 - Start</text></ligne></lignes></partie></details>)"
                                   R"(<bilan><Bilanligne ind="Time :" text="00:00:05"/></bilan>)"
                                   R"(</execution></sauvegardes></JTache></JTaches></journal>)");
    const QTreeWidget *tree = LogViewer::logViewerForPath(path)->tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    const QTreeWidgetItem *journal = tree->topLevelItem(0);
    EXPECT_EQ(journal->text(0), u"Logs"_s);
    // Logs, then Tasks, then the Docs task, then Backups, then the run.
    const QTreeWidgetItem *run = journal->child(0)->child(0)->child(0)->child(0);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(journal->child(0)->text(0), u"Tasks"_s);
    EXPECT_EQ(journal->child(0)->child(0)->child(0)->text(0), u"Backups"_s);
    EXPECT_EQ(run->text(0), u"01-03-2011 10:00:00"_s);
    EXPECT_TRUE(run->isExpanded()) << "the latest run of the task is open";
    ASSERT_EQ(run->childCount(), 3);
    EXPECT_EQ(run->child(0)->text(0), u"Version 1.0.0"_s);
    EXPECT_EQ(run->child(0)->childCount(), 0);
    // The run's children follow the file: version, details, summary. The line sits under details,
    // its part and its lines node.
    const QTreeWidgetItem *line = run->child(1)->child(0)->child(0)->child(0);
    EXPECT_EQ(line->text(0), u"01-03-2011 10:00:01 - Start"_s);
    EXPECT_EQ(line->childCount(), 0) << "a line is a leaf though it holds an element";
    // A summary line shows its ind and text attributes joined by a space.
    EXPECT_EQ(run->child(2)->child(0)->text(0), u"Time : 00:00:05"_s);
    EXPECT_TRUE(run->child(2)->isExpanded()) << "its summary too";
    EXPECT_FALSE(run->child(1)->isExpanded()) << "not its hundreds of lines";
}

} // namespace
