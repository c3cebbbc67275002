#pragma once

#include "InstalledPrograms.h"
#include "storage/NorviConnectionDelegate.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <thread>

class NorviConnection;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class ServiceLauncher;
class TasksController;

// The window of the settings program "norvi Backup": the account and its
// connection test, the PIN code, the settings, the tasks, the service switch,
// the configuration export and import and the copies of the explorer. Every
// field is saved to the preferences as soon as it is edited, so the running
// service hears of it at once.
class PreferencePane : public QWidget, public NorviConnectionDelegate
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning WRITE setIsRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool changingPinCode READ changingPinCode WRITE setChangingPinCode NOTIFY changingPinCodeChanged)
    Q_PROPERTY(bool creatingExplorer READ creatingExplorer NOTIFY creatingExplorerChanged)

public:
    explicit PreferencePane(const InstalledPrograms &programs = InstalledPrograms::beside(), QWidget *parent = nullptr);
    ~PreferencePane() override;

    bool isRunning() const { return m_isRunning; }
    void setIsRunning(bool running);
    bool changingPinCode() const { return m_changingPinCode; }
    // Back to false, both PIN code fields show the stored PIN code again.
    void setChangingPinCode(bool changing);
    bool creatingExplorer() const { return m_creatingExplorer; }
    bool isTestingConnection() const { return m_connection != nullptr; }

    // Each time the window is about to be shown: follows the running service,
    // replaces one of another version, and on the very first launch registers
    // the service to start at login and starts it.
    void willSelect();

    TasksController *tasksController() const { return m_tasksController; }
    QTabWidget *tabView() const { return m_tabView; }

    // The commands of the window's controls.
    void testConnection();
    void changePinCode();
    void toggleState(bool on);
    void launch();
    void stop();
    void launchTask();
    void showExplorer();
    void createExplorer();
    void exportConfiguration();
    void importConfiguration();
    void showHelp();

    // Where the help lives on the service's web site.
    static QString helpPage();

Q_SIGNALS:
    void isRunningChanged();
    void changingPinCodeChanged();
    void creatingExplorerChanged();
    // The service check of willSelect() is over (a replacement included).
    void serviceChecked();

private:
    void connectionDidConnect(NorviConnection *connection) override;
    void connectionDidFailToConnectWithError(NorviConnection *connection, const QString &error) override;
    void endConnectionTest(bool succeeded, const QString &text);

    QWidget *makeHeader();
    QWidget *makeAccountTab();
    QWidget *makeSettingsTab();
    QWidget *makeTasksTab();
    // The window's height follows the tab shown.
    void updateFrame();
    // Fields show what the preferences hold (a field being edited keeps its text).
    void updateFields();
    // Saves the account fields that differ from the preferences.
    void commitEditing();
    void applicationDidBecomeActive();
    void explorerCopyDidEnd(bool succeeded);

    InstalledPrograms m_programs;
    ServiceLauncher *m_launcher = nullptr;
    bool m_isRunning = false;
    bool m_changingPinCode = false;
    bool m_creatingExplorer = false;
    std::shared_ptr<NorviConnection> m_connection;

    QLabel *m_versionField = nullptr;
    QCheckBox *m_serviceSwitch = nullptr;
    QTabWidget *m_tabView = nullptr;
    TasksController *m_tasksController = nullptr;

    QLineEdit *m_accountField = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QLineEdit *m_serverField = nullptr;
    QSpinBox *m_portField = nullptr;
    QPushButton *m_testConnectionButton = nullptr;
    QLabel *m_connectionStatusImage = nullptr;
    QLabel *m_connectionStatusField = nullptr;
    QLabel *m_filesInfoField = nullptr;
    QLabel *m_spaceInfoField = nullptr;
    QLabel *m_renewalDateField = nullptr;
    QLineEdit *m_pinCodeField = nullptr;
    QLineEdit *m_pinCodeConfirmationField = nullptr;
    QPushButton *m_changePinCodeButton = nullptr;

    QSlider *m_compressionLevelField = nullptr;
    QCheckBox *m_sendLogsButton = nullptr;
    QCheckBox *m_saveKeyOnServerButton = nullptr;
    QCheckBox *m_checkUpdateButton = nullptr;
    QCheckBox *m_disableSleepButton = nullptr;
    QCheckBox *m_disableProgressWindowButton = nullptr;
    QCheckBox *m_runTaskButton = nullptr;
    QLabel *m_explorerCreationStatusImage = nullptr;
    QLabel *m_explorerCreationStatusField = nullptr;
};
