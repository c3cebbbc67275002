#include "TaskRunner.h"

#include "engine/ReportMail.h"
#include "platform/ApplicationAdditions.h"
#include "platform/FileLock.h"
#include "tasks/Task.h"
#include "tasks/TasksManager.h"

#include <QCryptographicHash>

TaskRunner::TaskRunner(QObject *parent) : QObject(parent)
{
    m_endingTimeout.setSingleShot(true);
    connect(&m_endingTimeout, &QTimer::timeout, this, [this] {
        // The relay never answered: the request goes with the mail.
        delete m_mail.data();
        finish();
    });
}

TaskRunner::~TaskRunner()
{
    if (m_run && !m_runEnded) {
        stop();
    }
}

QString TaskRunner::lockFileOfTask(const QString &taskName)
{
    // Hashed: a task name may hold any character and be long.
    const QByteArray digest = QCryptographicHash::hash(taskName.toUtf8(), QCryptographicHash::Sha1).toHex();
    return ApplicationAdditions::supportDirectory() + QStringLiteral("/locks/run-") + QString::fromLatin1(digest) +
           QStringLiteral(".lock");
}

TaskRunner::Start TaskRunner::start(const QString &taskName)
{
    if (m_task) {
        return Start::Busy;
    }
    const Task *stored = TasksManager::sharedManager().taskWithName(taskName);
    if (!stored) {
        return Start::NoSuchTask;
    }
    auto lock = std::make_unique<FileLock>(lockFileOfTask(taskName));
    if (!lock->tryLock()) {
        return Start::RunningElsewhere;
    }
    m_lock = std::move(lock);
    // The run works on its own copy; the stored task only takes the results.
    m_task = std::make_unique<Task>(QVariantMap(stored->dictionary()));
    m_run = std::make_unique<BackupRun>(*m_task);
    m_runEnded = false;
    connect(m_run.get(), &BackupRun::taskDidEnd, this, &TaskRunner::runDidEnd);
    connect(m_run.get(), &BackupRun::connectionChanged, this, [this] {
        if (NorviConnection *session = m_run->connection()) {
            m_session = session;
        }
    });
    connect(m_run.get(), &BackupRun::runProgressChanged, this, &TaskRunner::setProgress);
    Q_EMIT started(m_task.get());
    m_run->startBackup();
    return Start::Started;
}

void TaskRunner::stop(int state)
{
    if (!m_run || m_runEnded || m_run->connectionState() == BackupRun::StoppedByUser ||
        m_run->connectionState() == BackupRun::StoppedAtStopTime) {
        return;
    }
    m_run->setConnectionState(state);
    m_run->stopBackup();
}

void TaskRunner::runDidEnd()
{
    m_runEnded = true;
    // The results go to the stored task: the list is saved and announced,
    // so other programs show them.
    TasksManager &store = TasksManager::sharedManager();
    if (Task *stored = store.taskWithName(m_task->name())) {
        stored->importResultsFromTask(m_task.get());
        store.saveTasksResults();
    }
    m_mail = m_run->reportMail();
    for (const QPointer<QObject> &pending : {m_mail, m_session}) {
        if (pending) {
            connect(pending.data(), &QObject::destroyed, this, &TaskRunner::finishWhenQuiet, Qt::QueuedConnection);
        }
    }
    m_endingTimeout.start(EndingMilliseconds);
    finishWhenQuiet();
}

void TaskRunner::finishWhenQuiet()
{
    if (m_runEnded && !m_mail && !m_session) {
        finish();
    }
}

void TaskRunner::finish()
{
    if (!m_run) {
        return;
    }
    m_endingTimeout.stop();
    m_lock.reset();
    const BackupRun::Outcome outcome = m_run->outcome();
    Q_EMIT ended(outcome);
    // Deleted later: the receivers of ended may still be inside the run's code.
    m_run.release()->deleteLater();
    m_task.release()->deleteLater();
}

void TaskRunner::setProgress(const RunProgress &progress)
{
    m_progress = progress;
    Q_EMIT progressChanged(progress);
}
