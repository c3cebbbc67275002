/*
 * Runs a task's file walk on a worker thread and turns its findings into the run's counters, log
 * lines and upload list on the main thread. Each walk gets a number, and every finding or end is
 * delivered through the application's event loop tagged with that number. analysisDidFind and
 * analysisDidEnd drop what comes from an older walk or arrives after the run has left connection
 * state 4, the state analyseInBackground sets. Only a walk that finished without a stop request
 * leads to upload.
 */
#include "tasks/Task.h"

#include "engine/AnalysisWalk.h"
#include "engine/StringAdditionsNaming.h"
#include "logs/LogAdditions.h"
#include "platform/Localization.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

void Task::analyseInBackground()
{
    setConnectionState(4);
    // A walk of an earlier run was told to stop when that run ended; make
    // sure it is gone before the next one starts.
    m_analysisThread = std::jthread();
    const quint64 walkNumber = ++m_walkNumber;
    // The settings are copied into the thread, so the walk never reads the task itself.
    AnalysisWalk::Settings settings{paths(), excludeFileExtensions(), fileExtensionsExcluded(), QDir::homePath()};
    const QPointer<Task> task(this);
    m_analysisThread = std::jthread([task, walkNumber, settings](const std::stop_token &stop) {
        AnalysisWalk walk(settings, [&task, walkNumber](const AnalysisWalk::Finding &finding) {
            QMetaObject::invokeMethod(
                qApp,
                [task, walkNumber, finding] {
                    // The task may be gone by the time the queued call runs; the QPointer is then
                    // null.
                    if (task) {
                        task->analysisDidFind(walkNumber, finding);
                    }
                },
                Qt::QueuedConnection);
        });
        walk.analyse(stop);
        // A stopped walk sends no end, so no upload follows a cancelled analysis.
        if (!stop.stop_requested()) {
            QMetaObject::invokeMethod(
                qApp,
                [task, walkNumber] {
                    if (task) {
                        task->analysisDidEnd(walkNumber);
                    }
                },
                Qt::QueuedConnection);
        }
    });
}

bool Task::isFileValid(const QString &path) const
{
    return AnalysisWalk::isFileValid(path, excludeFileExtensions(), fileExtensionsExcluded());
}

void Task::analysisDidFind(quint64 walkNumber, const AnalysisWalk::Finding &finding)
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
        setTotalFiles(totalFiles() + 1);
        setTotalFilesSize(totalFilesSize() + finding.size);
        m_filesToUpload.append({finding.path, finding.size});
        break;
    case AnalysisWalk::Outcome::Missing:
        // Missing and unreadable files are not counted among the files to back up; finalizeBackup
        // reports them as "Files missing".
        setFilesMissing(filesMissing() + 1);
        LogAdditions::addDetailLine(m_log,
                                    localized("The file doesn't exist any more and will not be saved", finding.path));
        break;
    case AnalysisWalk::Outcome::NameTooLong:
        // The storage would refuse the name on every attempt: fail the file now.
        setTotalFiles(totalFiles() + 1);
        setTotalFilesSize(totalFilesSize() + finding.size);
        setFilesError(filesError() + 1);
        setFilesErrorSize(filesErrorSize() + finding.size);
        LogAdditions::addDetailLine(m_log, localized("Error during upload", finding.path));
        LogAdditions::addDetailLine(
            m_log, localized("The name is too long for the storage: a stored name holds at most %1 bytes.")
                       .arg(StringAdditions::StorageNameLimit));
        break;
    case AnalysisWalk::Outcome::Unreadable:
        setFilesMissing(filesMissing() + 1);
        LogAdditions::addDetailLine(
            m_log, localized("You don't have read rights for the file so it will not be saved", finding.path));
        break;
    }
}

void Task::analysisDidEnd(quint64 walkNumber)
{
    if (walkNumber == m_walkNumber && connectionState() == 4) {
        upload();
    }
}
