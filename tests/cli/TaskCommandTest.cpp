/*
 * Drives the norvi command line's task subcommands through NorviProgram and checks what ends up in
 * the stored task list. Each test builds a NorviProgram, calls run or addTask, and then reads the
 * result's status, out and err along with the stored dictionaries from tasks(). Where settings
 * need checking, it rebuilds a Task from those dictionaries. The tests expect status 0 on success
 * and 1 on a refusal. Some tests write the task file directly with PropertyList to imitate results
 * written back by the service, or a name that slipped past validation. The last test needs a
 * session bus and watches the shared TasksManager follow announced changes.
 */
#include "NorviProgram.h"
#include "QtPrinters.h"

#include "platform/DistributedNotificationCenter.h"
#include "platform/PropertyList.h"
#include "preferences/PreferencesManager.h"
#include "tasks/Task.h"
#include "tasks/TasksManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reduces a stored date to its local HH:mm text, so comparisons ignore the day and the zone it was
// stored in; for example, --at 9:30 compares as "09:30".
QString localTime(const QDateTime &date)
{
    return date.toLocalTime().time().toString(QStringLiteral("HH:mm"));
}

} // namespace

TEST(TaskCommand, AddStoresEverySettingItWasGiven)
{
    const QString folder = QDir::tempPath();
    // Each case's options follow the name and two --path arguments, and the other fields are the
    // expected stored values. The weekly case shows that days given as a short name, a full name
    // or a number collapse into one sorted list: "thu, Monday,4" gives {1, 4}. Extensions are
    // lowercased, trimmed and stripped of repeats while keeping first-seen order: "JPG, .Tmp
    // ,-,jpg" gives jpg, .tmp, -. Month days are sorted: 31,1,15 gives 1,15,31.
    const struct Case {
        QStringList options;
        int period;
        QList<int> weekDays;
        QList<int> monthDays;
        QString at;
        int versions; // 0: versioning off
        int syncDays; // 0: no synchronisation
        QStringList excluded;
        QString stopAt; // empty: no stop time
        bool runAtStart;
        bool shutdown;
    } cases[] = {
        {{QStringLiteral("--daily"), QStringLiteral("--at"), QStringLiteral("9:30")},
         1,
         {},
         {},
         QStringLiteral("09:30"),
         0,
         0,
         {},
         {},
         false,
         false},
        {{QStringLiteral("--weekly"), QStringLiteral("thu, Monday,4"), QStringLiteral("--at"), QStringLiteral("20:00"),
          QStringLiteral("--versions"), QStringLiteral("5"), QStringLiteral("--sync-after"), QStringLiteral("10"),
          QStringLiteral("--exclude"), QStringLiteral("JPG, .Tmp ,-,jpg"), QStringLiteral("--stop-at"),
          QStringLiteral("06:15"), QStringLiteral("--run-at-start"), QStringLiteral("--shutdown")},
         2,
         {1, 4},
         {},
         QStringLiteral("20:00"),
         5,
         10,
         {QStringLiteral("jpg"), QStringLiteral(".tmp"), QStringLiteral("-")},
         QStringLiteral("06:15"),
         true,
         true},
        {{QStringLiteral("--monthly"), QStringLiteral("31,1,15"), QStringLiteral("--at"), QStringLiteral("02:05")},
         3,
         {},
         {1, 15, 31},
         QStringLiteral("02:05"),
         0,
         0,
         {},
         {},
         false,
         false},
        {{QStringLiteral("--manual")}, 4, {}, {}, QString(), 0, 0, {}, {}, false, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.options.join(QLatin1Char(' ')).toStdString());
        NorviProgram norvi;
        // The same folder is given twice, the second time with a trailing slash, so the stored
        // paths must be cleaned and merged into one entry.
        const NorviResult result = norvi.run(QStringList{QStringLiteral("task"), QStringLiteral("add"),
                                                         QStringLiteral("Docs"), QStringLiteral("--path"), folder,
                                                         QStringLiteral("--path"), folder + QStringLiteral("/")} +
                                             test.options);
        ASSERT_EQ(result.status, 0) << result;
        ASSERT_EQ(norvi.tasks().size(), 1);
        const QVariantMap dictionary = norvi.tasks().constFirst();
        // Every settings key must be present even when its option was not given, so readers of the
        // list never meet a missing key.
        for (const QString &key : Task::settingsKeys()) {
            EXPECT_TRUE(dictionary.contains(key)) << key.toStdString() << " is written out, as the editor does";
        }
        const Task task(dictionary);
        EXPECT_EQ(task.name(), QStringLiteral("Docs"));
        EXPECT_EQ(task.paths(), QStringList{QDir::cleanPath(folder)}) << "one absolute path, given twice";
        EXPECT_EQ(task.period(), test.period);
        EXPECT_EQ(task.weekDays(), test.weekDays);
        EXPECT_EQ(task.monthDays(), test.monthDays);
        // A non-empty time marks a scheduled period, which must have a due date and echo its time
        // in the output. A manual task has neither.
        if (!test.at.isEmpty()) {
            EXPECT_EQ(localTime(task.executionHour()), test.at);
            EXPECT_TRUE(task.nextBackup().isValid());
            EXPECT_TRUE(result.out.contains(test.at)) << result;
        } else {
            EXPECT_FALSE(task.nextBackup().isValid()) << "a manual task is never due";
        }
        EXPECT_EQ(task.activateVersioning(), test.versions > 0);
        // When versioning or synchronisation is off, the counts keep their defaults of 2 and 30
        // rather than becoming zero.
        EXPECT_EQ(task.numberOfVersions(), test.versions > 0 ? test.versions : 2);
        EXPECT_EQ(task.syncTaskAfterBackup(), test.syncDays > 0);
        EXPECT_EQ(task.numberOfDays(), test.syncDays > 0 ? test.syncDays : 30);
        EXPECT_EQ(task.excludeFileExtensions(), !test.excluded.isEmpty());
        EXPECT_EQ(task.fileExtensionsExcluded(), test.excluded);
        EXPECT_EQ(task.stopTask(), !test.stopAt.isEmpty());
        if (!test.stopAt.isEmpty()) {
            EXPECT_EQ(localTime(task.stopTaskAtTime()), test.stopAt);
        }
        EXPECT_EQ(task.launchTaskAtStart(), test.runAtStart);
        EXPECT_EQ(task.shutdownComputer(), test.shutdown);
    }
}

