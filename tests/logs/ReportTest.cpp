/*
 * Checks how LogAdditions turns a backup run in a monthly log into summary lines and a plain-text
 * report. Each test starts from LogsFolderTest's empty folder and fixed clock, adds the sample
 * account, and opens 05-2011.xml. Runs are created with createBackupWithName, filled from a Task
 * or with detail lines, and read back through summaryOf, report or writeReport. One test saves the
 * log and reads it again, so the file alone must hold all the report needs.
 */
#include "LogTestSupport.h"

#include "logs/Log.h"
#include "logs/LogAdditions.h"
#include "platform/ApplicationAdditions.h"
#include "platform/Clock.h"
#include "tasks/Task.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace LogTestSupport;

namespace {

class ReportTest : public LogsFolderTest
{
protected:
    void SetUp() override
    {
        // The base setup runs first, so the account and the log are created against the emptied
        // folder and fixed clock.
        LogsFolderTest::SetUp();
        setSampleAccount();
        // The name matches the clock's month, May 2011.
        log = Log::withPath(logPath(QStringLiteral("05-2011.xml")));
    }

    // The summary lines as "ind|text".
    static QStringList summaryOf(const LogElement &element)
    {
        QStringList lines;
        for (const LogElement &line : element.lastChildElement(QStringLiteral("bilan")).children()) {
            lines.append(line.attribute(QStringLiteral("ind")) + QLatin1Char('|') +
                         line.attribute(QStringLiteral("text")));
        }
        return lines;
    }

