/*
 * Brackets a backup run at both ends. At the start, saveKey writes the encryption key to a file
 * that only the owner can read, in the logs directory, and sends it packed with a fixed password;
 * keyDidUpload then deletes that file and moves on to the analysis. At the end, uploadLogs calls
 * finalizeBackup to turn the connection state into the run's outcome and write the task's
 * summaries. It then sends the monthly log, monthlyLogDidUpload sends the last-runs log, and
 * latestRunsLogDidUpload ends the run.
 */
#include "engine/BackupRun.h"

#include "engine/ReportMail.h"
#include "logs/Log.h"
#include "logs/LogAdditions.h"
#include "platform/ApplicationAdditions.h"
#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/StringAdditionsNaming.h"
#include "platform/StringAdditionsSizes.h"
#include "preferences/PreferencesManager.h"
#include "storage/NorviConnection.h"
#include "storage/RemotePaths.h"
#include "tasks/Task.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The fixed password of the escrowed key archive.
const QString EscrowPassword = QStringLiteral("keytorva730612");

} // namespace

void BackupRun::saveKey()
{
    setConnectionState(3);
    const QString key = PreferencesManager::sharedManager().encryptionKey();
    // The file is named after the key's hex form, so the remote name given below carries that hex
    // form followed by PinCodeRemoteExtension.
    m_keyFile = ApplicationAdditions::logsDirectory() + QLatin1Char('/') + StringAdditions::hexString(key);
    // Readable by the user only: it holds the key in clear until it is packed.
    QSaveFile file(m_keyFile);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(key.toUtf8());
        // With QSaveFile, the key file appears under its final name only at commit, so a partly
        // written key file is never left there.
        file.commit();
    }
    m_connection->zipAndUploadFile(m_keyFile,
                                   LogsRemoteDirectory + QLatin1Char('/') + QFileInfo(m_keyFile).fileName() +
                                       QLatin1Char('.') + PinCodeRemoteExtension,
                                   EscrowPassword);
}

void BackupRun::keyDidUpload()
{
    removeKeyFile();
    analyseInBackground();
}

void BackupRun::removeKeyFile()
{
    // Clearing m_keyFile after the removal means a second call does nothing, so both the upload
    // path and any other path can call it.
    if (!m_keyFile.isEmpty()) {
        QFile::remove(m_keyFile);
        m_keyFile.clear();
    }
}

void BackupRun::recordOutcome(Outcome outcome, const QString &state, const QString &error)
{
    m_outcome = outcome;
    m_task.setState(state);
    m_task.setError(error);
}

void BackupRun::finalizeBackup()
{
    m_finalized = true;
    // Only the upload and cleaning states can succeed, and only with no file left unanalysed, none
    // in error and none missing. For example, 10 listed, 10 analysed, 0 in error and 1 missing
    // gives "Files missing".
    switch (connectionState()) {
    // A connection lost before the upload phase (while the account was
    // checked, or during the analysis) fails the run too: keeping the last
    // run's outcome could show a failed run as a good one.
    case Connecting:
    case ConnectionFailed:
    case SavingKey:
    case Analysing:
        recordOutcome(Outcome::Failed, localized("Error"), localized("Connection failed"));
        break;
    case Uploading:
    case Cleaning:
        if (m_task.filesAnalysed() < m_task.totalFiles() || m_task.filesError() > 0) {
            recordOutcome(Outcome::Failed, localized("Error"), localized("Files not uploaded"));
        } else if (m_task.filesMissing() > 0) {
            recordOutcome(Outcome::Failed, localized("Error"), localized("Files missing"));
        } else {
            recordOutcome(Outcome::Succeeded, localized("OK"), localized("None"));
        }
        break;
    case StoppedByUser:
        recordOutcome(Outcome::Stopped, localized("Stopped"), localized("User cancelled"));
        break;
    case StoppedAtStopTime:
        recordOutcome(Outcome::Stopped, localized("Stopped"), localized("End date expired"));
        break;
    // Any other state leaves m_outcome and the task's state and error as they were.
    default:
        break;
    }
    LogAdditions::addDetailLine(m_log, localized("End task", m_task.name()));
    // The elapsed milliseconds are turned into seconds: 90500 ms becomes 90.5.
    m_task.setTimeExecution(
        StringAdditions::durationWithTimeInterval(double(m_task.startDate().msecsTo(Clock::now())) / 1000.0));
    m_task.computeNextBackup();
    if (m_task.nextBackup().isValid()) {
        LogAdditions::setProchSauv(m_log, m_task.nextBackup());
    }
    // The summary says every file was gone through only when the run reached cleaning.
    const bool wentThroughAllFiles = connectionState() == Cleaning;
    LogAdditions::makeSummaryOfTask(m_log, &m_task, wentThroughAllFiles);
    // With no run log held, the summary goes only into the last-runs log below.
    if (const std::shared_ptr<Log> log = m_log.log()) {
        log->save();
    }
    const std::shared_ptr<Log> lastLog = Log::lastLog();
    LogAdditions::makeSummaryOfTask(lastLog->taskWithName(m_task.name()), &m_task, wentThroughAllFiles);
    lastLog->save();

    PreferencesManager &preferences = PreferencesManager::sharedManager();
    if (preferences.sendLogs()) {
        m_reportMail = ReportMail::send(preferences.account(), m_task.name(), m_log);
    }
}

void BackupRun::uploadLogs()
{
    finalizeBackup();
    setAction(localized("Uploading logs"));
    setConnectionState(7);
    // Without a run log of its own, the run sends the current monthly log.
    const QString monthlyLog = m_log.log() ? m_log.log()->path() : Log::currentLog()->path();
    m_connection->zipAndUploadFile(
        monthlyLog, LogsRemoteDirectory + QLatin1Char('/') + QFileInfo(monthlyLog).fileName() + QStringLiteral(".zip"),
        QString());
}

void BackupRun::monthlyLogDidUpload()
{
    setConnectionState(8);
    const QString latestRuns = Log::lastLog()->path();
    m_connection->uploadFile(latestRuns, quint64(QFileInfo(latestRuns).size()),
                             AccountRemoteDirectory + QLatin1Char('/') + QFileInfo(latestRuns).fileName());
}

void BackupRun::latestRunsLogDidUpload()
{
    setConnectionState(11);
    // Nothing more for this session to do; closing it lets it go.
    endRun(true);
}
