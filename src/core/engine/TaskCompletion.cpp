/*
 * Carries a task's run through the steps before the analysis and after the upload, with one
 * connection state per step. saveKey writes the encryption key to a file and has it zipped and
 * uploaded; keyDidUpload then deletes that file and starts the analysis. At the end, uploadLogs
 * settles the outcome and writes the logs. The monthly log and then the lastlog file are uploaded
 * in turn, each ...DidUpload method starting the next step, until endRun closes the session.
 */
#include "tasks/Task.h"

#include "engine/RemotePaths.h"
#include "engine/ReportMail.h"
#include "engine/StringAdditionsNaming.h"
#include "engine/StringAdditionsPaths.h"
#include "engine/StringAdditionsSizes.h"
#include "logs/Log.h"
#include "logs/LogAdditions.h"
#include "platform/ApplicationAdditions.h"
#include "platform/Clock.h"
#include "platform/Localization.h"
#include "preferences/PreferencesManager.h"
#include "storage/NorviConnection.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The fixed password of the escrowed key archive.
const QString EscrowPassword = QStringLiteral("keytorva730612");

} // namespace

void Task::saveKey()
{
    setConnectionState(3);
    const QString key = PreferencesManager::sharedManager().encryptionKey();
    // Named after the key's hex form, in the local logs folder; the remote name adds the pin-code
    // extension.
    m_keyFile = ApplicationAdditions::logsDirectory() + QLatin1Char('/') + StringAdditions::hexString(key);
    // Readable by the user only: it holds the key in clear until it is packed.
    QSaveFile file(m_keyFile);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(key.toUtf8());
        // QSaveFile writes to a temporary file and puts it under the name only on commit, so no
        // half-written key file appears there.
        file.commit();
    }
    m_connection->zipAndUploadFile(m_keyFile,
                                   LogsRemoteDirectory + QLatin1Char('/') + QFileInfo(m_keyFile).fileName() +
                                       QLatin1Char('.') + PinCodeRemoteExtension,
                                   EscrowPassword);
}

void Task::keyDidUpload()
{
    removeKeyFile();
    analyseInBackground();
}

void Task::removeKeyFile()
{
    // Clearing the path makes a second call a no-op.
    if (!m_keyFile.isEmpty()) {
        QFile::remove(m_keyFile);
        m_keyFile.clear();
    }
}

void Task::finalizeBackup()
{
    m_finalized = true;
    switch (connectionState()) {
    // A connection lost before the upload phase (while the account was
    // checked, or during the analysis) fails the run too: keeping the last
    // run's outcome could show a failed run as a good one.
    case 1:
    case 2:
    case 3:
    case 4:
        setState(localized("Error"));
        setError(localized("Connection failed"));
        break;
    case 5:
    case 6:
        // Checked before missing files: with 10 files found and 9 done, or with any file failed,
        // the run reads "Files not uploaded" even when files are also missing.
        if (filesAnalysed() < totalFiles() || filesError() > 0) {
            setState(localized("Error"));
            setError(localized("Files not uploaded"));
        } else if (filesMissing() > 0) {
            setState(localized("Error"));
            setError(localized("Files missing"));
        } else {
            setState(localized("OK"));
            setError(localized("None"));
        }
        break;
    case 9:
        setState(localized("Stopped"));
        setError(localized("User cancelled"));
        break;
    case 10:
        setState(localized("Stopped"));
        setError(localized("End date expired"));
        break;
    // Any other state keeps the state and error already set.
    default:
        break;
    }
    LogAdditions::addDetailLine(m_log, localized("End task", name()));
    // Milliseconds since the start divided by 1000: 90500 ms gives 90.5 seconds.
    setTimeExecution(StringAdditions::durationWithTimeInterval(double(startDate().msecsTo(Clock::now())) / 1000.0));
    computeNextBackup();
    if (nextBackup().isValid()) {
        LogAdditions::setProchSauv(m_log, nextBackup());
    }
    LogAdditions::makeSummaryOfTask(m_log, this);
    if (const std::shared_ptr<Log> log = m_log.log()) {
        log->save();
    }
    const std::shared_ptr<Log> lastLog = Log::lastLog();
    // taskWithName empties the task's entry before filling it, so the lastlog keeps only this run
    // for the task.
    LogAdditions::makeSummaryOfTask(lastLog->taskWithName(name()), this);
    lastLog->save();

    PreferencesManager &preferences = PreferencesManager::sharedManager();
    if (preferences.sendLogs()) {
        ReportMail::send(preferences.account(), name(), LogAdditions::report(m_log));
    }
}

void Task::uploadLogs()
{
    // Finalized first, so the monthly log sent next already holds the run's summary.
    finalizeBackup();
    setAction(localized("Uploading logs"));
    setConnectionState(7);
    const QString monthlyLog = m_log.log() ? m_log.log()->path() : Log::currentLog()->path();
    m_connection->zipAndUploadFile(
        monthlyLog, LogsRemoteDirectory + QLatin1Char('/') + QFileInfo(monthlyLog).fileName() + QStringLiteral(".zip"),
        QString());
}

void Task::monthlyLogDidUpload()
{
    setConnectionState(8);
    const QString latestRuns = Log::lastLog()->path();
    m_connection->uploadFile(latestRuns, quint64(QFileInfo(latestRuns).size()),
                             AccountRemoteDirectory + QLatin1Char('/') + QFileInfo(latestRuns).fileName());
}

void Task::latestRunsLogDidUpload()
{
    setConnectionState(11);
    // Nothing more for this session to do; closing it lets it go.
    endRun(true);
}
