/*
 * Builds the status icon, its menu, the progress window and the notifications, then wires them to
 * the controller. A run's start, progress and end, and requests for the explorer, arrive from the
 * controller's signals; the menu's and windows' choices go back to its slots. An optional power
 * manager adds the shut-down alert.
 */
#include "ServiceDesktop.h"

#include "DesktopNotifications.h"
#include "ShutdownAlert.h"
#include "StatusImages.h"
#include "StatusItem.h"
#include "StatusMenu.h"

#include "BackupServiceDelegate.h"
#include "UpdateCheck.h"
#include "logs/LogViewer.h"
#include "platform/Localization.h"
#include "power/PowerManager.h"
#include "power/ShutdownCountdown.h"
#include "preferences/PreferencesManager.h"
#include "explorer/Explorer.h"
#include "progress/ProgressWindow.h"
#include "tasks/Task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>

// m_notifications takes the tray icon of m_statusItem, which exists only because m_statusItem is
// declared, and so constructed, before it.
ServiceDesktop::ServiceDesktop(BackupServiceDelegate &service, PowerManager *power, QObject *parent)
    : QObject(parent), m_service(service), m_statusItem(std::make_unique<StatusItem>()),
      m_statusMenu(std::make_unique<StatusMenu>(service)), m_progressWindow(std::make_unique<ProgressWindow>()),
      m_notifications(std::make_unique<DesktopNotifications>(&m_statusItem->trayIcon()))
{
    QSystemTrayIcon &tray = m_statusItem->trayIcon();
    tray.setContextMenu(m_statusMenu->menu());
    // Only Trigger is handled here; a right click opens the context menu set just above.
    connect(&tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A plain click shows the run when there is one; the menu otherwise.
        if (reason == QSystemTrayIcon::Trigger) {
            if (m_service.currentTask()) {
                showProgressWindow();
            } else {
                m_statusMenu->menu()->popup(QCursor::pos());
            }
        }
    });
    tray.show();

    connect(m_statusMenu.get(), &StatusMenu::progressWindowRequested, this, &ServiceDesktop::showProgressWindow);
    connect(m_statusMenu.get(), &StatusMenu::logRequested, this, &ServiceDesktop::showLog);
    connect(m_statusMenu.get(), &StatusMenu::preferencePaneRequested, this, &ServiceDesktop::showPreferencePane);
    // The explorer request makes a round trip: the menu calls the controller's showExplorer, whose
    // explorerRequested comes back to the lambda below, the same path a remote caller's request
    // takes.
    connect(m_statusMenu.get(), &StatusMenu::explorerRequested, &service, &BackupServiceDelegate::showExplorer);
    // The same window the explorer program shows, in this process.
    connect(&service, &BackupServiceDelegate::explorerRequested, this,
            [] { Explorer::sharedExplorer().showWindow(); });
    connect(m_statusMenu.get(), &StatusMenu::quitRequested, &service, &BackupServiceDelegate::terminate);

    connect(m_progressWindow.get(), &ProgressWindow::stopRequested, &service, &BackupServiceDelegate::stopCurrentTask);
    connect(&service, &BackupServiceDelegate::progressChanged, this, &ServiceDesktop::showProgress);

    // currentTaskChanged fires at a run's start and at its end; only the start, with a task
    // present, is handled here, since the end arrives through runEnded.
    connect(&service, &BackupServiceDelegate::currentTaskChanged, this, [this] {
        if (m_service.currentTask()) {
            runDidStart();
        }
    });
    connect(&service, &BackupServiceDelegate::runEnded, this, &ServiceDesktop::runDidEnd);
    if (power) {
        connect(power, &PowerManager::shutdownCountdownStarted, this, &ServiceDesktop::showShutdownAlert);
    }
}

ServiceDesktop::~ServiceDesktop()
{
    // A still-open alert is deleted along with the desktop; one already closed has deleted itself,
    // and the QPointer is then null.
    if (m_shutdownAlert) {
        delete m_shutdownAlert;
    }
}

void ServiceDesktop::showUpdates(UpdateCheck &check)
{
    connect(&check, &UpdateCheck::updateAvailable, this, [this](const QString &version) {
        m_statusMenu->showAvailableUpdate(version);
        m_notifications->notify(localized("Version available", version),
                                localized("Your distribution's package manager installs it."));
    });
}

void ServiceDesktop::runDidStart()
{
    const Task *task = m_service.currentTask();
    // One animation step: the next frame is shown and the timer that keeps stepping starts, until
    // runDidEnd stops it.
    m_statusItem->updateStatusItem();
    m_progressWindow->setTaskName(task->name());
    // A first Connecting state gives the window content before the controller reports any
    // progress.
    RunProgress starting;
    starting.taskName = task->name();
    starting.phase = RunProgress::Phase::Connecting;
    m_progressWindow->showProgress(starting);
    if (!PreferencesManager::sharedManager().disableProgressWindow()) {
        showProgressWindow();
    }
}

void ServiceDesktop::runDidEnd(Task *task, int runState)
{
    // Stopped before the image is set, otherwise a pending step would replace the end image with
    // the next frame.
    m_statusItem->stopAnimation();
    m_statusItem->setImageName(StatusImages::imageForEndedRun(runState, task));
    m_progressWindow->hide();
    if (!StatusImages::runSucceeded(runState, task)) {
        m_notifications->notify(localized("Backup did not complete", task->name()), task->error());
    }
}

void ServiceDesktop::showProgress(const RunProgress &progress)
{
    m_progressWindow->showProgress(progress);
    m_statusMenu->showProgress(progress);
    // The action goes on a second line, e.g. "norvi Backup Service" then "Uploading"; an empty
    // action restores the plain title.
    m_statusItem->trayIcon().setToolTip(progress.action.isEmpty()
                                            ? QStringLiteral("norvi Backup Service")
                                            : QStringLiteral("norvi Backup Service\n%1").arg(progress.action));
}

void ServiceDesktop::showProgressWindow()
{
    m_progressWindow->bringForward();
}

void ServiceDesktop::showLog(const QString &path)
{
    LogViewer *viewer = LogViewer::logViewerForPath(path);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

void ServiceDesktop::showPreferencePane()
{
    // The settings program is installed beside the service.
    const QString program =
        QStandardPaths::findExecutable(QStringLiteral("norvi-backup"), {QCoreApplication::applicationDirPath()});
    // The application's own directory is searched first, then PATH; a failed detached start is
    // logged the same way as a missing program.
    const QString found = program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("norvi-backup")) : program;
    if (found.isEmpty() || !QProcess::startDetached(found, {})) {
        qInfo("showPreferencePane: the settings program norvi-backup is not installed");
    }
}

void ServiceDesktop::showShutdownAlert(ShutdownCountdown *countdown)
{
    // The alert deletes itself on close, which sets m_shutdownAlert back to null.
    m_shutdownAlert = new ShutdownAlert(countdown);
    m_shutdownAlert->show();
    m_shutdownAlert->raise();
    m_shutdownAlert->activateWindow();
}