TEST(TaskCommand, StoredTypesAreThoseOfTheTaskList)
{
    NorviProgram norvi;
    // The written file is read back with Python's plistlib, so the types are judged by an
    // independent reader: the period as int, the week days as an integer array, the flag as bool
    // and the execution hour as datetime.
    const NorviResult result =
        norvi.addTask(QStringLiteral("Typed"), {QStringLiteral("--weekly"), QStringLiteral("2,6"),
                                                QStringLiteral("--versions"), QStringLiteral("3")});
    ASSERT_EQ(result.status, 0) << result;
    // Dates, booleans and integers as a property-list reader sees them.
    EXPECT_EQ(pythonOutput(QStringLiteral("t = plistlib.load(open(sys.argv[1], 'rb'))[0]\n"
                                          "print(type(t['TaskPeriod']).__name__, t['TaskWeekDays'], "
                                          "type(t['TaskActivateVersioning']).__name__, "
                                          "type(t['TaskExecutionHour']).__name__)"),
                           norvi.tasksFile()),
              QStringLiteral("int [2, 6] bool datetime"));
}

TEST(TaskCommand, NamesAreValidatedAndNeverTakenTwice)
{
    NorviProgram norvi;
    const QStringList add{QStringLiteral("task"), QStringLiteral("add")};
    const QStringList path{QStringLiteral("--path"), QDir::tempPath()};

    // Surrounding blanks are trimmed and inner blanks become underscores, so "  My documents " is
    // stored as "My_documents".
    const NorviResult spaced = norvi.run(add + QStringList{QStringLiteral("  My documents ")} + path);
    ASSERT_EQ(spaced.status, 0) << spaced;
    EXPECT_TRUE(spaced.out.contains(QStringLiteral("My_documents"))) << spaced;

    // An exact repeat of an existing name is refused rather than renamed.
    const NorviResult again = norvi.run(add + QStringList{QStringLiteral("My_documents")} + path);
    EXPECT_EQ(again.status, 1) << again;
    EXPECT_TRUE(again.err.contains(QStringLiteral("exists already"))) << again;

    // The same name once its blanks are replaced: the store's rule gives the next free Backup_n.
    const NorviResult clash = norvi.run(add + QStringList{QStringLiteral("My documents")} + path);
    ASSERT_EQ(clash.status, 0) << clash;
    EXPECT_TRUE(clash.out.contains(QStringLiteral("The task is named Backup_2."))) << clash;

    // Names are read in list order, which shows that new tasks are appended.
    QStringList names;
    for (const QVariantMap &task : norvi.tasks()) {
        names.append(task.value(TaskName).toString());
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("My_documents"), QStringLiteral("Backup_2")}));
}

