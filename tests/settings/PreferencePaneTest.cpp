/*
 * Drives the settings window, PreferencePane, through its named child widgets and checks what each
 * action leaves in the preferences, the preferences file, the task store, the login entry and the
 * running service. Widgets are found by object name, typed into and clicked with QTest. Dialogs go
 * through the fixture's panels, which record each question asked and supply the answers and file
 * choices set before the click. Some tests start the real service program with ServiceLauncher and
 * follow its process id, and the connection test talks to a shared local storage server.
 */
#include "SettingsTestSupport.h"

#include "AutostartEntry.h"
#include "PreferencePane.h"
#include "ServiceLauncher.h"
#include "SharedLocalStorage.h"
#include "LocalStorage.h"
#include "TasksCollectionView.h"
#include "TasksController.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/PropertyList.h"
#include "preferences/PreferencesManager.h"
#include "tasks/TasksManager.h"

#include "QtPrinters.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Uses EXPECT rather than ASSERT so the failure names the missing widget and the test goes on; the
// result is then null and must exist before it is used.
template <typename Widget> Widget *control(const QWidget &window, const char *name)
{
    auto *widget = window.findChild<Widget *>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Compares the label's pixmap with the named SVG from the resources, both turned into QImage; a
// label with no pixmap never matches.
bool showsImage(const QLabel *label, const char *image)
{
    return !label->pixmap().isNull() &&
           label->pixmap().toImage() == QPixmap(QStringLiteral(":/images/%1.svg").arg(QLatin1String(image))).toImage();
}

// Selecting everything first makes the typed text replace the field's content rather than be added
// to it.
void typeInto(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

PreferencesManager &preferences()
{
    return PreferencesManager::sharedManager();
}

} // namespace

class PreferencePaneTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // Not the first launch: the tests of the switch start their service themselves.
        preferences().setFirstLaunch(false);
    }
};

TEST_F(PreferencePaneTest, ConnectionTestShowsTheOutcomeAndStartsOneSession)
{
    LocalStorage &storage = sharedLocalStorage();
    ASSERT_TRUE(storage.isRunning()) << qPrintable(storage.errorString());
    storage.useForSession();

    const struct {
        const char *name;
        QString password;
        bool succeeds;
    } cases[] = {
        {"right password", storage.password(), true},
        {"wrong password", storage.password() + QStringLiteral("-wrong"), false},
    };
    for (const auto &example : cases) {
        SCOPED_TRACE(example.name);
        PreferencePane pane(buildPrograms());
        pane.show();
        typeInto(control<QLineEdit>(pane, "accountField"), storage.user());
        typeInto(control<QLineEdit>(pane, "passwordField"), example.password);
        // The port is a spin box, so typeInto does not fit; its text is selected and replaced the
        // same way.
        auto *port = control<QSpinBox>(pane, "portField");
        port->setFocus();
        port->selectAll();
        QTest::keyClicks(port, QString::number(storage.port()));
        // Counted before the clicks, so the check at the end of the case sees only this case's
        // requests.
        const qsizetype lookupsBefore = storage.receivedRequests(QStringLiteral("/secure_server.php")).size();

        auto *button = control<QPushButton>(pane, "testConnectionButton");
        QTest::mouseClick(button, Qt::LeftButton);
        // The second click comes while the first test is still running; the request count at the
        // end shows it starts no second session.
        QTest::mouseClick(button, Qt::LeftButton);
        auto *status = control<QLabel>(pane, "connectionStatusField");
        EXPECT_EQ(status->text(), QStringLiteral("Connecting..."));
        // The click saved what was typed, so the session uses it.
        EXPECT_EQ(preferences().account(), storage.user());
        EXPECT_EQ(preferences().password(), example.password);
        EXPECT_EQ(preferences().portNumber(), storage.port());

        // Waits up to a minute for the session to end, whatever its outcome.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isTestingConnection(); }, 60000));
        auto *image = control<QLabel>(pane, "connectionStatusImage");
        if (example.succeeds) {
            EXPECT_EQ(status->text(), QStringLiteral("Connection OK"));
            EXPECT_TRUE(showsImage(image, "GreenDot"));
            // The figures of the storage's quota file.
            EXPECT_EQ(control<QLabel>(pane, "filesInfoField")->text(), QStringLiteral("42 / 100000"));
            // The space figures are compared with what the preferences now hold rather than a
            // fixed text, and must not be the "- / -" text.
            EXPECT_EQ(control<QLabel>(pane, "spaceInfoField")->text(), preferences().spaceInfo());
            EXPECT_NE(control<QLabel>(pane, "spaceInfoField")->text(), QStringLiteral("- / -"));
            EXPECT_EQ(control<QLabel>(pane, "renewalDateField")->text(), QStringLiteral("31/12/2030"));
        } else {
            EXPECT_TRUE(showsImage(image, "RedDot"));
            EXPECT_FALSE(status->text().isEmpty());
            EXPECT_NE(status->text(), QStringLiteral("Connection OK"));
            EXPECT_NE(status->text(), QStringLiteral("Connecting..."));
        }
        // Two quick clicks, one session.
        EXPECT_EQ(storage.receivedRequests(QStringLiteral("/secure_server.php")).size(), lookupsBefore + 1);
    }
}