    std::shared_ptr<Log> log;
};

TEST_F(ReportTest, SummaryLinesFromTheTask)
{
    // Only connectionState 6 passes true to makeSummaryOfTask. With 6, one backed-up file and no
    // errors give "OK" despite the task's "Error" state, and nothing backed up with no errors
    // gives "Neutral result". Errors, or a state other than 6, keep the task's own texts. In these
    // rows "Files deleted" appears only when sync is true. Sizes are fixed per row, so only the
    // counts vary: 3072 bytes shows as "3 KB", 1 as "1 file", 0 as "0 file".
    const struct {
        const char *what;
        int connectionState;
        int files;
        int backedUp;
        int errors;
        bool sync;
        QStringList lines;
    } cases[] = {
        {"cleaning, all uploaded",
         6,
         2,
         1,
         0,
         true,
         {QStringLiteral("Time :|00:01:05"), QStringLiteral("Total files :| 2 files (3 KB)"),
          QStringLiteral("Files to backup :| 2 files (2 KB)"), QStringLiteral("Files backed up :| 1 file (1 KB)"),
          QStringLiteral("Files in error :| 0 file (0 B)"), QStringLiteral("Result|: OK (End cause : OK)"),
          QStringLiteral("Files deleted :|0 file")}},
        {"cleaning, nothing modified",
         6,
         1,
         0,
         0,
         false,
         {QStringLiteral("Time :|00:01:05"), QStringLiteral("Total files :| 1 file (3 KB)"),
          QStringLiteral("Files to backup :| 2 files (2 KB)"), QStringLiteral("Files backed up :| 0 file (1 KB)"),
          QStringLiteral("Files in error :| 0 file (0 B)"),
          QStringLiteral("Result|: Neutral result (End cause : No modified files)")}},
        {"cleaning with errors keeps the task's texts",
         6,
         0,
         3,
         2,
         false,
         {QStringLiteral("Time :|00:01:05"), QStringLiteral("Total files :| 0 file (3 KB)"),
          QStringLiteral("Files to backup :| 2 files (2 KB)"), QStringLiteral("Files backed up :| 3 files (1 KB)"),
          QStringLiteral("Files in error :| 2 files (0 B)"),
          QStringLiteral("Result|: Error (End cause : Files not uploaded)")}},
        {"stopped by the user keeps the task's texts",
         9,
         2,
         1,
         0,
         true,
         {QStringLiteral("Time :|00:01:05"), QStringLiteral("Total files :| 2 files (3 KB)"),
          QStringLiteral("Files to backup :| 2 files (2 KB)"), QStringLiteral("Files backed up :| 1 file (1 KB)"),
          QStringLiteral("Files in error :| 0 file (0 B)"),
          QStringLiteral("Result|: Error (End cause : Files not uploaded)"), QStringLiteral("Files deleted :|0 file")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Task task;
        task.setTimeExecution(QStringLiteral("00:01:05"));
        task.setTotalFiles(c.files);
        task.setTotalFilesSize(3072);
        task.setFilesToBackup(2);
        task.setFilesToBackupSize(2048);
        task.setFilesBackedUp(c.backedUp);
        task.setFilesBackedUpSize(1024);
        task.setFilesError(c.errors);
        // These texts are what the rows expect to see either passed through or replaced.
        task.setState(QStringLiteral("Error"));
        task.setError(QStringLiteral("Files not uploaded"));
        task.setSyncTaskAfterBackup(c.sync);

        // Each iteration makes a fresh run, so summaryOf never sees an earlier case's lines.
        const LogElement run = log->createBackupWithName(QStringLiteral("Docs"));
        LogAdditions::makeSummaryOfTask(run, &task, c.connectionState == 6);
        EXPECT_EQ(summaryOf(run), c.lines);
        // The same lines go into the latest-runs entry.
        const LogElement latest =
            Log::withPath(logPath(QStringLiteral("lastlog.xml")))->taskWithName(QStringLiteral("Docs"));
        LogAdditions::makeSummaryOfTask(latest, &task, c.connectionState == 6);
        EXPECT_EQ(summaryOf(latest), c.lines);
    }
}

TEST_F(ReportTest, ReportOfASampleRunMatchesTheFixture)
{
    Task task;
    task.setTimeExecution(QStringLiteral("00:01:05"));
    task.setTotalFiles(2);
    task.setTotalFilesSize(2048);
    task.setFilesToBackup(1);
    task.setFilesToBackupSize(1024);
    task.setFilesBackedUp(1);
    task.setFilesBackedUpSize(1024);
    task.setFilesDeleted(1);
    task.setSyncTaskAfterBackup(true);
    task.setState(QStringLiteral("OK"));
    task.setError(QStringLiteral("None"));

    const LogElement run = log->createBackupWithName(QStringLiteral("Docs"));
    LogAdditions::addDetailLine(run, QStringLiteral("Start task Docs"));
    // Stamps become 10:00:00, 10:00:30 and 10:01:05, which the fixture expects.
    Clock::advance(30);
    // The non-ASCII letters and the ampersand must survive both the report and the XML round trip.
    LogAdditions::addDetailLine(run, QStringLiteral("Uploading /home/ann/Docs/café & Ж.txt"));
    Clock::advance(35);
    LogAdditions::addDetailLine(run, QStringLiteral("End task Docs"));
    // A next run one day later gives the report its next-run line.
    LogAdditions::setProchSauv(run, localInstant(2011, 5, 15, 10, 0, 0));
    LogAdditions::makeSummaryOfTask(run, &task, true);

    // Version and system text differ by build and machine, so the fixture holds placeholders for
    // them.
    const QString expected = QString::fromUtf8(fileBytes(QStringLiteral(NORVI_TEST_DIR "/logs/fixtures/report.txt")))
                                 .replace(QStringLiteral("{version}"), QStringLiteral(NORVI_VERSION))
                                 .replace(QStringLiteral("{system}"), ApplicationAdditions::systemVersion());
    // fileBytes gives empty bytes on failure, and this guard stops an unread fixture from reaching
    // the comparisons.
    ASSERT_FALSE(expected.isEmpty());
    // Comparing split lists makes a failure point at the differing line.
    EXPECT_EQ(LogAdditions::report(run).split(QLatin1Char('\n')), expected.split(QLatin1Char('\n')));

    // The same report from the file written and read back.
    ASSERT_TRUE(log->save());
    // Taking the last child at each level finds the run created above.
    const LogElement reread = Log::withPath(log->path())
                                  ->rootElement()
                                  .lastChildElement(QStringLiteral("JTaches"))
                                  .lastChildElement(QStringLiteral("JTache"))
                                  .lastChildElement(QStringLiteral("sauvegardes"))
                                  .lastChildElement(QStringLiteral("execution"));
    EXPECT_EQ(LogAdditions::report(reread), expected);
}

// A run with only detail lines: no task summary and no next run.
TEST_F(ReportTest, ReportWithoutNextRunAndOverManyParts)
{
    const LogElement run = log->createBackupWithName(QStringLiteral("Docs"));
    for (int i = 1; i <= 205; ++i) {
        LogAdditions::addDetailLine(run, QStringLiteral("line %1").arg(i));
    }
    const QStringList lines = LogAdditions::report(run).split(QLatin1Char('\n'));
    // Everything before this header is the summary block; everything after is one line per detail.
    const qsizetype details = lines.indexOf(QStringLiteral("----- Details :"));
    ASSERT_GE(details, 0);
    // No summary lines, six information lines, no next-run line.
    EXPECT_EQ(lines.mid(0, details), (QStringList{QStringLiteral("----- Summary :"), QString(), QString(),
                                                  QStringLiteral("Version : " NORVI_VERSION),
                                                  QStringLiteral("OS : Linux ") + ApplicationAdditions::systemVersion(),
                                                  QStringLiteral("Account : ann"), QStringLiteral("Server : s12"),
                                                  QStringLiteral("Used space : 5.0 GB / Unlimited"),
                                                  QStringLiteral("Renewal date : 31-03-2012"), QString(), QString()}));
    // The 205 detail lines follow the header, and the report's final newline leaves one empty
    // element. For example, header index 11 gives 11 + 1 + 205 + 1 = 218 elements.
    ASSERT_EQ(lines.size(), details + 1 + 205 + 1);
    for (int i = 1; i <= 205; ++i) {
        // The clock never moves here, so every stamp is 10:00:00.
        EXPECT_EQ(lines[details + i], QStringLiteral("14-05-2011 10:00:00 - line %1").arg(i));
    }
    // The report ends with a newline.
    EXPECT_EQ(lines.last(), QString());
}

// The report is handed over a line at most at a time, however long the run:
// what writes it somewhere else never holds it whole.
TEST_F(ReportTest, WrittenNoMoreThanALineAtATime)
{
    const LogElement run = log->createBackupWithName(QStringLiteral("Docs"));
    for (int i = 1; i <= 3000; ++i) {
        LogAdditions::addDetailLine(run, QStringLiteral("line %1").arg(i));
    }
    // A summary line makes the report carry both blocks.
    LogAdditions::addSummaryLine(run, QStringLiteral("00:00:01"), QStringLiteral("Time :"));
    qsizetype pieces = 0;
    qsizetype longestPiece = 0;
    // The callback only measures pieces, so nothing ever collects the whole report.
    LogAdditions::writeReport(run, [&](QStringView piece) {
        ++pieces;
        longestPiece = std::max(longestPiece, piece.size());
    });
    qsizetype longestLine = 0;
    const QStringList lines = LogAdditions::report(run).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Adding 1 counts the newline that split removed, so a piece of one line plus its newline
        // still passes.
        longestLine = std::max(longestLine, line.size() + 1);
    }
    // At least one piece per detail line shows the output is not handed over in large blocks.
    EXPECT_GE(pieces, 3000);
    EXPECT_LE(longestPiece, longestLine);
    // The piecewise limits would be meaningless if detail lines had been dropped.
    EXPECT_EQ(lines.filter(QStringLiteral(" - line ")).size(), 3000);
}

} // namespace