TEST(TaskCommand, NamesThatWouldLeaveTheTaskFolderAreRefusedWhereverTheyAreSet)
{
    // Each bad name is tried through add, rename and import, and all three must give the same
    // reason text.
    const struct Case {
        QString name;
        QString reason; // a part of the message
    } cases[] = {
        {QStringLiteral("."), QStringLiteral("names a folder of its own")},
        {QStringLiteral(".."), QStringLiteral("names a folder of its own")},
        {QStringLiteral("a/b"), QStringLiteral("cannot hold \"/\"")},
        {QStringLiteral("two\nlines"), QStringLiteral("control characters")},
        {QStringLiteral("a\tb"), QStringLiteral("control characters")},
        {QString(256, u'x'), QStringLiteral("too long")},
        // 128 characters, but 256 bytes once sent.
        {QString(128, u'\u00e9'), QStringLiteral("too long")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name.left(20).toStdString());
        NorviProgram norvi;
        // The kept task gives rename a target and, at the end, shows that no refused name reached
        // the list.
        ASSERT_EQ(norvi.addTask(QStringLiteral("Kept")).status, 0);

        const NorviResult add = norvi.addTask(test.name);
        EXPECT_EQ(add.status, 1) << add;
        EXPECT_TRUE(add.err.contains(test.reason)) << add;

        const NorviResult rename =
            norvi.run({QStringLiteral("task"), QStringLiteral("rename"), QStringLiteral("Kept"), test.name});
        EXPECT_EQ(rename.status, 1) << rename;
        EXPECT_TRUE(rename.err.contains(test.reason)) << rename;

        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("import.plist"));
        // A valid task sits before the bad one in the import file, and the final name check shows
        // it is not imported either, so a refused import adds nothing.
        const QVariantList tasks{QVariantMap{{TaskName, QStringLiteral("Fine")}}, QVariantMap{{TaskName, test.name}}};
        // The import file holds the task list as XML text under the Tasks key, unlike the task
        // file itself.
        ASSERT_TRUE(PropertyList::writeFile(file, QVariantMap{{Tasks, PropertyList::writeXml(tasks)}}));
        const NorviResult import = norvi.run({QStringLiteral("import"), file});
        EXPECT_EQ(import.status, 1) << import;
        EXPECT_TRUE(import.err.contains(test.reason)) << import;

        QStringList names;
        for (const QVariantMap &task : norvi.tasks()) {
            names.append(task.value(TaskName).toString());
        }
        EXPECT_EQ(names, QStringList{QStringLiteral("Kept")});
    }
    // The longest name the storage takes is still a name.
    NorviProgram norvi;
    // 255 characters pass while 256 fail, and 128 "é" characters (two bytes each in UTF-8) fail,
    // so the limit counts encoded bytes.
    const NorviResult longest = norvi.addTask(QString(255, u'x'));
    EXPECT_EQ(longest.status, 0) << longest;
}

// The bad name is written straight into the task file, which bypasses the validation that add,
// rename and import apply.
TEST(TaskCommand, ATaskListHoldingABadNameRefusesToRunUntilTheTaskIsRenamed)
{
    NorviProgram norvi;
    ASSERT_EQ(norvi.addTask(QStringLiteral("Placeholder")).status, 0);
    QVariantList tasks;
    // Each task is copied by value, so the change reaches the file only through the list written
    // next.
    for (QVariantMap task : norvi.tasks()) {
        task.insert(TaskName, QStringLiteral(".."));
        tasks.append(task);
    }
    ASSERT_TRUE(PropertyList::writeFile(norvi.tasksFile(), tasks));

    // Running a task with such a name is refused, and the message points to the rename command.
    const NorviResult run = norvi.run({QStringLiteral("run"), QStringLiteral("..")});
    EXPECT_EQ(run.status, 1) << run;
    EXPECT_TRUE(run.err.contains(QStringLiteral("cannot run"))) << run;
    EXPECT_TRUE(run.err.contains(QStringLiteral("norvi task rename"))) << run;

    // Renaming away from a bad name is allowed so the list can be repaired, and the output notes
    // that earlier backups stay on the storage under the old name.
    const NorviResult rename =
        norvi.run({QStringLiteral("task"), QStringLiteral("rename"), QStringLiteral(".."), QStringLiteral("Parent")});
    EXPECT_EQ(rename.status, 0) << rename;
    EXPECT_TRUE(rename.out.contains(QStringLiteral("stay on the storage under .."))) << rename;
    ASSERT_EQ(norvi.tasks().size(), 1);
    EXPECT_EQ(norvi.tasks().constFirst().value(TaskName).toString(), QStringLiteral("Parent"));
}

