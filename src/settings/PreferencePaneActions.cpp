// The commands of the settings window and the service check.
#include "PreferencePane.h"

#include "AutostartEntry.h"
#include "ServiceLauncher.h"
#include "ServiceProxy.h"
#include "TasksController.h"
#include "dialogs/Panels.h"
#include "platform/Localization.h"
#include "engine/ConfigurationTransfer.h"
#include "engine/ExplorerCopy.h"
#include "platform/ServiceConfiguration.h"
#include "preferences/PreferencesManager.h"
#include "storage/NorviConnection.h"
#include "tasks/Task.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

namespace {

// Picks one of two resource images from the outcome; the connection test and the explorer copy
// both use it for their status image.
QPixmap statusPixmap(bool succeeded)
{
    return QPixmap(succeeded ? QStringLiteral(":/images/GreenDot.svg") : QStringLiteral(":/images/RedDot.svg"));
}

} // namespace

void PreferencePane::setIsRunning(bool running)
{
    // The switch is set even when the value is unchanged. For example, when stop() is declined,
    // the user has already flipped the switch off while m_isRunning is still true, so
    // setIsRunning(true) turns the switch back on without emitting anything.
    m_serviceSwitch->setChecked(running);
    if (m_isRunning != running) {
        m_isRunning = running;
        Q_EMIT isRunningChanged();
    }
}

void PreferencePane::setChangingPinCode(bool changing)
{
    // Compared before the assignment so that changingPinCodeChanged fires only on a real change.
    const bool changed = m_changingPinCode != changing;
    m_changingPinCode = changing;
    m_changePinCodeButton->setEnabled(changing);
    // Leaving change mode refills both fields with the stored PIN code. Whatever was typed is
    // dropped, whether it was saved or cancelled.
    if (!changing) {
        const QString pinCode = PreferencesManager::sharedManager().pinCode();
        m_pinCodeField->setText(pinCode);
        m_pinCodeConfirmationField->setText(pinCode);
    }
    if (changed) {
        Q_EMIT changingPinCodeChanged();
    }
}

void PreferencePane::willSelect()
{
    // The running state is read before anything else, because the first-launch branch and the
    // version check below both depend on m_isRunning.
    setIsRunning(ServiceLauncher::isRunning());
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    if (preferences.firstLaunch()) {
        preferences.setFirstLaunch(false);
        // On the first launch the service program is registered to start at login, and it is
        // launched now if it is not already running.
        AutostartEntry(m_programs.servicePath).setIsLaunchedAtLogin(true);
        if (!m_isRunning) {
            launch();
        }
    } else if (m_isRunning && ServiceLauncher::runningVersion() != m_programs.serviceVersion) {
        // An updated program replaces the older service still running.
        m_launcher->replace();
        // On the replace path serviceChecked is not emitted here; the launcher reports through its
        // replaced signal.
        return;
    }
    Q_EMIT serviceChecked();
}

void PreferencePane::applicationDidBecomeActive()
{
    setIsRunning(ServiceLauncher::isRunning());
}

void PreferencePane::testConnection()
{
    commitEditing();
    // A non-null m_connection means a test is already waiting for an answer, so a second request
    // is ignored.
    if (m_connection) {
        return;
    }
    m_connectionStatusImage->clear();
    m_connectionStatusField->setText(localized("Connecting..."));
    // The pane is the delegate. The answer arrives in connectionDidConnect or
    // connectionDidFailToConnectWithError, and both end in endConnectionTest.
    m_connection = NorviConnection::withDelegate(this, true);
}

void PreferencePane::connectionDidConnect(NorviConnection *)
{
    endConnectionTest(true, localized("Connection OK"));
}

void PreferencePane::connectionDidFailToConnectWithError(NorviConnection *, const QString &error)
{
    endConnectionTest(false, error);
}

void PreferencePane::endConnectionTest(bool succeeded, const QString &text)
{
    m_connectionStatusImage->setPixmap(statusPixmap(succeeded));
    m_connectionStatusField->setText(text);
    // The test is over: the session says goodbye to the server instead of
    // staying connected for nobody.
    m_connection->setDelegate(nullptr);
    m_connection->closeConnection();
    // Resetting leaves m_connection null, which is what lets testConnection start another test.
    m_connection.reset();
}

void PreferencePane::changePinCode()
{
    // On a mismatch the method returns while still in change mode, so the user can retype both
    // fields.
    if (m_pinCodeField->text() != m_pinCodeConfirmationField->text()) {
        Panels::runAlert(this, localized("Error"), localized("The PIN codes don't match, please enter them again."),
                         {localized("OK")});
        return;
    }
    const QString answer = Panels::runAlert(this, localized("Warning"),
                                            localized("Are you sure you want to change your PIN code ?"),
                                            {localized("OK"), localized("Cancel")});
    // The answer is the title of the button pressed, so it is compared with the same localized
    // text that labelled it.
    if (answer == localized("OK")) {
        PreferencesManager::sharedManager().setPinCode(m_pinCodeField->text());
    }
    // Reached whether the change was confirmed or cancelled. After a cancel, this reloads the
    // stored PIN code into both fields.
    setChangingPinCode(false);
}