TEST_F(PreferencePaneTest, PinCodeChanges)
{
    // confirmation goes into the second field, answer is the reply to the warning and is empty
    // where no warning is expected, storedAfter is the code the preferences must hold afterwards,
    // and asked says whether the warning comes at all.
    const struct {
        const char *name;
        QString confirmation;
        QString answer;
        QString storedAfter;
        bool asked;
    } cases[] = {
        {"codes differ", QStringLiteral("2222"), QString(), QStringLiteral("1234"), false},
        {"cancelled", QStringLiteral("1111"), QStringLiteral("Cancel"), QStringLiteral("1234"), true},
        {"confirmed", QStringLiteral("1111"), QStringLiteral("OK"), QStringLiteral("1111"), true},
    };
    for (const auto &example : cases) {
        SCOPED_TRACE(example.name);
        preferences().setPinCode(QStringLiteral("1234"));
        // Cleared so the size check below counts only this case's dialog.
        panels.questions.clear();
        PreferencePane pane(buildPrograms());
        auto *field = control<QLineEdit>(pane, "pinCodeField");
        auto *confirmation = control<QLineEdit>(pane, "pinCodeConfirmationField");
        auto *button = control<QPushButton>(pane, "changePinCodeButton");
        EXPECT_EQ(field->text(), QStringLiteral("1234"));
        EXPECT_EQ(confirmation->text(), QStringLiteral("1234"));
        EXPECT_EQ(field->placeholderText(), QStringLiteral("47130"));
        // Nothing has been typed yet, so the change button starts disabled.
        EXPECT_FALSE(button->isEnabled());

        typeInto(field, QStringLiteral("1111"));
        typeInto(confirmation, example.confirmation);
        // Typing into the fields puts the pane into its changing state, which the click then
        // either ends or keeps.
        EXPECT_TRUE(pane.changingPinCode());
        // With no answer queued, the case expects the mismatch error and not the warning.
        if (!example.answer.isEmpty()) {
            panels.answers = {example.answer};
        }
        // Only what the click announces counts.
        ASSERT_TRUE(deliverNotifications());
        QSignalSpy announcements(&DistributedNotificationCenter::defaultCenter(),
                                 &DistributedNotificationCenter::notificationPosted);
        QTest::mouseClick(button, Qt::LeftButton);

        // Exactly one dialog in each case: the error when the codes differ, the warning otherwise.
        ASSERT_EQ(panels.questions.size(), 1);
        if (example.asked) {
            EXPECT_EQ(panels.questions.first().title, QStringLiteral("Warning"));
            EXPECT_EQ(panels.questions.first().text, QStringLiteral("Are you sure you want to change your PIN code ?"));
            EXPECT_EQ(panels.questions.first().buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
            // Whatever the answer, both fields show the stored code again.
            EXPECT_FALSE(pane.changingPinCode());
            EXPECT_EQ(field->text(), example.storedAfter);
            EXPECT_EQ(confirmation->text(), example.storedAfter);
        } else {
            EXPECT_EQ(panels.questions.first().title, QStringLiteral("Error"));
            EXPECT_EQ(panels.questions.first().text,
                      QStringLiteral("The PIN codes don't match, please enter them again."));
            // Still editing: what was typed stays.
            EXPECT_TRUE(pane.changingPinCode());
            EXPECT_EQ(confirmation->text(), example.confirmation);
        }
        EXPECT_EQ(preferences().pinCode(), example.storedAfter);
        // Read straight from the preferences file, so the code is shown to be saved and not only
        // held in memory.
        EXPECT_EQ(PropertyList::readFile(PreferencesManager::preferencesFile()).toMap().value(AccountPinCode),
                  QVariant(example.storedAfter));
        // A running service hears of a new code from the announcement on the bus.
        const bool announced = QTest::qWaitFor(
            [&] {
                for (const QList<QVariant> &arguments : announcements) {
                    if (arguments.at(0) == NorviBackupPreferenceDidChange && arguments.at(1) == AccountPinCode) {
                        return true;
                    }
                }
                return false;
            },
            example.storedAfter == QStringLiteral("1111") ? 10000 : 200);
        EXPECT_EQ(announced, example.storedAfter == QStringLiteral("1111"));
    }
}

TEST_F(PreferencePaneTest, SwitchingTheServiceOffAsksFirst)
{
    // Starts the real service program and waits until it is seen running, so the pane finds it on.
    ServiceLauncher launcher(buildPrograms().servicePath);
    ASSERT_TRUE(launcher.launch());
    ASSERT_TRUE(QTest::qWaitFor([] { return ServiceLauncher::isRunning(); }, 30000));

    PreferencePane pane(buildPrograms());
    QSignalSpy checked(&pane, &PreferencePane::serviceChecked);
    // willSelect looks at the service and reports once through serviceChecked, after which the
    // switch shows the service running.
    pane.willSelect();
    ASSERT_EQ(checked.size(), 1);
    auto *serviceSwitch = control<QCheckBox>(pane, "serviceSwitch");
    ASSERT_TRUE(serviceSwitch->isChecked());
    // Kept to show later that the cancelled answer leaves the same process running.
    const uint pid = servicePid();

    // The answer is queued before the click, for the question the click raises.
    panels.answers = {QStringLiteral("Cancel")};
    QTest::mouseClick(serviceSwitch, Qt::LeftButton);
    ASSERT_EQ(panels.questions.size(), 1);
    EXPECT_EQ(panels.questions.first().text,
              QStringLiteral("Are you sure you want to turn the software off ? Automatic backups won't start until "
                             "you turn it on again."));
    EXPECT_EQ(panels.questions.first().buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}));
    EXPECT_TRUE(serviceSwitch->isChecked());
    EXPECT_TRUE(pane.isRunning());
    // Half a second without the service stopping is taken as the sign that Cancel was followed.
    EXPECT_FALSE(QTest::qWaitFor([] { return !ServiceLauncher::isRunning(); }, 500));
    EXPECT_EQ(servicePid(), pid);

    panels.answers = {QStringLiteral("OK")};
    QTest::mouseClick(serviceSwitch, Qt::LeftButton);
    EXPECT_FALSE(serviceSwitch->isChecked());
    EXPECT_FALSE(pane.isRunning());
    // The pane reports off at once, while the process may take up to a minute to go.
    EXPECT_TRUE(QTest::qWaitFor([] { return !ServiceLauncher::isRunning(); }, 60000));
    // Turning the service off leaves the login entry alone.
    EXPECT_FALSE(QFile::exists(AutostartEntry::file()));

    // Clicking again turns the service back on; the pane reports running before the process is
    // seen.
    QTest::mouseClick(serviceSwitch, Qt::LeftButton);
    EXPECT_TRUE(pane.isRunning());
    EXPECT_TRUE(QTest::qWaitFor([] { return ServiceLauncher::isRunning(); }, 30000));
}

