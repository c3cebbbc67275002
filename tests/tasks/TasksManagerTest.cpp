/*
 * Exercises the shared task store from the outside: list copies, change signals and deferred
 * deletion, the property-list file it reads and writes, how unreadable files are moved aside, and
 * how reloads and saves merge with another program's changes. Python's plistlib checks the file
 * format in both directions. Each test uses the TasksTest fixture, which empties the store and
 * removes the file before and after. Tests then write the file directly or through PropertyList
 * and call loadTasks or a save method. Two tests need a distributed notification center. One
 * starts this test binary again as a peer process, and its TaskStorePeer test edits and saves the
 * shared file.
 */
#include "TasksTestSupport.h"

#include "platform/ApplicationAdditions.h"
#include "platform/DistributedNotificationCenter.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>

#include <limits>
#include <optional>

namespace {

// Short task names shared by the tests; lookups by name are exact, so case matters.
const QString A = QStringLiteral("A");
const QString B = QStringLiteral("B");
const QString C = QStringLiteral("C");

// Turns a task list into its names in list order, so one expectation can compare both the order
// and the contents.
QStringList names(const QList<Task *> &tasks)
{
    QStringList list;
    for (const Task *task : tasks) {
        list.append(task->name());
    }
    return list;
}

// Runs Python's own property-list module, the reader and writer that the
// file format is checked against.
QByteArray runPython(const QString &script, const QStringList &arguments)
{
    // A timeout of 30 seconds, a crash or a nonzero exit fails the current test and returns empty
    // bytes, so the caller's own parsing and assertions fail after it.
    QProcess python;
    // With -c the script itself takes no argv slot of its own, so the extra arguments arrive as
    // sys.argv[1] onward.
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    if (!python.waitForFinished(30000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        ADD_FAILURE() << "python failed: " << python.readAllStandardError().toStdString();
        return {};
    }
    return python.readAllStandardOutput();
}

// Waits, spinning the event loop, until the store announced a change.
bool waitForChange(QSignalSpy &spy)
{
    // Polls at most 100 rounds of 100 ms, about ten seconds, and stops as soon as one signal was
    // caught; a signal already in the spy returns true at once.
    for (int round = 0; round < 100 && spy.isEmpty(); ++round) {
        spy.wait(100);
    }
    return !spy.isEmpty();
}

} // namespace

using TaskStore = TasksTest;

TEST_F(TaskStore, FileLivesInTheSupportFolder)
{
    // The store is a single shared object, and its file sits directly in the application support
    // directory.
    EXPECT_EQ(store().file(), ApplicationAdditions::supportDirectory() + QStringLiteral("/tasks.plist"));
    EXPECT_EQ(&TasksManager::sharedManager(), &store());
}

TEST_F(TaskStore, TasksIsACopyAndTaskWithNameIsExact)
{
    store().setTasks({new Task(QVariantMap{{TaskName, A}}), new Task(QVariantMap{{TaskName, B}})});
    // tasks() hands out a separate list: removing the first entry of the copy must leave both A
    // and B in the store.
    QList<Task *> copy = store().tasks();
    copy.removeFirst();
    EXPECT_EQ(names(store().tasks()), (QStringList{A, B}));

    EXPECT_EQ(store().taskWithName(B), store().tasks().at(1));
    // The lower-case b does not find task B, so lookups are case-sensitive.
    EXPECT_EQ(store().taskWithName(QStringLiteral("b")), nullptr);
    EXPECT_EQ(store().taskWithName(QStringLiteral("missing")), nullptr);
}

TEST_F(TaskStore, ListEditsAreAnnouncedAndReleaseRemovedTasks)
{
    QSignalSpy changed(&store(), &TasksManager::tasksChanged);
    auto *first = new Task(QVariantMap{{TaskName, A}});
    auto *second = new Task(QVariantMap{{TaskName, B}});
    store().insertTask(first);
    // Without an index insertTask appends; index 0 puts B in front, giving B, A.
    store().insertTask(second, 0);
    EXPECT_EQ(names(store().tasks()), (QStringList{B, A}));
    // An inserted task gets the store as its QObject parent.
    EXPECT_EQ(first->parent(), &store());

    QPointer<Task> removed(first);
    store().removeTask(first);
    // One tasksChanged for each of the two inserts and the one removal.
    EXPECT_EQ(changed.count(), 3);
    // A removed task is only deleted once the event loop runs, so code that just removed it may
    // still read it.
    EXPECT_FALSE(removed.isNull()) << "still usable until control is back in the event loop";
    QCoreApplication::processEvents();
    EXPECT_TRUE(removed.isNull());

    // Whoever takes a task over keeps it.
    QPointer<Task> taken(second);
    store().removeTask(second);
    // Clearing the parent before the event loop runs is expected to keep the task alive, so the
    // test then owns it and deletes it itself.
    second->setParent(nullptr);
    QCoreApplication::processEvents();
    ASSERT_FALSE(taken.isNull());
    delete second;
}

TEST_F(TaskStore, SavedFileReadsBackInPythonWithTheRightTypes)
{
    // A UTC time, so the value Python reads back has no zone shift to account for.
    const QDateTime last(QDate(2024, 3, 4), QTime(5, 6, 7), Qt::UTC);
    auto *docs = new Task(QVariantMap{{TaskName, QStringLiteral("Docs")}});
    docs->setPaths({QStringLiteral("/home/me/Documents")});
    docs->setPeriod(2);
    docs->setWeekDays({1, 7});
    docs->setStopTask(true);
    docs->setTotalFiles(12);
    // Sizes at the edges: the largest quint64, 2^63 just past the signed 64-bit range, and a value
    // wider than 32 bits, all of which must come back as exact integers.
    docs->setTotalFilesSize(std::numeric_limits<quint64>::max());
    docs->setFilesBackedUpSize(quint64(1) << 63);
    docs->setFilesToBackupSize(5000000000ull);
    docs->setLastExecution(last);
    auto *photos = new Task(QVariantMap{{TaskName, QStringLiteral("Photos")}});
    store().setTasks({docs, photos});
    // Docs and Photos are saved in that order, and the checks below rely on it.
    store().saveTasks();

    // Python loads the file and prints each task as a JSON object mapping each key to a pair of
    // Python type name and text, recursing into lists and giving dates in ISO form, so both type
    // and value are compared.
    const QString script = QStringLiteral(R"(
import json, plistlib, sys
with open(sys.argv[1], 'rb') as f:
    tasks = plistlib.load(f)
def describe(v):
    if isinstance(v, list):
        return ['list', [describe(i) for i in v]]
    return [type(v).__name__, v.isoformat() if hasattr(v, 'isoformat') else str(v)]
print(json.dumps([{k: describe(v) for k, v in t.items()} for t in tasks]))
)");
    const QJsonArray tasks = QJsonDocument::fromJson(runPython(script, {store().file()})).array();
    ASSERT_EQ(tasks.size(), 2);
    const QJsonObject first = tasks.at(0).toObject();
    const QJsonObject second = tasks.at(1).toObject();
    const auto entry = [](const QString &type, const QString &text) { return QJsonArray{type, text}; };

    // Each key must read back as its natural plist type: a string, integers, a real boolean and a
    // datetime, not text.
    EXPECT_EQ(first.value(TaskName).toArray(), entry(QStringLiteral("str"), QStringLiteral("Docs")));
    EXPECT_EQ(first.value(TaskPeriod).toArray(), entry(QStringLiteral("int"), QStringLiteral("2")));
    EXPECT_EQ(first.value(TaskStopTask).toArray(), entry(QStringLiteral("bool"), QStringLiteral("True")));
    EXPECT_EQ(first.value(TaskTotalFiles).toArray(), entry(QStringLiteral("int"), QStringLiteral("12")));
    EXPECT_EQ(first.value(TaskTotalFilesSize).toArray(),
              entry(QStringLiteral("int"), QStringLiteral("18446744073709551615")));
    EXPECT_EQ(first.value(TaskFilesBackedUpSize).toArray(),
              entry(QStringLiteral("int"), QStringLiteral("9223372036854775808")));
    EXPECT_EQ(first.value(TaskFilesToBackupSize).toArray(), entry(QStringLiteral("int"), QStringLiteral("5000000000")));
    // plistlib reads dates as naive datetimes, so the UTC time appears without an offset.
    EXPECT_EQ(first.value(TaskLastExecution).toArray(),
              entry(QStringLiteral("datetime"), QStringLiteral("2024-03-04T05:06:07")));
    EXPECT_EQ(first.value(TaskWeekDays).toArray(),
              (QJsonArray{QStringLiteral("list"), QJsonArray{entry(QStringLiteral("int"), QStringLiteral("1")),
                                                             entry(QStringLiteral("int"), QStringLiteral("7"))}}));
    // Only the list type of the paths is checked here.
    EXPECT_EQ(first.value(TaskPaths).toArray().at(0).toString(), QStringLiteral("list"));

    // Exactly the keys of each dictionary, nothing added on the way out.
    QStringList written = second.keys();
    // The task with only a name must be written with exactly the keys its dictionary holds; the
    // sorting makes the comparison ignore key order.
    QStringList held = photos->dictionary().keys();
    written.sort();
    held.sort();
    EXPECT_EQ(written, held);
    // For the full task only the key count is compared, which still catches any key added on
    // writing.
    EXPECT_EQ(first.keys().size(), docs->dictionary().size());
}

TEST_F(TaskStore, FilesWrittenByPythonLoad)
{
    // The script writes one full task, with month days, edge sizes, a date and the unknown key
    // TaskCustom, plus a second task with only a name, in the format given as the second argument.
    const QString script = QStringLiteral(R"(
import datetime, plistlib, sys
task = {'TaskName': 'Py', 'TaskPaths': ['/home/py'], 'TaskPeriod': 3, 'TaskMonthDays': [1, 31],
        'TaskStopTask': True, 'TaskTotalFilesSize': 2**64 - 1, 'TaskFilesBackedUpSize': 2**63,
        'TaskLastExecution': datetime.datetime(2024, 3, 4, 5, 6, 7), 'TaskCustom': 'kept'}
fmt = plistlib.FMT_BINARY if sys.argv[2] == 'binary' else plistlib.FMT_XML
with open(sys.argv[1], 'wb') as f:
    plistlib.dump([task, {'TaskName': 'Second'}], f, fmt=fmt)
)");
    // The same data is loaded once as XML and once as binary, so the reader must accept both
    // formats.
    for (const QString &format : {QStringLiteral("xml"), QStringLiteral("binary")}) {
        SCOPED_TRACE(format.toStdString());
        runPython(script, {store().file(), format});
        store().loadTasks();
        ASSERT_EQ(names(store().tasks()), (QStringList{QStringLiteral("Py"), QStringLiteral("Second")}));
        const Task *task = store().tasks().first();
        EXPECT_EQ(task->paths(), QStringList{QStringLiteral("/home/py")});
        // A task carrying TaskMonthDays is expected to load as monthly.
        EXPECT_TRUE(task->isMonthly());
        EXPECT_EQ(task->monthDays(), (QList<int>{1, 31}));
        EXPECT_TRUE(task->stopTask());
        EXPECT_EQ(task->totalFilesSize(), std::numeric_limits<quint64>::max());
        EXPECT_EQ(task->filesBackedUpSize(), quint64(1) << 63);
        // plistlib stores the naive datetime as UTC, so it must load as a UTC QDateTime.
        EXPECT_EQ(task->lastExecution(), QDateTime(QDate(2024, 3, 4), QTime(5, 6, 7), Qt::UTC));
        // Keys the store does not know stay in the task's dictionary.
        EXPECT_EQ(task->dictionary().value(QStringLiteral("TaskCustom")).toString(), QStringLiteral("kept"));
    }
}

// A file that is not a task list is moved aside, never replaced: the user
// finds it again under a numbered name.
TEST_F(TaskStore, BadFilesLoadAsEmptyAndAreKeptAside)
{
    // A valid file, cut in half below to make a truncated one.
    const QByteArray valid = PropertyList::writeXml(QVariantList{QVariantMap{{TaskName, A}}});
    struct Case {
        const char *what;
        std::optional<QByteArray> bytes;
        bool damaged;
    };
    // The first three cases are not damage: no file, an empty file, and an array with no
    // dictionaries all load as empty and leave the file alone. The rest cannot be read as a task
    // list, so the file is renamed to tasks.plist.unreadable and fileKeptAside reports that path.
    const QList<Case> cases{
        {"no file", std::nullopt, false},
        {"empty file", QByteArray(), false},
        {"array without dictionaries", PropertyList::writeXml(QVariantList{QStringLiteral("x"), 3}), false},
        {"plain text", QByteArray("these are not my tasks\n"), true},
        {"cut short", valid.left(valid.size() / 2), true},
        {"dictionary at the root", PropertyList::writeXml(QVariantMap{{TaskName, A}}), true},
        {"broken binary", QByteArray("bplist00\x01\x02\x03garbage", 18), true},
        {"unknown element", QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>TaskName"
                                       "</key><weird/></dict></array></plist>"), true},
    };
    const QString kept = store().file() + QStringLiteral(".unreadable");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are removed each round so no case sees what the previous case left.
        QFile::remove(store().file());
        QFile::remove(kept);
        if (c.bytes) {
            writeFileBytes(*c.bytes);
        }
        // The store holds B before loading, so the empty result shows that a load replaces the
        // list even when the file is missing or bad.
        store().setTasks({new Task(QVariantMap{{TaskName, B}})});
        QSignalSpy keptAside(&store(), &TasksManager::fileKeptAside);
        store().loadTasks();
        EXPECT_TRUE(store().tasks().isEmpty());
        if (c.damaged) {
            EXPECT_FALSE(QFile::exists(store().file()));
            ASSERT_EQ(keptAside.count(), 1);
            EXPECT_EQ(keptAside.first().first().toString(), kept);
            QFile file(kept);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The kept file must hold the original bytes unchanged.
            EXPECT_EQ(file.readAll(), *c.bytes);
        } else {
            EXPECT_TRUE(keptAside.isEmpty());
            EXPECT_EQ(QFile::exists(store().file()), c.bytes.has_value());
            // For the harmless cases the file stays as it was, absent or byte for byte.
            EXPECT_EQ(fileBytes(), c.bytes.value_or(QByteArray())) << "loading never writes";
        }
    }
    QFile::remove(kept);
}