void PreferencePane::toggleState(bool on)
{
    // Slot of the on/off switch: the switch's new state picks launch or stop.
    if (on) {
        launch();
    } else {
        stop();
    }
}

void PreferencePane::launch()
{
    // The switch follows the launcher's result, so a failed launch turns it back off.
    setIsRunning(m_launcher->launch());
}

void PreferencePane::stop()
{
    // "Cancel" is listed first in this alert, while changePinCode lists "OK" first.
    const QString answer =
        Panels::runAlert(this, localized("Warning"),
                         localized("Are you sure you want to turn the software off ? Automatic backups won't start "
                                   "until you turn it on again."),
                         {localized("Cancel"), localized("OK")});
    // Any answer other than "OK" counts as declining and puts the switch back on.
    if (answer != localized("OK")) {
        setIsRunning(true);
        return;
    }
    // The pane shows the service as off before the launcher is asked to stop it, and the
    // launcher's result is not checked.
    setIsRunning(false);
    m_launcher->stop();
}

void PreferencePane::launchTask()
{
    const Task *task = m_tasksController->selectedTask();
    if (!task) {
        return;
    }
    // When no service answers on the bus, nothing is started and no message is shown.
    if (const auto service = ServiceProxy::lookUp()) {
        service->startTaskWithName(task->name());
    }
}

void PreferencePane::showExplorer()
{
    // The service has no window of its own here: the explorer is a program of its own.
    QProcess::startDetached(m_programs.explorerPath, {});
}

void PreferencePane::exportConfiguration()
{
    const QString file = Panels::saveFile(this, localized("Export"), QDir::homePath(), localized("norvi Backup"),
                                          QStringLiteral("plist"));
    // An empty path means the save dialog was cancelled.
    if (file.isEmpty()) {
        return;
    }
    if (!ConfigurationTransfer::exportToFile(file)) {
        Panels::runAlert(this, localized("Error"), localized("Could not write %1.").arg(file), {localized("OK")});
    }
}

void PreferencePane::importConfiguration()
{
    const QString file = Panels::openFile(this, localized("Import"), QDir::homePath(), QStringLiteral("plist"));
    if (file.isEmpty()) {
        return;
    }
    // Both strings are filled by importFromFile and are read only in the BadTaskName case.
    QString taskName;
    QString problem;
    switch (ConfigurationTransfer::importFromFile(file, &taskName, &problem)) {
    // A clean import shows no message.
    case ConfigurationTransfer::ImportResult::Imported:
        break;
    case ConfigurationTransfer::ImportResult::ImportedKeepingTasks:
        Panels::runAlert(this, localized("Warning"),
                         localized("The task list in %1 is damaged; the current tasks are kept.").arg(file),
                         {localized("OK")});
        break;
    case ConfigurationTransfer::ImportResult::NotAConfiguration:
        Panels::runAlert(this, localized("Error"),
                         localized("%1 is not an exported norvi configuration; nothing is changed.").arg(file),
                         {localized("OK")});
        break;
    case ConfigurationTransfer::ImportResult::BadTaskName:
        Panels::runAlert(this, localized("Error"),
                         localized("%1 holds a task that cannot be named %2: %3 Nothing is changed; rename "
                                   "the task where the file was made and export again.")
                             .arg(file, taskName, problem),
                         {localized("OK")});
        break;
    }
}

QString PreferencePane::helpPage()
{
    // The help page is the service URL with "/help/" appended.
    return ServiceConfiguration::serviceURL() + QStringLiteral("/help/");
}

void PreferencePane::showHelp()
{
    QDesktopServices::openUrl(QUrl(helpPage()));
}

void PreferencePane::createExplorer()
{
    // While a copy runs, further requests are ignored; m_creatingExplorer is cleared only in
    // explorerCopyDidEnd.
    if (m_creatingExplorer) {
        return;
    }
    const QString folder = Panels::chooseFolder(this, localized("Choose Explorer destination"), QDir::homePath());
    // Cancelling the folder dialog returns before any state changes, so the status shown stays as
    // it was.
    if (folder.isEmpty()) {
        return;
    }
    m_creatingExplorer = true;
    Q_EMIT creatingExplorerChanged();
    m_explorerCreationStatusImage->clear();
    m_explorerCreationStatusField->setText(localized("Copying..."));
    // The copy of a program and its libraries takes a while: it runs on a
    // worker thread and answers here.
    ExplorerCopy::copyExplorerToPath(m_programs.explorerPath, folder, this,
                                     [this](const QString &error) { explorerCopyDidEnd(error.isEmpty()); });
}

// The error text from the copy is reduced to success or failure before it reaches here, so only
// the fixed messages are shown.
void PreferencePane::explorerCopyDidEnd(bool succeeded)
{
    m_explorerCreationStatusImage->setPixmap(statusPixmap(succeeded));
    m_explorerCreationStatusField->setText(succeeded ? localized("Explorer created succesfully")
                                                     : localized("Error creating Explorer"));
    // Clearing the flag lets createExplorer accept a new copy.
    m_creatingExplorer = false;
    Q_EMIT creatingExplorerChanged();
}
