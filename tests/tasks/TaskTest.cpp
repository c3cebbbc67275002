/*
 * Tests the Task record as a map of keyed values behind typed getters and setters. The tests cover
 * which getters write their defaults back and which leave the map alone, how setters type, store
 * or remove values, and how values of the wrong type read. They also cover which signals a change
 * emits, how settings and results are imported separately, and how names are validated. Each test
 * builds Tasks from QVariantMaps and inspects dictionary() directly, with the fixture's shared
 * store supplying the names of other tasks.
 */
#include "TasksTestSupport.h"

#include "tasks/Task.h"

#include <QSignalSpy>

#include <functional>
#include <memory>

namespace {

// One settings key: read calls its getter, expected is the default it must return, and storedType
// is the metatype that default must be stored with.
struct StoredDefault {
    QString key;
    std::function<QVariant(const Task &)> read;
    QVariant expected;
    QMetaType::Type storedType;
};

} // namespace

using TaskRecord = TasksTest;

// Each getter, on a record lacking its key, must return its default and write it into the map with
// the expected type; for example, period reads 4 and leaves an Int 4 under TaskPeriod.
TEST_F(TaskRecord, SettingsGettersStoreTheirDefaultsInAFreshRecord)
{
    const QList<StoredDefault> cases{
        {TaskPeriod, [](const Task &t) { return t.period(); }, 4, QMetaType::Int},
        {TaskNumberOfVersions, [](const Task &t) { return t.numberOfVersions(); }, 2, QMetaType::Int},
        {TaskNumberOfDays, [](const Task &t) { return t.numberOfDays(); }, 30, QMetaType::Int},
        {TaskExcludeFileExtensions, [](const Task &t) { return t.excludeFileExtensions(); }, false, QMetaType::Bool},
        {TaskActivateVersioning, [](const Task &t) { return t.activateVersioning(); }, false, QMetaType::Bool},
        {TaskShutdownComputer, [](const Task &t) { return t.shutdownComputer(); }, false, QMetaType::Bool},
        {TaskLaunchTaskAtStart, [](const Task &t) { return t.launchTaskAtStart(); }, false, QMetaType::Bool},
        {TaskStopTask, [](const Task &t) { return t.stopTask(); }, false, QMetaType::Bool},
        {TaskSyncTaskAfterBackup, [](const Task &t) { return t.syncTaskAfterBackup(); }, false, QMetaType::Bool},
    };
    for (const StoredDefault &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        Task task;
        // Scheduling on construction reads some of them already.
        task.dictionary().remove(c.key);
        // Reading first, then checking the map, shows that the getter itself wrote the key back.
        EXPECT_EQ(c.read(task), c.expected);
        ASSERT_TRUE(task.dictionary().contains(c.key));
        EXPECT_EQ(task.dictionary().value(c.key).typeId(), c.storedType);
        EXPECT_EQ(task.dictionary().value(c.key), c.expected);
    }

    // The default period 4 makes a brand-new task manual.
    Task fresh;
    EXPECT_TRUE(fresh.isManually());
}

// Result and identity getters return empty values for missing keys but, unlike the settings
// getters, leave the map untouched, checked key by key below.
TEST_F(TaskRecord, ResultGettersReadMissingKeysWithoutStoringThem)
{
    Task task;
    EXPECT_EQ(task.name(), QString());
    EXPECT_TRUE(task.paths().isEmpty());
    EXPECT_TRUE(task.weekDays().isEmpty());
    EXPECT_TRUE(task.monthDays().isEmpty());
    EXPECT_FALSE(task.lastExecution().isValid());
    EXPECT_EQ(task.totalFiles(), 0);
    EXPECT_EQ(task.totalFilesSize(), 0u);
    EXPECT_EQ(task.filesMissing(), 0);
    EXPECT_EQ(task.state(), QString());
    EXPECT_FALSE(task.nextBackup().isValid());
    for (const QString &key : {TaskName, TaskPaths, TaskWeekDays, TaskMonthDays, TaskLastExecution, TaskTotalFiles,
                               TaskTotalFilesSize, TaskFilesMissing, TaskState, TaskNextBackup}) {
        EXPECT_FALSE(task.dictionary().contains(key)) << key.toStdString();
    }
}