TEST_F(PreferencePaneTest, StartUpCheckReplacesAServiceOfAnotherVersion)
{
    ServiceLauncher launcher(buildPrograms().servicePath);
    ASSERT_TRUE(launcher.launch());
    ASSERT_TRUE(QTest::qWaitFor([] { return ServiceLauncher::isRunning(); }, 30000));
    // The old pid lets the check below tell a replaced process from the one started here.
    const uint oldPid = servicePid();

    // The installed service is taken for a newer one than the running one.
    InstalledPrograms programs = buildPrograms();
    // Only the version the pane is told about changes; the program path stays the same.
    programs.serviceVersion = QStringLiteral("99.0.0");
    PreferencePane pane(programs);
    QSignalSpy checked(&pane, &PreferencePane::serviceChecked);
    pane.willSelect();
    // Replacing takes time, so the signal is waited for up to ServiceLauncher::ReplaceMilliseconds
    // rather than checked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked.size() == 1; }, ServiceLauncher::ReplaceMilliseconds));
    EXPECT_TRUE(pane.isRunning());
    // The service must run again under a non-zero pid other than the old one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return servicePid() != 0 && servicePid() != oldPid; }, 30000));

    // The same version is left running.
    const uint newPid = servicePid();
    PreferencePane samePane(buildPrograms());
    samePane.willSelect();
    EXPECT_TRUE(samePane.isRunning());
    // Half a second with the same pid shows the matching version was not restarted.
    EXPECT_FALSE(QTest::qWaitFor([&] { return servicePid() != newPid; }, 500));
}

