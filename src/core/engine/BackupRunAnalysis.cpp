#include "engine/BackupRun.h"

#include "engine/AnalysisWalk.h"
#include "logs/LogAdditions.h"
#include "platform/Localization.h"
#include "tasks/Task.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

void BackupRun::analyseInBackground()
{
    setConnectionState(4);
    // A walk of an earlier run was told to stop when that run ended; make
    // sure it is gone before the next one starts.
    m_analysisThread = std::jthread();
    const quint64 walkNumber = ++m_walkNumber;
    AnalysisWalk::Settings settings{m_task.paths(), m_task.excludeFileExtensions(), m_task.fileExtensionsExcluded(),
                                    QDir::homePath()};
    const QPointer<BackupRun> run(this);
    m_analysisThread = std::jthread([run, walkNumber, settings](const std::stop_token &stop) {
        AnalysisWalk walk(settings, [&run, walkNumber](const AnalysisWalk::Finding &finding) {
            QMetaObject::invokeMethod(
                qApp,
                [run, walkNumber, finding] {
                    if (run) {
                        run->analysisDidFind(walkNumber, finding);
                    }
                },
                Qt::QueuedConnection);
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

void BackupRun::analysisDidFind(quint64 walkNumber, const AnalysisWalk::Finding &finding)
{
    if (walkNumber != m_walkNumber || connectionState() != 4) {
        return;
    }
    setAction(localized("Analysing", finding.path));
    if (connectionState() != 4) {
        return; // stopped by an observer of the action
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
        break;
    case AnalysisWalk::Outcome::Unreadable:
        m_task.setFilesMissing(m_task.filesMissing() + 1);
        LogAdditions::addDetailLine(
            m_log, localized("You don't have read rights for the file so it will not be saved", finding.path));
        break;
    }
}

void BackupRun::analysisDidEnd(quint64 walkNumber)
{
    if (walkNumber == m_walkNumber && connectionState() == 4) {
        upload();
    }
}