TEST_F(TaskStore, OddEntriesKeepTheirNeighboursAndTheirUnknownKeys)
{
    // The file holds a valid A with period 1, a bare string, and a B whose values have the wrong
    // types plus an unknown key.
    writeTasksFile({QVariantMap{{TaskName, A}, {TaskPeriod, 1}}, QStringLiteral("stray"),
                    QVariantMap{{TaskName, B},
                                {TaskPeriod, QStringLiteral("daily")},
                                {TaskWeekDays, QVariantList{QStringLiteral("Mon")}},
                                {TaskTotalFiles, QStringLiteral("many")},
                                {QStringLiteral("TaskCustom"), QStringLiteral("kept")}}});
    const QByteArray before = fileBytes();
    store().loadTasks();
    ASSERT_EQ(names(store().tasks()), (QStringList{A, B}));
    // Period 1 is expected to read as daily.
    EXPECT_TRUE(store().tasks().at(0)->isDaily());
    const Task *odd = store().tasks().at(1);
    // Values of the wrong type fall back to defaults: manual scheduling, no week days, zero files.
    EXPECT_TRUE(odd->isManually());
    EXPECT_TRUE(odd->weekDays().isEmpty());
    EXPECT_EQ(odd->totalFiles(), 0);
    EXPECT_EQ(fileBytes(), before) << "loading never writes";

    // What is not a task stays where it was, as another program wrote it.
    ASSERT_TRUE(store().saveTasks());
    const QVariantList saved = PropertyList::readFile(store().file()).toList();
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved.at(1).toString(), QStringLiteral("stray"));
    EXPECT_EQ(saved.at(2).toMap().value(QStringLiteral("TaskCustom")).toString(), QStringLiteral("kept"));
}