TEST_F(PreferencePaneTest, FirstLaunchRegistersTheServiceOnce)
{
    // Overrides the fixture's setting so the pane takes its first-launch path.
    preferences().setFirstLaunch(true);
    const InstalledPrograms programs = buildPrograms();
    {
        PreferencePane pane(programs);
        pane.willSelect();
        EXPECT_TRUE(pane.isRunning());
    }
    EXPECT_FALSE(preferences().firstLaunch());
    // After the first launch the flag is cleared and the service is registered to start at login.
    EXPECT_TRUE(AutostartEntry(programs.servicePath).isLaunchedAtLogin());
    QFile entry(AutostartEntry::file());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"%1\"").arg(programs.servicePath))) << text.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return ServiceLauncher::isRunning(); }, 30000));

    // Later launches leave the login entries alone, even a removed one.
    entry.close();
    // Removing the entry by hand lets the later launch show that it does not write it again.
    ASSERT_TRUE(QFile::remove(AutostartEntry::file()));
    PreferencePane later(programs);
    later.willSelect();
    EXPECT_FALSE(QFile::exists(AutostartEntry::file()));
    EXPECT_TRUE(later.isRunning());
}

TEST_F(PreferencePaneTest, ExportThenImportGivesBackSettingsAndTasks)
{
    preferences().setAccount(QStringLiteral("ann"));
    preferences().setPassword(QStringLiteral("secret"));
    preferences().setPinCode(QStringLiteral("2468"));
    preferences().setCompressionLevel(3);
    preferences().setSendLogs(true);
    Task *task = Task::withName(QStringLiteral("Documents"));
    task->setPaths({QStringLiteral("/home/ann/Documents")});
    task->setPeriod(2);
    // Week days 1 and 5 must come back as the same list, in the same order.
    task->setWeekDays({1, 5});
    TasksManager::sharedManager().insertTask(task);
    TasksManager::sharedManager().saveTasksSettings();
    // Taken now, before the store is emptied below, to compare with what the import brings back.
    const QVariantMap exportedTask = task->dictionary();

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("configuration.plist"));
    PreferencePane pane(buildPrograms());
    // The save dialog is answered with this path.
    panels.choices = {file};
    QTest::mouseClick(control<QPushButton>(pane, "exportButton"), Qt::LeftButton);
    ASSERT_TRUE(QFile::exists(file));
    // The exported file holds the password and PIN code, and neither the group nor others may read
    // it.
    EXPECT_EQ(QFile::permissions(file) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // Settings are changed and the tasks removed so the import has something to restore.
    preferences().setAccount(QStringLiteral("bob"));
    preferences().setPinCode(QString());
    preferences().setCompressionLevel(9);
    TasksManager::sharedManager().setTasks({});
    TasksManager::sharedManager().saveTasksSettings();

    panels.choices = {file};
    QTest::mouseClick(control<QPushButton>(pane, "importButton"), Qt::LeftButton);
    // A valid file raises no dialog.
    EXPECT_TRUE(panels.questions.isEmpty());
    EXPECT_EQ(preferences().account(), QStringLiteral("ann"));
    EXPECT_EQ(preferences().password(), QStringLiteral("secret"));
    EXPECT_EQ(preferences().pinCode(), QStringLiteral("2468"));
    EXPECT_EQ(preferences().compressionLevel(), 3);
    EXPECT_TRUE(preferences().sendLogs());
    // The window shows what came in.
    EXPECT_EQ(control<QLineEdit>(pane, "accountField")->text(), QStringLiteral("ann"));
    EXPECT_TRUE(control<QCheckBox>(pane, "sendLogsButton")->isChecked());
    const QList<Task *> tasks = TasksManager::sharedManager().tasks();
    ASSERT_EQ(tasks.size(), 1);
    // Built from the saved dictionary so the expected values come in Task's own form.
    const Task exported(exportedTask);
    const Task &imported = *tasks.first();
    EXPECT_EQ(imported.name(), QStringLiteral("Documents"));
    EXPECT_EQ(imported.paths(), exported.paths());
    EXPECT_EQ(imported.period(), 2);
    EXPECT_EQ(imported.weekDays(), (QList<int>{1, 5}));
    // Property lists keep dates to the second.
    EXPECT_EQ(imported.executionHour().toSecsSinceEpoch(), exported.executionHour().toSecsSinceEpoch());
    // The task list in the window shows the imported task.
    EXPECT_EQ(pane.tasksController()->collectionView()->count(), 1);
}