// executionHour and stopTaskAtTime default to the current time, and the first read fixes that time
// in the record.
TEST_F(TaskRecord, TimeOfDayGettersStoreTheCurrentTimeOnce)
{
    const QDateTime first = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
    Clock::setNow(first);
    Task task;
    EXPECT_EQ(task.executionHour(), first);
    EXPECT_EQ(task.stopTaskAtTime(), first);
    // An hour later a freshly computed default would read 08:08:09; the stored 07:08:09 must come
    // back.
    Clock::advance(3600);
    EXPECT_EQ(task.executionHour(), first) << "the second read must find the stored date";
    EXPECT_EQ(task.stopTaskAtTime(), first);
    EXPECT_EQ(task.dictionary().value(TaskExecutionHour).toDateTime(), first);
}

TEST_F(TaskRecord, SettersStoreTypedValuesAndNoneRemovesTheKey)
{
    Task task;
    task.setName(QStringLiteral("Docs"));
    task.setPeriod(2);
    task.setWeekDays({1, 4});
    task.setStopTask(true);
    // The largest quint64 must survive as ULongLong without narrowing.
    task.setTotalFilesSize(std::numeric_limits<quint64>::max());
    // A negative count is kept as given.
    task.setFilesError(-3);
    const QDateTime when(QDate(2023, 12, 31), QTime(23, 59, 59), Qt::UTC);
    // A local time goes in; the stored value is UTC and still equals the original instant.
    task.setLastExecution(when.toLocalTime());

    const QVariantMap &d = task.dictionary();
    EXPECT_EQ(d.value(TaskName).typeId(), QMetaType::QString);
    EXPECT_EQ(d.value(TaskPeriod).typeId(), QMetaType::Int);
    EXPECT_EQ(d.value(TaskStopTask).typeId(), QMetaType::Bool);
    EXPECT_EQ(d.value(TaskTotalFilesSize).typeId(), QMetaType::ULongLong);
    EXPECT_EQ(d.value(TaskLastExecution).toDateTime().timeSpec(), Qt::UTC);
    EXPECT_EQ(task.weekDays(), (QList<int>{1, 4}));
    EXPECT_EQ(task.totalFilesSize(), std::numeric_limits<quint64>::max());
    EXPECT_EQ(task.filesError(), -3);
    EXPECT_EQ(task.lastExecution(), when);
    EXPECT_TRUE(task.stopTask());

    // An empty string or an invalid date removes the key instead of storing an empty value.
    task.setName(QString());
    task.setLastExecution(QDateTime());
    task.setState(QString());
    EXPECT_FALSE(d.contains(TaskName));
    EXPECT_FALSE(d.contains(TaskLastExecution));
    EXPECT_FALSE(d.contains(TaskState));
}

// Each stored value has a type its getter rejects, so each reads as if missing: period "2" gives
// the default 4, hence manual, and a string execution hour gives now.
TEST_F(TaskRecord, ValuesOfTheWrongTypeReadAsMissing)
{
    const QDateTime now(QDate(2024, 2, 3), QTime(4, 5, 6), Qt::UTC);
    Clock::setNow(now);
    Task task(QVariantMap{{TaskName, 42},
                          {TaskPeriod, QStringLiteral("2")},
                          {TaskWeekDays, QStringList{QStringLiteral("1"), QStringLiteral("2")}},
                          {TaskMonthDays, QVariantList{QStringLiteral("x"), 15, 2.0}},
                          {TaskPaths, QVariantList{QStringLiteral("/a"), 3}},
                          {TaskTotalFilesSize, QStringLiteral("big")},
                          {TaskFilesToBackupSize, qint64(-1)},
                          {TaskTotalFiles, qint64(1) << 40},
                          {TaskStopTask, QStringLiteral("yes")},
                          {TaskExecutionHour, QStringLiteral("09:00")},
                          {TaskLastExecution, 12}});
    EXPECT_EQ(task.name(), QString());
    EXPECT_EQ(task.period(), 4);
    EXPECT_TRUE(task.isManually());
    EXPECT_TRUE(task.weekDays().isEmpty());
    // Lists are filtered element by element: in month days "x" is dropped while 15 and 2.0 are
    // kept as 15 and 2, and in paths the number 3 is dropped.
    EXPECT_EQ(task.monthDays(), (QList<int>{15, 2}));
    EXPECT_EQ(task.paths(), QStringList{QStringLiteral("/a")});
    // A string size reads 0, a negative qint64 reads 0 as an unsigned size, and 2^40 is too large
    // for an int count, so it reads 0 too.
    EXPECT_EQ(task.totalFilesSize(), 0u);
    EXPECT_EQ(task.filesToBackupSize(), 0u);
    EXPECT_EQ(task.totalFiles(), 0);
    EXPECT_FALSE(task.stopTask());
    EXPECT_EQ(task.executionHour(), now);
    EXPECT_FALSE(task.lastExecution().isValid());
}

