#include "BackupServiceDelegate.h"

#include "ServiceLog.h"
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
#include <QMetaMethod>

namespace {

bool isDue(const Task *task, const QDateTime &now)
{
    const QDateTime next = task->nextBackup();
    return next.isValid() && next < now;
}

} // namespace

BackupServiceDelegate::BackupServiceDelegate(QObject *parent) : QObject(parent)
{
    new ServiceProtocolAdaptor(this);
    connect(&m_runner, &TaskRunner::ended, this, &BackupServiceDelegate::runDidEnd);
    connect(&m_runner, &TaskRunner::progressChanged, this, &BackupServiceDelegate::progressChanged);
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
    ApplicationAdditions::clearTempDirectories();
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
    if (Task *current = currentTask()) {
        const QDateTime stopDate = current->stopDate();
        if (stopDate.isValid() && stopDate <= Clock::now()) {
            stopCurrentTaskWithState(BackupRun::StoppedAtStopTime);
        }
    } else {
        // A due task that another program runs is skipped; the next step
        // looks again, and by then its results say when it is due.
        const QDateTime now = Clock::now();
        for (Task *task : TasksManager::sharedManager().tasks()) {
            if (isDue(task, now) && startTask(task)) {
                break;
            }
        }
    }
    m_schedulerTimer.start(Timers::interval(Timers::SchedulerStep));
}

Task *BackupServiceDelegate::nextDueTask() const
{
    const QDateTime now = Clock::now();
    for (Task *task : TasksManager::sharedManager().tasks()) {
        if (isDue(task, now)) {
            return task;
        }
    }
    return nullptr;
}

bool BackupServiceDelegate::startTask(Task *task)
{
    if (!task || m_runner.isRunning()) {
        return false;
    }
    const QString name = task->name();
    if (m_runner.start(name) != TaskRunner::Start::Started) {
        qCInfo(serviceLog, "Task \"%s\" is being run by another program; skipped", qUtf8Printable(name));
        return false;
    }
    qCInfo(serviceLog, "Task \"%s\" started", qUtf8Printable(name));
    Q_EMIT currentTaskChanged();
    return true;
}

void BackupServiceDelegate::stopCurrentTask()
{
    stopCurrentTaskWithState(BackupRun::StoppedByUser);
}

void BackupServiceDelegate::stopCurrentTaskWithState(int state)
{
    const BackupRun *run = currentRun();
    if (!run || run->connectionState() == BackupRun::StoppedByUser ||
        run->connectionState() == BackupRun::StoppedAtStopTime) {
        return;
    }
    qCInfo(serviceLog, "Task \"%s\" is asked to stop (%s)", qUtf8Printable(currentTask()->name()),
           state == BackupRun::StoppedAtStopTime ? "stop time reached" : "stopped by the user");
    m_runner.stop(state);
}

void BackupServiceDelegate::terminate()
{
    m_terminating = true;
    if (m_runner.isRunning()) {
        // runDidEnd finishes the quit.
        stopCurrentTask();
        return;
    }
    Q_EMIT terminated();
}

void BackupServiceDelegate::runDidEnd(BackupRun::Outcome outcome)
{
    Q_UNUSED(outcome);
    // The results are saved by now, so that whoever reads this finds them.
    Task *task = m_runner.task();
    const int runState = m_runner.run()->connectionState();
    qCInfo(serviceLog, "Task \"%s\" ended: %s %s (run state %d)", qUtf8Printable(task->name()),
           qUtf8Printable(task->state()), qUtf8Printable(task->error()), runState);
    // The runner lets go of the run once this returns; whoever hears of the
    // end sees an idle service already.
    m_runEnding = true;
    Q_EMIT runEnded(task, runState);
    Q_EMIT currentTaskChanged();
    m_runEnding = false;
    if (m_terminating) {
        QTimer::singleShot(0, this, &BackupServiceDelegate::terminated);
    }
}

void BackupServiceDelegate::showExplorer()
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&BackupServiceDelegate::explorerRequested))) {
        qCInfo(serviceLog, "showExplorer: this service has no display to show the explorer on");
        return;
    }
    Q_EMIT explorerRequested();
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
