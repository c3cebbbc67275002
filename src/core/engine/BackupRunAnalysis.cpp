#include "engine/BackupRun.h"

#include "engine/AnalysisWalk.h"
#include "engine/FindingQueue.h"
#include "logs/LogAdditions.h"
#include "platform/Localization.h"
#include "platform/StringAdditionsNaming.h"
#include "platform/StringAdditionsPaths.h"
#include "tasks/Task.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

namespace {

// Enough for the walk to go on a good while the run connects; each finding
// waiting costs a few hundred bytes, so not the findings of a whole tree.
constexpr std::size_t FindingsWaitingAtMost = 4096;

} // namespace

void BackupRun::startWalk()
{
    // A walk of an earlier run was told to stop when that run ended; make
    // sure it is gone before the next one starts.
    m_analysisThread = std::jthread();
    m_walkEnded = false;
    const quint64 walkNumber = ++m_walkNumber;
    m_findings = std::make_shared<FindingQueue>(FindingsWaitingAtMost);
    AnalysisWalk::Settings settings{m_task.paths(), m_task.excludeFileExtensions(), m_task.fileExtensionsExcluded(),
                                    QDir::homePath()};
    const QPointer<BackupRun> run(this);
    m_analysisThread = std::jthread([run, walkNumber, settings, findings = m_findings](const std::stop_token &stop) {
        AnalysisWalk walk(settings, [&run, walkNumber, &findings, &stop](const AnalysisWalk::Finding &finding) {
            // One call takes every finding waiting by then.
            if (findings->push(finding, stop)) {
                QMetaObject::invokeMethod(
                    qApp,
                    [run, walkNumber] {
                        if (run) {
                            run->takeFindings(walkNumber);
                        }
                    },
                    Qt::QueuedConnection);
            }
        });
        walk.analyse(stop);
        if (!stop.stop_requested()) {
            QMetaObject::invokeMethod(
                qApp,
                [run, walkNumber] {
                    if (run) {
                        run->analysisDidEnd(walkNumber);
                    }
                },
                Qt::QueuedConnection);
        }
    });
}

void BackupRun::analyseInBackground()
{
    setConnectionState(4);
    if (m_analysisThread.joinable() && !m_analysisThread.get_stop_token().stop_requested()) {
        // The walk began with the connection: what it found meanwhile counts now.
        const quint64 walkNumber = m_walkNumber;
        takeFindings(walkNumber);
        if (m_walkEnded) {
            analysisDidEnd(walkNumber);
        }
        return;
    }
    startWalk();
}

void BackupRun::analysisDidFind(quint64 walkNumber, const AnalysisWalk::Finding &finding)
{
    if (walkNumber != m_walkNumber || connectionState() != 4) {
        return;
    }
    setAction(localized("Analysing", finding.path));
    if (connectionState() != 4) {
        return; // stopped by an observer of the action
    }
    if (!StringAdditions::isLatin1(finding.path)) {
        m_lossyPathsSeen.insert(StringAdditions::lossyLatin1(finding.path));
    }
    switch (finding.outcome) {
    case AnalysisWalk::Outcome::Examined:
        break;
    case AnalysisWalk::Outcome::Listed:
        m_task.setTotalFiles(m_task.totalFiles() + 1);
        m_task.setTotalFilesSize(m_task.totalFilesSize() + finding.size);
        m_filesToUpload.append({finding.path, finding.size});
        break;
    case AnalysisWalk::Outcome::Missing:
        m_task.setFilesMissing(m_task.filesMissing() + 1);
        LogAdditions::addDetailLine(m_log,
                                    localized("The file doesn't exist any more and will not be saved", finding.path));
        // A path of the task that is gone (or on a disk not mounted now) is
        // no reason to delete what was stored of it.
        if (m_task.paths().contains(finding.path)) {
            m_missingPaths.append(finding.path);
            LogAdditions::addDetailLine(m_log,
                                        localized("Its stored copies are kept until %1 is back.").arg(finding.path));
        }
        break;
    case AnalysisWalk::Outcome::NameTooLong:
        // The storage would refuse the name on every attempt: fail the file now.
        m_task.setTotalFiles(m_task.totalFiles() + 1);
        m_task.setTotalFilesSize(m_task.totalFilesSize() + finding.size);
        m_task.setFilesError(m_task.filesError() + 1);
        m_task.setFilesErrorSize(m_task.filesErrorSize() + finding.size);
        LogAdditions::addDetailLine(m_log, localized("Error during upload", finding.path));
        LogAdditions::addDetailLine(
            m_log, localized("The name is too long for the storage: dated and being uploaded it makes %1 bytes, "
                             "and a stored name holds at most %2 bytes.")
                       .arg(StringAdditions::storedNameLengthWhileUploaded(
                           StringAdditions::lastPathComponent(finding.path), QStringLiteral("zip")))
                       .arg(StringAdditions::StorageNameLimit));
        break;
    case AnalysisWalk::Outcome::Unreadable:
        m_task.setFilesMissing(m_task.filesMissing() + 1);
        LogAdditions::addDetailLine(
            m_log, localized("You don't have read rights for the file so it will not be saved", finding.path));
        break;
    }
}

void BackupRun::takeFindings(quint64 walkNumber)
{
    if (walkNumber != m_walkNumber || !m_findings || connectionState() == Connecting ||
        connectionState() == SavingKey) {
        return;
    }
    for (const AnalysisWalk::Finding &finding : m_findings->takeAll()) {
        analysisDidFind(walkNumber, finding);
    }
}

void BackupRun::analysisDidEnd(quint64 walkNumber)
{
    if (walkNumber != m_walkNumber) {
        return;
    }
    m_walkEnded = true;
    if (connectionState() == 4) {
        upload();
    }
}
