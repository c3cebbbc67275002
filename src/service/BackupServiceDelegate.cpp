#include "BackupServiceDelegate.h"

#include "ServiceProtocol.h"
#include "ServiceProtocolAdaptor.h"

#include "platform/ApplicationAdditions.h"
#include "platform/Clock.h"
#include "platform/Timers.h"
#include "preferences/PreferencesManager.h"
#include "tasks/Task.h"
#include "tasks/TasksManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>

namespace {

bool isStopping(const BackupRun *run)
{
    return run->connectionState() == BackupRun::StoppedByUser || run->connectionState() == BackupRun::StoppedAtStopTime;
}

} // namespace

BackupServiceDelegate::BackupServiceDelegate(QObject *parent) : QObject(parent)
{
    new ServiceProtocolAdaptor(this);
    m_schedulerTimer.setSingleShot(true);
    connect(&m_schedulerTimer, &QTimer::timeout, this, &BackupServiceDelegate::checkTasks);
}

BackupServiceDelegate::~BackupServiceDelegate()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.objectRegisteredAt(ServiceObjectPath) == this) {
        bus.unregisterService(ServiceBusName);
        bus.unregisterObject(ServiceObjectPath);
    }
}

bool BackupServiceDelegate::registerConnection(QString *error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qWarning("No session bus: the service runs without its remote interface");
        return true;
    }
    // The object first, so that a caller who sees the name finds it.
    if (!bus.registerObject(ServiceObjectPath, this, QDBusConnection::ExportAdaptors)) {
        *error = QStringLiteral("Cannot register the service object: %1").arg(bus.lastError().message());
        return false;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        ServiceBusName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        return true;
    }
    bus.unregisterObject(ServiceObjectPath);
    *error = reply.isValid() ? QStringLiteral("norvi Backup Service is already running")
                             : QStringLiteral("Cannot register %1: %2").arg(ServiceBusName, reply.error().message());
    return false;
}

void BackupServiceDelegate::awakeFromNib()
{
    QDir(ApplicationAdditions::tempDirectory()).removeRecursively();
    PreferencesManager::sharedManager().setLaunchDate(Clock::now());
    // The store computed every next run when it loaded, against the previous
    // launch date; a task that runs at each start must see this one.
    for (Task *task : TasksManager::sharedManager().tasks()) {
        task->computeNextBackup();
    }
    checkTasks();
}

void BackupServiceDelegate::checkTasks()
{
    // A step that finds a run starts nothing, also when its stop ends the run.
    if (m_currentTask) {
        const QDateTime stopDate = m_currentTask->stopDate();
        if (stopDate.isValid() && stopDate <= Clock::now()) {
            stopCurrentTaskWithState(BackupRun::StoppedAtStopTime);
        }
    } else {
        startTask(nextDueTask());
    }
    m_schedulerTimer.start(Timers::interval(Timers::SchedulerStep));
}

Task *BackupServiceDelegate::nextDueTask() const
{
    const QDateTime now = Clock::now();
    for (Task *task : TasksManager::sharedManager().tasks()) {
        const QDateTime next = task->nextBackup();
        if (next.isValid() && next < now) {
            return task;
        }
    }
    return nullptr;
}

void BackupServiceDelegate::startTask(Task *task)
{
    if (!task || m_currentTask) {
        return;
    }
    // The run works on its own copy; the stored task only takes the results.
    m_currentTask = std::make_unique<Task>(QVariantMap(task->dictionary()));
    m_currentRun = std::make_unique<BackupRun>(*m_currentTask);
    connect(m_currentRun.get(), &BackupRun::taskDidEnd, this, &BackupServiceDelegate::taskDidEnd);
    qInfo("Task \"%s\" started", qUtf8Printable(m_currentTask->name()));
    Q_EMIT currentTaskChanged();
    m_currentRun->startBackup();
}

void BackupServiceDelegate::stopCurrentTask()
{
    stopCurrentTaskWithState(BackupRun::StoppedByUser);
}

void BackupServiceDelegate::stopCurrentTaskWithState(int state)
{
    if (!m_currentRun || isStopping(m_currentRun.get())) {
        return;
    }
    qInfo("Task \"%s\" is asked to stop (%s)", qUtf8Printable(m_currentTask->name()),
          state == BackupRun::StoppedAtStopTime ? "stop time reached" : "stopped by the user");
    m_currentRun->setConnectionState(state);
    m_currentRun->stopBackup();
}

void BackupServiceDelegate::terminate()
{
    m_terminating = true;
    if (m_currentTask) {
        // taskDidEnd finishes the quit.
        stopCurrentTask();
        return;
    }
    Q_EMIT terminated();
}

void BackupServiceDelegate::taskDidEnd(Task *task)
{
    if (!task || task != m_currentTask.get()) {
        return;
    }
    // The run is still inside its own code: it goes, with its task, once
    // that returns.
    const int runState = m_currentRun->connectionState();
    m_currentRun.release()->deleteLater();
    m_currentTask.release()->deleteLater();

    TasksManager &store = TasksManager::sharedManager();
    if (Task *stored = store.taskWithName(task->name())) {
        stored->importResultsFromTask(task);
        store.saveTasksResults();
    }
    // Once the results are saved, so that whoever reads this finds them.
    qInfo("Task \"%s\" ended: %s %s (run state %d)", qUtf8Printable(task->name()), qUtf8Printable(task->state()),
          qUtf8Printable(task->error()), runState);
    Q_EMIT currentTaskChanged();

    if (m_terminating) {
        QTimer::singleShot(0, this, &BackupServiceDelegate::terminated);
    }
}

void BackupServiceDelegate::showExplorer()
{
    qInfo("showExplorer: this service has no display to show the explorer on");
}

void BackupServiceDelegate::startTaskWithName(const QString &name)
{
    startTask(TasksManager::sharedManager().taskWithName(name));
}

void BackupServiceDelegate::stop()
{
    // Later, so that the remote call returns before the service quits.
    QTimer::singleShot(0, this, &BackupServiceDelegate::terminate);
}

QString BackupServiceDelegate::version() const
{
    return QStringLiteral(NORVI_VERSION);
}
