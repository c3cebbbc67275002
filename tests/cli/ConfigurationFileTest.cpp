/*
 * Tests exporting the preferences and task list into one property-list file and importing it into
 * another program. Export writes the account, password, PIN, port and the raw bytes of the task
 * list file under Tasks, readable only by the owner. Import replaces the target's preferences and
 * tasks. Files that are not such a map fail with status 1 and change nothing. A map whose Tasks
 * bytes do not parse still imports the preferences, keeps the current tasks and warns on standard
 * error.
 */
#include "NorviProgram.h"
#include "QtPrinters.h"

#include "platform/PropertyList.h"
#include "preferences/PreferencesManager.h"
#include "tasks/Task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Collects each task's TaskName in list order. A task without one contributes an empty string.
QStringList taskNames(const QList<QVariantMap> &tasks)
{
    QStringList names;
    for (const QVariantMap &task : tasks) {
        names.append(task.value(TaskName).toString());
    }
    return names;
}

} // namespace

TEST(ConfigurationFile, ExportThenImportOnAnotherHome)
{
    // source and target are separate NorviProgram instances, each with its own files.
    NorviProgram source;
    ASSERT_EQ(
        source
            .run({QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--name"), QStringLiteral("ann"),
                  QStringLiteral("--password-stdin"), QStringLiteral("--port"), QStringLiteral("2022"),
                  QStringLiteral("--no-test")},
                 "pw-1\n")
            .status,
        0);
    ASSERT_EQ(source.run({QStringLiteral("pin"), QStringLiteral("set"), QStringLiteral("--stdin")}, "8642\n").status,
              0);
    // Both tasks are added with --daily through the addTask helper, in this order.
    for (const QString &name : {QStringLiteral("First"), QStringLiteral("Second")}) {
        ASSERT_EQ(source.addTask(name, {QStringLiteral("--daily")}).status, 0);
    }

    // The temporary folder and its contents are removed when it goes out of scope.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("norvi.plist"));
    const NorviResult exported = source.run({QStringLiteral("export"), file});
    ASSERT_EQ(exported.status, 0) << exported;
    EXPECT_EQ(fileMode(file), 0600) << "the file holds the password";
    // The task list travels as the bytes of the task list file.
    EXPECT_EQ(pythonOutput(QStringLiteral("d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                          "tasks = plistlib.loads(d['Tasks'])\n"
                                          "print(d['AccountAccount'], d['AccountPassword'], d['AccountPinCode'], "
                                          "d['SettingsPortNumber'], [t['TaskName'] for t in tasks], sep='|')"),
                           file),
              QStringLiteral("ann|pw-1|8642|2022|['First', 'Second']"));

    NorviProgram target;
    // The target already has a task, so its task list afterwards shows that import replaced the
    // list rather than adding to it.
    ASSERT_EQ(target.addTask(QStringLiteral("Replaced")).status, 0);
    const NorviResult imported = target.run({QStringLiteral("import"), file});
    ASSERT_EQ(imported.status, 0) << imported;
    const QVariantMap preferences = target.preferences();
    EXPECT_EQ(preferences.value(AccountAccount).toString(), QStringLiteral("ann"));
    EXPECT_EQ(preferences.value(AccountPassword).toString(), QStringLiteral("pw-1"));
    EXPECT_EQ(preferences.value(AccountPinCode).toString(), QStringLiteral("8642"));
    EXPECT_EQ(preferences.value(SettingsPortNumber).toInt(), 2022);
    EXPECT_EQ(taskNames(target.tasks()), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    // The import reports how many tasks it brought in.
    EXPECT_TRUE(imported.out.contains(QStringLiteral("2 tasks"))) << imported;
}

TEST(ConfigurationFile, ImportRefusesWhatIsNotAnExportedConfiguration)
{
    NorviProgram norvi;
    // These seeded values are compared after each refused import.
    ASSERT_TRUE(norvi.writePreferences(
        {{AccountAccount, QStringLiteral("kept")}, {AccountPassword, QStringLiteral("kept-pw")}}));
    ASSERT_EQ(norvi.addTask(QStringLiteral("Kept")).status, 0);

    QTemporaryDir folder;
    const QString array = folder.filePath(QStringLiteral("array.plist"));
    ASSERT_TRUE(PropertyList::writeFile(array, QVariantList{QStringLiteral("a")}));
    const QString foreign = folder.filePath(QStringLiteral("foreign.plist"));
    ASSERT_TRUE(
        PropertyList::writeFile(foreign, QVariantMap{{QStringLiteral("NSWindowFrame"), QStringLiteral("0 0")}}));
    const QString text = folder.filePath(QStringLiteral("notes.txt"));
    QFile textFile(text);
    ASSERT_TRUE(textFile.open(QIODevice::WriteOnly));
    textFile.write("not a property list\n");
    textFile.close();

    // The four inputs are a list at the top level, a map with none of the program's keys, a text
    // that is not a property list, and a file that does not exist. Each must fail with status 1
    // and leave preferences and tasks as seeded.
    for (const QString &file : {array, foreign, text, folder.filePath(QStringLiteral("missing.plist"))}) {
        const NorviResult result = norvi.run({QStringLiteral("import"), file});
        EXPECT_EQ(result.status, 1) << result;
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("norvi: "))) << result;
        EXPECT_EQ(norvi.preferences().value(AccountAccount).toString(), QStringLiteral("kept"));
        EXPECT_EQ(norvi.preferences().value(AccountPassword).toString(), QStringLiteral("kept-pw"));
        EXPECT_EQ(taskNames(norvi.tasks()), QStringList{QStringLiteral("Kept")});
    }
}

TEST(ConfigurationFile, ADamagedTaskListKeepsTheCurrentTasks)
{
    NorviProgram norvi;
    ASSERT_EQ(norvi.addTask(QStringLiteral("Kept")).status, 0);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("damaged.plist"));
    // Tasks holds the bytes of an unfinished property list, so only the task list fails to parse
    // while the account name is valid.
    ASSERT_TRUE(PropertyList::writeFile(
        file, QVariantMap{{AccountAccount, QStringLiteral("new")}, {Tasks, QByteArray("<plist><array><dict>")}}));

    const NorviResult result = norvi.run({QStringLiteral("import"), file});
    // Status is 0 because the preferences were imported, and the damage is only reported on
    // standard error.
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_TRUE(result.err.contains(QStringLiteral("damaged"))) << result;
    EXPECT_EQ(norvi.preferences().value(AccountAccount).toString(), QStringLiteral("new"));
    EXPECT_EQ(taskNames(norvi.tasks()), QStringList{QStringLiteral("Kept")});
}

TEST(ConfigurationFile, ExportToAFolderThatCannotHoldItFails)
{
    NorviProgram norvi;
    // The parent folder does not exist, so the export cannot create its file.
    const NorviResult result =
        norvi.run({QStringLiteral("export"), QDir::tempPath() + QStringLiteral("/no-such-folder-4711/norvi.plist")});
    EXPECT_EQ(result.status, 1) << result;
    EXPECT_TRUE(result.err.contains(QStringLiteral("Could not write"))) << result;
}
