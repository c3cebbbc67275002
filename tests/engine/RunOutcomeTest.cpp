#include "QtPrinters.h"
#include "engine/BackupRun.h"
#include "logs/Log.h"
#include "preferences/PreferencesManager.h"
#include "tasks/Task.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct OutcomeCase {
    int connectionState;
    int totalFiles;
    int filesAnalysed;
    int filesError;
    int filesMissing;
    QString state;
    QString error;
};

} // namespace

// What a run records as its outcome, by the state it ended in and its counters.
TEST(RunOutcomeTest, OutcomeByStateAndCounters)
{
    PreferencesManager::sharedManager().setSendLogs(false);
    const QString kept = u"previous"_s;
    const QList<OutcomeCase> cases{
        {2, 0, 0, 0, 0, u"Error"_s, u"Connection failed"_s},
        {3, 0, 0, 0, 0, u"Error"_s, u"Connection failed"_s},
        // Lost before the upload phase: a failure, not the last run's outcome.
        {1, 0, 0, 0, 0, u"Error"_s, u"Connection failed"_s},
        {4, 5, 0, 0, 0, u"Error"_s, u"Connection failed"_s},
        {5, 10, 9, 0, 0, u"Error"_s, u"Files not uploaded"_s},
        {6, 10, 10, 1, 0, u"Error"_s, u"Files not uploaded"_s},
        {6, 10, 10, 1, 1, u"Error"_s, u"Files not uploaded"_s},
        {5, 10, 10, 0, 1, u"Error"_s, u"Files missing"_s},
        {6, 10, 10, 0, 0, u"OK"_s, u"None"_s},
        {6, 0, 0, 0, 0, u"OK"_s, u"None"_s},
        {9, 10, 3, 0, 0, u"Stopped"_s, u"User cancelled"_s},
        {10, 10, 3, 0, 0, u"Stopped"_s, u"End date expired"_s},
        // The logs go up after the outcome was recorded; nothing changes then.
        {7, 10, 10, 0, 0, kept, kept},
        {8, 10, 10, 0, 0, kept, kept},
        {11, 10, 10, 0, 0, kept, kept},
        {0, 10, 10, 0, 0, kept, kept},
    };
    for (const OutcomeCase &c : cases) {
        Task task(QVariantMap{{TaskName, u"Outcome"_s}});
        task.setState(kept);
        task.setError(kept);
        task.setTotalFiles(c.totalFiles);
        task.setFilesAnalysed(c.filesAnalysed);
        task.setFilesError(c.filesError);
        task.setFilesMissing(c.filesMissing);
        BackupRun run(task);
        run.setConnectionState(c.connectionState);
        run.finalizeBackup();
        EXPECT_EQ(task.state(), c.state) << "state " << c.connectionState;
        EXPECT_EQ(task.error(), c.error) << "state " << c.connectionState;
    }
}