TEST_F(TaskStore, ReloadMergesAsTheNotificationSays)
{
    struct Case {
        QString notification;
        bool sameObject;
        QStringList paths;
        QString state;
    };
    const QStringList fromFile{QStringLiteral("/file")};
    const QStringList inMemory{QStringLiteral("/memory")};
    // What a reload keeps depends on the notification. With the settings notification the object
    // stays, the settings come from the file and the results from memory. With the results
    // notification it is the reverse. Any other name keeps memory for both. With no notification
    // the task is a new object built from the file.
    const QList<Case> cases{
        {NorviBackupTaskSettingsDidChange, true, fromFile, QStringLiteral("InMemory")},
        {NorviBackupTaskResultsDidChange, true, inMemory, QStringLiteral("FromFile")},
        {QStringLiteral("SomethingElse"), true, inMemory, QStringLiteral("InMemory")},
        {QString(), false, fromFile, QStringLiteral("FromFile")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.notification.isNull() ? std::string("no notification") : c.notification.toStdString());
        writeTasksFile({taskDictionary(A, {QStringLiteral("/a")}, QStringLiteral("Old")),
                        taskDictionary(B, {QStringLiteral("/b")}, QStringLiteral("Old"))});
        store().loadTasks();
        QPointer<Task> a(store().taskWithName(A));
        QPointer<Task> b(store().taskWithName(B));
        a->setPaths(inMemory);
        a->setState(QStringLiteral("InMemory"));

        // Another program removed B, added C and saved A anew.
        writeTasksFile({taskDictionary(C, {QStringLiteral("/c")}, QStringLiteral("New")),
                        taskDictionary(A, fromFile, QStringLiteral("FromFile"))});
        QSignalSpy changed(&store(), &TasksManager::tasksChanged);
        // Whatever the notification, B is gone and C is added, because the list itself always
        // follows the file.
        store().loadTasks(c.notification);
        // Lets the deferred deletion of the dropped B happen, so its QPointer turns null.
        QCoreApplication::processEvents();

        // The whole merge is announced by a single tasksChanged.
        EXPECT_EQ(changed.count(), 1);
        // The order follows the file: C, then A.
        EXPECT_EQ(names(store().tasks()), (QStringList{C, A}));
        EXPECT_TRUE(b.isNull()) << "a task gone from the file is gone";
        const Task *merged = store().taskWithName(A);
        EXPECT_EQ(merged == a.data(), c.sameObject);
        EXPECT_EQ(merged->paths(), c.paths);
        EXPECT_EQ(merged->state(), c.state);
    }
}

