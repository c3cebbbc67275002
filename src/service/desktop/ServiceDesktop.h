#pragma once

#include "ShutdownAlert.h"

#include "engine/RunProgress.h"

#include <QObject>
#include <QPointer>

#include <memory>

class BackupServiceDelegate;
class DesktopNotifications;
class PowerManager;
class ProgressWindow;
class ShutdownCountdown;
class StatusItem;
class StatusMenu;
class Task;
class UpdateCheck;

// What the service shows on a desktop: the status icon and its menu, the
// progress window of a run, the log windows, the shut-down alert and the
// notifications of failed runs and of a newer version. The controller runs
// the tasks without it; this only watches and forwards the user's choices.
class ServiceDesktop : public QObject
{
    Q_OBJECT

public:
    // The power manager is optional (no logind, no count-down to show).
    ServiceDesktop(BackupServiceDelegate &service, PowerManager *power, QObject *parent = nullptr);
    ~ServiceDesktop() override;

    StatusItem &statusItem() const { return *m_statusItem; }
    StatusMenu &statusMenu() const { return *m_statusMenu; }
    ProgressWindow &progressWindow() const { return *m_progressWindow; }
    DesktopNotifications &notifications() const { return *m_notifications; }
    // The alert while a count-down is shown.
    ShutdownAlert *shutdownAlert() const { return m_shutdownAlert; }

    // A newer version that the check finds shows in the menu and in a
    // notification, once.
    void showUpdates(UpdateCheck &check);

    void showProgressWindow();
    void showLog(const QString &path);
    void showPreferencePane();

private:
    void runDidStart();
    void runDidEnd(Task *task, int runState);
    void showProgress(const RunProgress &progress);
    void showShutdownAlert(ShutdownCountdown *countdown);

    BackupServiceDelegate &m_service;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<StatusMenu> m_statusMenu;
    std::unique_ptr<ProgressWindow> m_progressWindow;
    std::unique_ptr<DesktopNotifications> m_notifications;
    QPointer<ShutdownAlert> m_shutdownAlert;
};