// Only periods 1 to 4 set a flag, one each; 5 and 0 set none.
TEST_F(TaskRecord, DerivedFlagsFollowThePeriod)
{
    struct Case {
        int period;
        bool daily, weekly, monthly, manually;
    };
    const QList<Case> cases{{1, true, false, false, false},  {2, false, true, false, false},
                            {3, false, false, true, false},  {4, false, false, false, true},
                            {5, false, false, false, false}, {0, false, false, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.period);
        Task task;
        task.setPeriod(c.period);
        EXPECT_EQ(task.isDaily(), c.daily);
        EXPECT_EQ(task.isWeekly(), c.weekly);
        EXPECT_EQ(task.isMonthly(), c.monthly);
        EXPECT_EQ(task.isManually(), c.manually);
    }
}

// Each property signal fires only when its own value changes, while dictionaryChanged fires once
// for each setter call or import that changed anything.
TEST_F(TaskRecord, AChangeAnnouncesOnlyThePropertiesThatChanged)
{
    Task source;
    source.setPeriod(1);
    Task task;
    QSignalSpy period(&task, &Task::periodChanged);
    QSignalSpy daily(&task, &Task::isDailyChanged);
    QSignalSpy name(&task, &Task::nameChanged);
    QSignalSpy state(&task, &Task::stateChanged);
    QSignalSpy files(&task, &Task::filesBackedUpChanged);
    QSignalSpy dictionary(&task, &Task::dictionaryChanged);

    task.setName(QStringLiteral("A"));
    EXPECT_EQ(name.count(), 1);
    EXPECT_EQ(period.count(), 0);
    EXPECT_EQ(daily.count(), 0);
    EXPECT_EQ(dictionary.count(), 1);

    task.setName(QStringLiteral("A"));
    EXPECT_EQ(name.count(), 1) << "the same value is no change";
    EXPECT_EQ(dictionary.count(), 1);

    // The source has no name: the import removes it, and brings the period.
    task.importSettingsFromTask(&source);
    EXPECT_EQ(name.count(), 2);
    EXPECT_EQ(period.count(), 1);
    EXPECT_EQ(daily.count(), 1);
    EXPECT_TRUE(task.isDaily());
    EXPECT_EQ(dictionary.count(), 2) << "one import, one change";

    // Neither has results: nothing changes.
    task.importResultsFromTask(&source);
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(dictionary.count(), 2);

    // Two changing setters raise the dictionary count from 2 to 4 and leave name and period alone.
    task.setFilesBackedUp(3);
    task.setState(QStringLiteral("OK"));
    EXPECT_EQ(files.count(), 1);
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(name.count(), 2);
    EXPECT_EQ(period.count(), 1);
    EXPECT_EQ(dictionary.count(), 4);
}

// Results are copied key for key, absences included: the stored error disappears because the
// running task has none.
TEST_F(TaskRecord, ImportResultsCopiesOnlyTheResultKeys)
{
    Task running(QVariantMap{{TaskName, QStringLiteral("Docs")},
                             {TaskPaths, QStringList{QStringLiteral("/elsewhere")}},
                             {TaskState, QStringLiteral("OK")},
                             {TaskFilesBackedUp, 5},
                             {TaskFilesBackedUpSize, quint64(1) << 63},
                             {TaskFilesAnalysed, 9},
                             {TaskFilesMissing, 2}});
    Task stored(QVariantMap{{TaskName, QStringLiteral("Docs")},
                            {TaskPaths, QStringList{QStringLiteral("/home")}},
                            {TaskError, QStringLiteral("Connection failed")},
                            {TaskFilesAnalysed, 1}});
    stored.importResultsFromTask(&running);

    EXPECT_EQ(stored.state(), QStringLiteral("OK"));
    EXPECT_EQ(stored.filesBackedUp(), 5);
    EXPECT_EQ(stored.filesBackedUpSize(), quint64(1) << 63);
    EXPECT_FALSE(stored.dictionary().contains(TaskError)) << "a result the source lacks is removed";
    // The analysis and missing-file counters are not copied: filesAnalysed stays 1, and
    // filesMissing stays absent although the source has 2.
    EXPECT_EQ(stored.filesAnalysed(), 1) << "analysis counters are not results";
    EXPECT_FALSE(stored.dictionary().contains(TaskFilesMissing));
    // Settings such as paths stay as stored.
    EXPECT_EQ(stored.paths(), QStringList{QStringLiteral("/home")});
}