TEST_F(TaskStore, DuplicateNamesInTheFileStayTwoTasks)
{
    writeTasksFile({taskDictionary(A, {QStringLiteral("/1")}, {}), taskDictionary(A, {QStringLiteral("/2")}, {})});
    store().loadTasks();
    // Neither a plain load nor a settings merge folds two tasks of the same name into one; each
    // keeps its own paths.
    store().loadTasks(NorviBackupTaskSettingsDidChange);
    const QList<Task *> tasks = store().tasks();
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_NE(tasks.at(0), tasks.at(1));
    EXPECT_EQ(tasks.at(0)->paths(), QStringList{QStringLiteral("/1")});
    EXPECT_EQ(tasks.at(1)->paths(), QStringList{QStringLiteral("/2")});
}

TEST_F(TaskStore, TheSaverReloadsItsOwnSave)
{
    ASSERT_TRUE(DistributedNotificationCenter::defaultCenter().isDistributed())
        << "the tests run on a private session bus (dbus-run-session)";
    auto *task = new Task(QVariantMap{{TaskName, A}});
    store().setTasks({task});
    task->setState(QStringLiteral("Saved"));
    QSignalSpy changed(&store(), &TasksManager::tasksChanged);
    // Saving posts a notification through the distributed center, and the store reloads only when
    // that notification comes back through the event loop.
    store().saveTasksResults();
    EXPECT_TRUE(changed.isEmpty()) << "the reload comes with the notification, later";
    ASSERT_TRUE(waitForChange(changed));
    // The store's own reload keeps the same task object and the state it just saved.
    EXPECT_EQ(store().tasks(), QList<Task *>{task});
    EXPECT_EQ(task->state(), QStringLiteral("Saved"));
}