TEST_F(PreferencePaneTest, ImportingSomethingElseChangesNothing)
{
    preferences().setAccount(QStringLiteral("ann"));
    preferences().setPinCode(QStringLiteral("2468"));
    TasksManager::sharedManager().insertTask(Task::withName(QStringLiteral("Documents")));
    TasksManager::sharedManager().saveTasksSettings();
    ASSERT_TRUE(deliverNotifications());
    // The file's bytes before any import; each refused import must leave them unchanged.
    const QByteArray preferencesBefore = [] {
        QFile file(PreferencesManager::preferencesFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    QTemporaryDir folder;
    // Three files the import must refuse: plain text, a property list whose root is an array, and
    // a dictionary with only an unrelated key.
    const struct {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"text.plist", "account=bob\npin=1\n"},
        {"array.plist", PropertyList::writeXml(QVariantList{QStringLiteral("AccountAccount"), QStringLiteral("bob")})},
        {"other.plist", PropertyList::writeXml(QVariantMap{{QStringLiteral("Something"), QStringLiteral("else")}})},
    };
    // One pane serves all the cases, so each refusal is also tested on a pane that has already
    // refused a file.
    PreferencePane pane(buildPrograms());
    for (const auto &example : cases) {
        SCOPED_TRACE(example.name);
        const QString file = folder.filePath(QString::fromLatin1(example.name));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(example.content);
        out.close();
        panels.questions.clear();
        panels.choices = {file};
        QTest::mouseClick(control<QPushButton>(pane, "importButton"), Qt::LeftButton);
        // Each refusal shows one error dialog and leaves the preferences, the tasks and the file
        // as they were.
        ASSERT_EQ(panels.questions.size(), 1);
        EXPECT_EQ(panels.questions.first().title, QStringLiteral("Error"));
        EXPECT_EQ(preferences().account(), QStringLiteral("ann"));
        EXPECT_EQ(preferences().pinCode(), QStringLiteral("2468"));
        ASSERT_EQ(TasksManager::sharedManager().tasks().size(), 1);
        QFile stored(PreferencesManager::preferencesFile());
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_EQ(stored.readAll(), preferencesBefore);
    }
}

TEST_F(PreferencePaneTest, SettingsAreSavedAsTheyAreChanged)
{
    PreferencePane pane(buildPrograms());
    const struct {
        const char *button;
        // Pointer to the getter of the setting this check box controls, called on the shared
        // manager below.
        bool (PreferencesManager::*getter)() const;
    } cases[] = {
        {"sendLogsButton", &PreferencesManager::sendLogs},
        {"saveKeyOnServerButton", &PreferencesManager::saveKeyOnServer},
        {"checkUpdateButton", &PreferencesManager::checkUpdate},
        {"disableSleepButton", &PreferencesManager::disableSleep},
        {"disableProgressWindowButton", &PreferencesManager::disableProgressWindow},
        {"runTaskButton", &PreferencesManager::runTask},
    };
    for (const auto &example : cases) {
        SCOPED_TRACE(example.button);
        auto *button = control<QCheckBox>(pane, example.button);
        // Read before the click, so each box is tested whichever state it starts in.
        const bool before = (preferences().*example.getter)();
        EXPECT_EQ(button->isChecked(), before);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ((preferences().*example.getter)(), !before);
        // Per the message below, this reads the settings back from the file, so the second check
        // shows the click wrote the change there.
        PreferencesManager::sharedManager().preferencesDidChange();
        EXPECT_EQ((preferences().*example.getter)(), !before) << "saved to the file";
    }
}

TEST_F(PreferencePaneTest, ExplorerCopyReportsItsOutcome)
{
    preferences().setAccount(QStringLiteral("ann"));
    QTemporaryDir folder;
    PreferencePane pane(buildPrograms());
    auto *status = control<QLabel>(pane, "explorerCreationStatusField");
    ASSERT_NE(status, nullptr);
    // Answers the folder dialog with target, clicks the create button and waits for both signals,
    // then returns the status text.
    const auto copyInto = [&](const QString &target) {
        panels.choices = {target};
        QSignalSpy ended(&pane, &PreferencePane::creatingExplorerChanged);
        QTest::mouseClick(control<QPushButton>(pane, "createExplorerButton"), Qt::LeftButton);
        // Said once when the copy starts, once when the worker has answered.
        while (ended.size() < 2 && ended.wait(60000)) {
        }
        // A timeout leaves fewer than two signals and fails here.
        EXPECT_EQ(ended.size(), 2);
        return status->text();
    };

    EXPECT_EQ(copyInto(folder.path()), QStringLiteral("Explorer created succesfully"));
    const QString embedded =
        folder.filePath(QStringLiteral("norvi Explorer/Contents/Resources/com.norvi.backup.plist"));
    // The copy carries the account from the preferences in a property list inside the copied
    // folder.
    EXPECT_EQ(PropertyList::readFile(embedded).toMap().value(AccountAccount).toString(), QStringLiteral("ann"));

    // A second copy into the same folder finds the first and leaves it alone.
    const QByteArray before = [&] {
        QFile file(embedded);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // A different account would show in the embedded file if the first copy were overwritten; its
    // bytes must stay the same.
    preferences().setAccount(QStringLiteral("bob"));
    EXPECT_EQ(copyInto(folder.path()), QStringLiteral("Error creating Explorer"));
    QFile file(embedded);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}