// This is the mirror of the results import: every setting is taken from the edited task, absences
// included, while state and totals keep the stored values.
TEST_F(TaskRecord, ImportSettingsKeepsTheResults)
{
    Task edited(QVariantMap{{TaskName, QStringLiteral("Renamed")},
                            {TaskPaths, QStringList{QStringLiteral("/new")}},
                            {TaskPeriod, 1},
                            {TaskState, QStringLiteral("Error")}});
    Task stored(QVariantMap{{TaskName, QStringLiteral("Docs")},
                            {TaskNumberOfDays, 12},
                            {TaskState, QStringLiteral("OK")},
                            {TaskTotalFiles, 100}});
    stored.importSettingsFromTask(&edited);

    EXPECT_EQ(stored.name(), QStringLiteral("Renamed"));
    EXPECT_EQ(stored.paths(), QStringList{QStringLiteral("/new")});
    EXPECT_TRUE(stored.isDaily());
    EXPECT_FALSE(stored.dictionary().contains(TaskNumberOfDays)) << "a setting the source lacks is removed";
    EXPECT_EQ(stored.state(), QStringLiteral("OK"));
    EXPECT_EQ(stored.totalFiles(), 100);
}

// validateName accepts every proposal and rewrites it in place. The rows show blanks trimmed and
// inner blanks turned into underscores, and another task's name replaced by Backup_N. They also
// show the task's own current name kept and a proposal differing only in case accepted.
TEST_F(TaskRecord, NameValidationMakesEveryNameAcceptable)
{
    struct Case {
        QStringList storedNames;
        QString currentName;
        QString proposal;
        QString expected;
    };
    const QString docs = QStringLiteral("Docs");
    // Generated numbers in these rows equal the count of stored tasks plus one: with Docs and
    // Backup_2 stored the name is Backup_3, although Backup_1 is free.
    const QList<Case> cases{
        {{}, {}, {}, QStringLiteral("Backup_1")},
        {{QStringLiteral("Backup_1")}, {}, {}, QStringLiteral("Backup_2")},
        {{QStringLiteral("Backup_1"), QStringLiteral("Backup_2")}, {}, {}, QStringLiteral("Backup_3")},
        {{}, {}, QStringLiteral("  My documents "), QStringLiteral("My_documents")},
        {{}, {}, QStringLiteral("\tTabbed name\t"), QStringLiteral("Tabbed_name")},
        {{docs}, {}, docs, QStringLiteral("Backup_2")},
        {{docs, QStringLiteral("Backup_2")}, {}, docs, QStringLiteral("Backup_3")},
        {{docs}, docs, docs, docs},
        {{docs}, {}, QStringLiteral("docs"), QStringLiteral("docs")},
        // Blanks alone would otherwise leave the task without a name.
        {{}, {}, QStringLiteral("  \t "), QStringLiteral("Backup_1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.proposal.toStdString() + " among " + c.storedNames.join(QLatin1Char(',')).toStdString());
        QList<Task *> tasks;
        for (const QString &name : c.storedNames) {
            tasks.append(new Task(QVariantMap{{TaskName, name}}));
        }
        store().setTasks(tasks);
        // An empty current name builds a task with no name key at all.
        Task task(c.currentName.isEmpty() ? QVariantMap() : QVariantMap{{TaskName, c.currentName}});
        QString name = c.proposal;
        EXPECT_TRUE(task.validateName(name));
        EXPECT_EQ(name, c.expected);
    }
}

// withName applies the same validation: an empty proposal gives Backup_1, then Backup_2 once the
// first is in the store, and a space becomes an underscore.
TEST_F(TaskRecord, WithNameGivesANewTaskAValidName)
{
    std::unique_ptr<Task> first(Task::withName());
    EXPECT_EQ(first->name(), QStringLiteral("Backup_1"));
    // Released, so the store alone holds the first task while the second name is drawn.
    store().insertTask(first.release());
    std::unique_ptr<Task> second(Task::withName());
    EXPECT_EQ(second->name(), QStringLiteral("Backup_2"));
    std::unique_ptr<Task> named(Task::withName(QStringLiteral("Photos 2024")));
    EXPECT_EQ(named->name(), QStringLiteral("Photos_2024"));
}

// The description must show keys and values, here TaskName with Docs and the count 7 stored under
// TaskFilesDeleted.
TEST_F(TaskRecord, DescriptionShowsTheDictionary)
{
    Task task(QVariantMap{{TaskName, QStringLiteral("Docs")}, {TaskFilesDeleted, 7}});
    const QString text = task.description();
    EXPECT_TRUE(text.contains(QStringLiteral("TaskName"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Docs"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("7"))) << text.toStdString();
}