TEST(TaskCommand, ListShowAndRemove)
{
    NorviProgram norvi;
    const QString folder = norvi.sampleFolder();
    ASSERT_EQ(norvi
                  .addTask(QStringLiteral("Photos"),
                           {QStringLiteral("--daily"), QStringLiteral("--at"), QStringLiteral("21:45"),
                            QStringLiteral("--exclude"), QStringLiteral("tmp")})
                  .status,
              0);
    ASSERT_EQ(norvi.addTask(QStringLiteral("Mail")).status, 0);

    // The results of a run, as the service writes them back.
    QVariantList stored = PropertyList::readFile(norvi.tasksFile()).toList();
    // Photos is at index 0 because it was added first.
    QVariantMap photos = stored.at(0).toMap();
    photos.insert(TaskState, QStringLiteral("Error"));
    photos.insert(TaskError, QStringLiteral("Files missing"));
    // The time is built in local time and stored as UTC, so the listing must convert it back to
    // show 21:45.
    photos.insert(TaskLastExecution, QDateTime(QDate(2024, 5, 6), QTime(21, 45, 2)).toUTC());
    photos.insert(TaskTimeExecution, QStringLiteral("00:01:07"));
    photos.insert(TaskTotalFiles, qint64(12));
    photos.insert(TaskFilesBackedUp, qint64(11));
    stored[0] = photos;
    ASSERT_TRUE(PropertyList::writeFile(norvi.tasksFile(), stored));

    const NorviResult list = norvi.run({QStringLiteral("task"), QStringLiteral("list")});
    ASSERT_EQ(list.status, 0) << list;
    // Three lines are expected: a header, then one line per task in list order.
    const QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << list;
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Photos"))) << list;
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("daily at 21:45"))) << list;
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("2024-05-06 21:45"))) << list;
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("Error (Files missing)"))) << list;
    EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("Mail"))) << list;
    EXPECT_TRUE(lines.at(2).contains(QStringLiteral("manual"))) << list;
    EXPECT_TRUE(lines.at(2).contains(QStringLiteral("never run"))) << list;

    const NorviResult show = norvi.run({QStringLiteral("task"), QStringLiteral("show"), QStringLiteral("Photos")});
    ASSERT_EQ(show.status, 0) << show;
    // The detailed view must include the path, schedule, exclusions, last duration, state with
    // error, and both file counters.
    for (const QString &expected : {folder, QStringLiteral("daily at 21:45"), QStringLiteral("tmp"),
                                    QStringLiteral("00:01:07"), QStringLiteral("Error (Files missing)"),
                                    QStringLiteral("Files found:"), QStringLiteral("Files backed up:")}) {
        EXPECT_TRUE(show.out.contains(expected)) << expected.toStdString() << "\n" << show;
    }

    const NorviResult remove = norvi.run({QStringLiteral("task"), QStringLiteral("remove"), QStringLiteral("Photos")});
    ASSERT_EQ(remove.status, 0) << remove;
    ASSERT_EQ(norvi.tasks().size(), 1);
    EXPECT_EQ(norvi.tasks().constFirst().value(TaskName).toString(), QStringLiteral("Mail"));

    // Both show and remove on a name that is gone fail with the same message, and the failed
    // remove leaves the remaining task untouched.
    for (const QString &action : {QStringLiteral("show"), QStringLiteral("remove")}) {
        const NorviResult unknown = norvi.run({QStringLiteral("task"), action, QStringLiteral("Photos")});
        EXPECT_EQ(unknown.status, 1) << unknown;
        EXPECT_TRUE(unknown.err.contains(QStringLiteral("no task named Photos"))) << unknown;
    }
    EXPECT_EQ(norvi.tasks().size(), 1);
}

// A program that keeps running (the service) takes the new task from the
// announcement, without a restart. This test process plays that program.
TEST(TaskCommand, ARunningProgramReloadsTheNewTask)
{
    // Without a distributed center, no announcement could reach this process, so the test stops
    // here.
    ASSERT_TRUE(DistributedNotificationCenter::defaultCenter().isDistributed())
        << "needs a session bus: run the tests under dbus-run-session";
    TasksManager &store = TasksManager::sharedManager();
    // The program gets this process's own home and configuration folders, so it writes to the task
    // list that the shared store reads.
    NorviProgram norvi(qEnvironmentVariable("HOME"), qEnvironmentVariable("XDG_CONFIG_HOME"),
                       qEnvironmentVariable("XDG_DATA_HOME"));
    ASSERT_EQ(store.taskWithName(QStringLiteral("Announced")), nullptr);

    const NorviResult add = norvi.addTask(QStringLiteral("Announced"), {QStringLiteral("--daily")});
    ASSERT_EQ(add.status, 0) << add;
    // qWaitFor keeps the event loop running for up to ten seconds while the announcement arrives
    // and the store reloads.
    EXPECT_TRUE(QTest::qWaitFor([&] { return store.taskWithName(QStringLiteral("Announced")) != nullptr; }, 10000));

    const NorviResult remove =
        norvi.run({QStringLiteral("task"), QStringLiteral("remove"), QStringLiteral("Announced")});
    ASSERT_EQ(remove.status, 0) << remove;
    // Removal is announced as well, so the task must leave the running store without a restart.
    EXPECT_TRUE(QTest::qWaitFor([&] { return store.taskWithName(QStringLiteral("Announced")) == nullptr; }, 10000));
}