// A second program on the same session bus saves; this one merges.
TEST_F(TaskStore, SaveInAnotherProgramReachesThisStore)
{
    ASSERT_TRUE(DistributedNotificationCenter::defaultCenter().isDistributed())
        << "the tests run on a private session bus (dbus-run-session)";
    struct Case {
        QString mode;
        QStringList paths;
        QString state;
    };
    // In settings mode the peer's paths win and this program's state stays; in results mode this
    // program's paths stay and the peer's state wins.
    const QList<Case> cases{
        {QStringLiteral("settings"), {QStringLiteral("/from-peer")}, QStringLiteral("ParentMemory")},
        {QStringLiteral("results"), {QStringLiteral("/parent")}, QStringLiteral("PeerState")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        writeTasksFile({taskDictionary(A, {QStringLiteral("/a")}, QStringLiteral("Old")),
                        taskDictionary(B, {QStringLiteral("/b")}, QStringLiteral("Old"))});
        store().loadTasks();
        QPointer<Task> a(store().taskWithName(A));
        QPointer<Task> b(store().taskWithName(B));
        a->setPaths({QStringLiteral("/parent")});
        a->setState(QStringLiteral("ParentMemory"));

        QSignalSpy changed(&store(), &TasksManager::tasksChanged);
        QProcess peer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The peer gets the mode and this process's data folder, so its store reads and writes the
        // same tasks.plist.
        environment.insert(QStringLiteral("NORVI_TASKS_PEER_MODE"), c.mode);
        environment.insert(QStringLiteral("NORVI_TASKS_PEER_DATA"), qEnvironmentVariable("XDG_DATA_HOME"));
        peer.setProcessEnvironment(environment);
        peer.setProcessChannelMode(QProcess::MergedChannels);
        // Only the peer test runs in the child process; in this process it skips.
        peer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TaskStorePeer.*")});
        ASSERT_TRUE(peer.waitForFinished(60000));
        const QByteArray output = peer.readAll();
        ASSERT_EQ(peer.exitCode(), 0) << output.toStdString();
        // A skipped peer also exits with 0, so the output must show that the peer test actually
        // passed.
        ASSERT_TRUE(output.contains("[       OK ] TaskStorePeer")) << output.toStdString();

        // The peer's save reaches this store only as a notification, which shows up as
        // tasksChanged here.
        ASSERT_TRUE(waitForChange(changed));
        // Runs the deferred deletion of B, which the peer removed.
        QCoreApplication::processEvents();
        EXPECT_EQ(names(store().tasks()), (QStringList{A, C}));
        EXPECT_EQ(store().taskWithName(A), a.data()) << "the task object survives the merge";
        EXPECT_TRUE(b.isNull());
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(a->paths(), c.paths);
        EXPECT_EQ(a->state(), c.state);
    }
}

// The other program of the test above: this test program started again with
// NORVI_TASKS_PEER_MODE set. It edits the shared file through its own store.
TEST(TaskStorePeer, EditsAndSaves)
{
    const QString mode = qEnvironmentVariable("NORVI_TASKS_PEER_MODE");
    // Without the mode variable this test is only the target of the filter above, and it skips.
    if (mode.isEmpty()) {
        GTEST_SKIP() << "runs only as the second program of SaveInAnotherProgramReachesThisStore";
    }
    // Share the first program's support folder before the store first reads it.
    qputenv("XDG_DATA_HOME", qgetenv("NORVI_TASKS_PEER_DATA"));
    // The fresh process's store is expected to start from the file the first program wrote, so it
    // lists A and B.
    TasksManager &store = TasksManager::sharedManager();
    ASSERT_EQ(names(store.tasks()), (QStringList{A, B}));
    Task *a = store.taskWithName(A);
    a->setPaths({QStringLiteral("/from-peer")});
    a->setState(QStringLiteral("PeerState"));
    store.removeTask(store.taskWithName(B));
    store.insertTask(new Task(QVariantMap{{TaskName, C}}));

    QSignalSpy changed(&store, &TasksManager::tasksChanged);
    if (mode == QStringLiteral("settings")) {
        store.saveTasksSettings();
    } else {
        store.saveTasksResults();
    }
    // The poster merges its own save as well.
    ASSERT_TRUE(waitForChange(changed));
    EXPECT_EQ(store.taskWithName(A), a);
    EXPECT_EQ(names(store.tasks()), (QStringList{A, C}));
}

// Another program saved the file after this one loaded it (here: written
// directly). A save merges per task and per key: this program's changes go
// in, the other program's stay.
TEST_F(TaskStore, SavesMergeThisProgramsChangesIntoTheFile)
{
    writeTasksFile({taskDictionary(A, {QStringLiteral("/a")}, QStringLiteral("Old")),
                    taskDictionary(B, {QStringLiteral("/b")}, QStringLiteral("Old")),
                    taskDictionary(C, {QStringLiteral("/c")}, QStringLiteral("Old"))});
    store().loadTasks();
    // Here: a setting of A, the results of B, C removed, D added after A.
    store().taskWithName(A)->setPaths({QStringLiteral("/a-here")});
    store().taskWithName(B)->setState(QStringLiteral("Here"));
    store().removeTask(store().taskWithName(C));
    // D goes in at index 1, right after A.
    store().insertTask(new Task(QVariantMap{{TaskName, QStringLiteral("D")}}), 1);

    // Elsewhere, meanwhile: the results of A, a setting of B, E added.
    writeTasksFile({taskDictionary(A, {QStringLiteral("/a")}, QStringLiteral("Elsewhere")),
                    taskDictionary(B, {QStringLiteral("/b-elsewhere")}, QStringLiteral("Old")),
                    taskDictionary(C, {QStringLiteral("/c")}, QStringLiteral("Old")),
                    taskDictionary(QStringLiteral("E"), {QStringLiteral("/e")}, {})});
    // Nothing was reloaded since the file changed on disk, so this save has to merge with the
    // newer file.
    ASSERT_TRUE(store().saveTasks());

    QStringList written;
    QHash<QString, QVariantMap> byName;
    for (const QVariant &entry : PropertyList::readFile(store().file()).toList()) {
        written.append(entry.toMap().value(TaskName).toString());
        byName.insert(written.last(), entry.toMap());
    }
    // Expected order: C stays removed, D keeps its place after A, and E, added elsewhere, goes at
    // the end.
    EXPECT_EQ(written, (QStringList{A, QStringLiteral("D"), B, QStringLiteral("E")}));
    // For A, the paths changed here win and the state changed elsewhere stays. For B it is the
    // reverse.
    EXPECT_EQ(byName[A].value(TaskPaths).toStringList(), QStringList{QStringLiteral("/a-here")});
    EXPECT_EQ(byName[A].value(TaskState).toString(), QStringLiteral("Elsewhere"));
    EXPECT_EQ(byName[B].value(TaskPaths).toStringList(), QStringList{QStringLiteral("/b-elsewhere")});
    EXPECT_EQ(byName[B].value(TaskState).toString(), QStringLiteral("Here"));

    // A second save with nothing new changes nothing the other program
    // writes next.
    writeTasksFile({taskDictionary(A, {QStringLiteral("/a-later")}, QStringLiteral("Later")),
                    taskDictionary(B, {QStringLiteral("/b-elsewhere")}, QStringLiteral("Later"))});
    const QByteArray before = fileBytes();
    ASSERT_TRUE(store().saveTasks());
    const QVariantList again = PropertyList::readFile(store().file()).toList();
    // A save with nothing new here must not bring back tasks the file dropped, nor overwrite their
    // values.
    ASSERT_EQ(again.size(), 2) << "a task removed elsewhere stays removed: " << fileBytes().toStdString();
    // The contents are compared after parsing, so a rewrite in another byte layout still passes.
    EXPECT_EQ(PropertyList::read(before), PropertyList::read(fileBytes()));
}

TEST_F(TaskStore, AWriteThatCannotBeMadeLeavesTheFileAsItWas)
{
    writeTasksFile({taskDictionary(A, {QStringLiteral("/a")}, QStringLiteral("Old"))});
    store().loadTasks();
    const QByteArray before = fileBytes();
    Task *task = store().taskWithName(A);
    task->setState(QStringLiteral("New"));
    // dictionary() can be edited in place. A QPoint has no property-list form, so the save must
    // fail.
    task->dictionary().insert(QStringLiteral("TaskOdd"), QVariant::fromValue(QPoint(1, 2)));
    EXPECT_FALSE(store().saveTasks());
    // A failed save leaves the file byte for byte as it was and keeps nothing aside.
    EXPECT_EQ(fileBytes(), before);
    EXPECT_FALSE(QFile::exists(store().file() + QStringLiteral(".unreadable")));
}

// The file was damaged after this program loaded it: it is kept aside, and
// this program's list, the best copy left, is written in full.
TEST_F(TaskStore, ADamagedFileIsKeptAsideBeforeASaveWritesOverIt)
{
    writeTasksFile({taskDictionary(A, {QStringLiteral("/a")}, {}), taskDictionary(B, {QStringLiteral("/b")}, {})});
    store().loadTasks();
    // Truncated XML written after the load, standing in for damage by another program.
    const QByteArray damaged = "<plist><array><dict><key>TaskName";
    writeFileBytes(damaged);
    QSignalSpy keptAside(&store(), &TasksManager::fileKeptAside);
    store().taskWithName(B)->setState(QStringLiteral("Saved"));
    // The save must succeed even though the file on disk cannot be read.
    ASSERT_TRUE(store().saveTasks());

    const QString kept = store().file() + QStringLiteral(".unreadable");
    ASSERT_EQ(keptAside.count(), 1);
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
    // The full list is written, with B's new state at index 1.
    const QVariantList written = PropertyList::readFile(store().file()).toList();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written.at(1).toMap().value(TaskState).toString(), QStringLiteral("Saved"));
    QFile::remove(kept);
}
