/*
 * Keeps a backup task's settings and last-run results in one property-list dictionary. Typed
 * getters cope with values of the wrong type, and setters announce changes. Every setter goes
 * through setValueForKey, which emits the key's NOTIFY signal and then dictionaryChanged when the
 * value really changed and signals are not blocked. Imports copy a fixed key list from another
 * task, recompute the next run with signals blocked, then announce every differing key in one
 * pass. Some const getters write a default into the dictionary when the value is missing or
 * malformed, so m_dictionary is changed from const methods.
 */
#include "Task.h"

#include "TasksManager.h"
#include "platform/StringAdditionsNaming.h"
#include "platform/Clock.h"
#include "platform/Localization.h"

#include <QDebug>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSet>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Keys copied by importResultsFromTask. The analysis counters stay with the
// running copy, and the next run is recomputed rather than copied.
const QList<QString> &resultsKeys()
{
    // Built once on the first call. TaskFilesMissing and TaskFilesAnalysedSize are absent too, so
    // an import leaves them as they are in this task.
    static const QList<QString> keys{TaskLastExecution,
                                     TaskTimeExecution,
                                     TaskTotalFiles,
                                     TaskTotalFilesSize,
                                     TaskFilesToBackup,
                                     TaskFilesToBackupSize,
                                     TaskFilesBackedUp,
                                     TaskFilesBackedUpSize,
                                     TaskFilesError,
                                     TaskFilesErrorSize,
                                     TaskTotalFilesToDelete,
                                     TaskFilesDeleted,
                                     TaskState,
                                     TaskError};
    return keys;
}

// Any number of a property list (integer, real or boolean) as a whole number;
// nothing for every other type, so that a hand-edited file with a text where a
// number belongs reads as a missing value.
std::optional<qint64> wholeNumber(const QVariant &value)
{
    // Only the stored type decides: a QString "12" gives nothing, although QVariant::toLongLong
    // would convert it. A Bool true gives 1.
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const quint64 number = value.toULongLong();
        // Unsigned values above the signed range are refused rather than wrapped, so
        // 18446744073709551615 gives nothing instead of -1.
        if (number > quint64(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return qint64(number);
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double number = value.toDouble();
        // 2^63 is exact in a double; anything from there on does not fit.
        if (!std::isfinite(number) || std::abs(number) >= 9223372036854775808.0) {
            return std::nullopt;
        }
        // The conversion truncates toward zero: 3.9 gives 3, and -2.5 gives -2. NaN and infinities
        // were refused above.
        return qint64(number);
    }
    default:
        return std::nullopt;
    }
}

std::optional<int> intNumber(const QVariant &value)
{
    const std::optional<qint64> number = wholeNumber(value);
    // Narrows to int, so 3000000000 gives nothing, and intForKey then reads it as 0.
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return int(*number);
}

bool isList(const QVariant &value)
{
    // Both list types pass, because a QStringList also converts through toList into string items.
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

} // namespace

// Keys copied by importSettingsFromTask, in the order they are copied.
const QList<QString> &Task::settingsKeys()
{
    // The other task's values are all copied before anything is announced, so this order decides
    // no signal order.
    static const QList<QString> keys{TaskName,
                                     TaskPaths,
                                     TaskExcludeFileExtensions,
                                     TaskFileExtensionsExcluded,
                                     TaskExecutionHour,
                                     TaskPeriod,
                                     TaskWeekDays,
                                     TaskMonthDays,
                                     TaskActivateVersioning,
                                     TaskNumberOfVersions,
                                     TaskShutdownComputer,
                                     TaskLaunchTaskAtStart,
                                     TaskStopTask,
                                     TaskStopTaskAtTime,
                                     TaskSyncTaskAfterBackup,
                                     TaskNumberOfDays};
    return keys;
}

Task::Task(const QVariantMap &dictionary, QObject *parent) : QObject(parent), m_dictionary(dictionary)
{
    // The dictionary is taken as given and unchecked: the typed getters deal with wrong types when
    // they read.
    computeNextBackup();
}

Task::~Task() = default;

Task *Task::withName(const QString &name)
{
    // Created without a parent, so the caller owns it. Its own name is still empty, so
    // validateName always runs the clash check against the manager's tasks.
    auto *task = new Task;
    QString validName = name;
    task->validateName(validName);
    task->setName(validName);
    return task;
}

// Always returns true, and the result comes back through name. Only spaces and tabs are trimmed,
// then inner spaces become underscores. For example, "  My Task " becomes "My_Task"; if a task
// already has that name, the result is "Backup_2" (or "Backup_3" if that is taken too), since
// counter is raised before its first try. A blank name becomes Backup_1, which is checked the same
// way. A proposal equal to this task's own name skips the check.
bool Task::validateName(QString &name) const
{
    const QString backup = localized("Backup");
    QString proposal = name;
    qsizetype begin = 0;
    qsizetype end = proposal.size();
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && isBlank(proposal.at(begin))) {
        ++begin;
    }
    while (end > begin && isBlank(proposal.at(end - 1))) {
        --end;
    }
    proposal = proposal.mid(begin, end - begin);
    // Checked after trimming too: a name of blanks alone would leave the task nameless.
    if (proposal.isEmpty()) {
        proposal = QStringLiteral("%1_1").arg(backup);
    }
    proposal.replace(QLatin1Char(' '), QLatin1Char('_'));

    if (proposal != this->name()) {
        QStringList names;
        for (const Task *task : TasksManager::sharedManager().tasks()) {
            names.append(task->name());
        }
        // A clash is not suffixed: the proposal becomes the next free Backup_n.
        int counter = 1;
        while (names.contains(proposal)) {
            ++counter;
            proposal = QStringLiteral("%1_%2").arg(backup).arg(counter);
        }
    }
    name = proposal;
    return true;
}

// An empty result means the name is acceptable. The checks run in this order and only the first
// problem found is reported.
QString Task::nameProblem(const QString &name)
{
    if (name == QStringLiteral(".") || name == QStringLiteral("..")) {
        return localized("\"%1\" names a folder of its own on the storage and cannot be a task's name.").arg(name);
    }
    if (name.contains(QLatin1Char('/'))) {
        return localized("A task's name cannot hold \"/\": it would put the task inside another task's folder.");
    }
    const bool hasControl = std::any_of(name.cbegin(), name.cend(), [](QChar c) {
        // Counts C0 controls, DEL, and anything Unicode classes as a control character.
        return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control;
    });
    if (hasControl) {
        return localized("A task's name cannot hold control characters such as a new line.");
    }
    // The limit is in bytes of the storage's name encoding, not in characters, so a name with many
    // non-ASCII characters can fail below the character count.
    if (!StringAdditions::fitsStorageNameLimit(name)) {
        return localized("The name is too long: the storage takes folder names of up to %1 bytes.")
            .arg(StringAdditions::StorageNameLimit);
    }
    return QString();
}

QString Task::runRefusal() const
{
    // An empty result means the task may run. Otherwise the nameProblem text is embedded in a
    // sentence that names the task.
    const QString problem = nameProblem(name());
    if (problem.isEmpty()) {
        return QString();
    }
    return localized("The task \"%1\" cannot run: %2 Rename it with: norvi task rename OLD NEW (its files "
                     "stored so far stay under the old name).")
        .arg(name(), problem);
}

void Task::importSettingsFromTask(const Task *other)
{
    importKeysFromTask(other, settingsKeys());
}

void Task::importResultsFromTask(const Task *other)
{
    importKeysFromTask(other, resultsKeys());
}

void Task::importKeysFromTask(const Task *other, const QList<QString> &keys)
{
    // A null source task is ignored, so nothing changes and nothing is announced.
    if (!other) {
        return;
    }
    // Snapshot taken so that announceChangesSince can compare the whole dictionary afterwards,
    // including whatever computeNextBackup writes.
    const QVariantMap before = m_dictionary;
    for (const QString &key : keys) {
        const auto found = other->m_dictionary.constFind(key);
        if (found != other->m_dictionary.cend()) {
            m_dictionary.insert(key, found.value());
        } else {
            // A key the other task lacks is removed here, so each listed key ends up mirroring the
            // other task.
            m_dictionary.remove(key);
        }
    }
    // Announced as one change with the new next run.
    {
        // QSignalBlocker restores the earlier blocked state when it leaves scope. If signals were
        // already blocked, announceChangesSince also stays silent.
        const QSignalBlocker quiet(this);
        computeNextBackup();
    }
    announceChangesSince(before);
}

QString Task::description() const
{
    QString text;
    // The QDebug temporary writes into text and flushes when it is destroyed at the end of this
    // statement, before text is returned.
    QDebug(&text).nospace().noquote() << m_dictionary;
    return text;
}

void Task::announceChangesSince(const QVariantMap &before)
{
    if (signalsBlocked()) {
        return;
    }
    // The union of both key sets catches removed keys as well as added ones. For example, before
    // {A:1} and now {A:1, B:2} announce only B.
    QSet<QString> keys(before.keyBegin(), before.keyEnd());
    keys.unite(QSet<QString>(m_dictionary.keyBegin(), m_dictionary.keyEnd()));
    bool changed = false;
    for (const QString &key : std::as_const(keys)) {
        if (before.value(key) == m_dictionary.value(key)) {
            continue;
        }
        changed = true;
        announceChangeOfKey(key);
    }
    if (changed) {
        // Emitted once after all per-key signals, however many keys differed.
        Q_EMIT dictionaryChanged();
    }
}

// Emits the per-key NOTIFY signal, and for the period the signals of the four values derived from
// it.
void Task::announceChangeOfKey(const QString &key)
{
    // The NOTIFY signal of each key, found once by the property's name: the
    // key is "Task" and the property's name with a capital.
    static const QHash<QString, QMetaMethod> signalOfKey = [] {
        QHash<QString, QMetaMethod> found;
        const QMetaObject &meta = Task::staticMetaObject;
        // Starting at propertyOffset skips the properties inherited from QObject.
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
            const QMetaProperty property = meta.property(i);
            QString name = QString::fromLatin1(property.name());
            if (property.hasNotifySignal() && !name.isEmpty()) {
                name[0] = name[0].toUpper();
                // For example, a property filesDeleted is filed under the string
                // "TaskFilesDeleted". A key with no matching property gets no per-key signal.
                found.insert(QStringLiteral("Task") + name, property.notifySignal());
            }
        }
        return found;
    }();
    if (const auto signal = signalOfKey.constFind(key); signal != signalOfKey.cend()) {
        // A direct invocation runs connected slots in this thread before the call returns.
        signal->invoke(this, Qt::DirectConnection);
    }
    if (key == TaskPeriod) {
        // The four period views all change together whenever the period changes.
        Q_EMIT isDailyChanged();
        Q_EMIT isWeeklyChanged();
        Q_EMIT isMonthlyChanged();
        Q_EMIT isManuallyChanged();
    }
}

// ---- typed reading ----

QString Task::stringForKey(const QString &key) const
{
    const QVariant value = m_dictionary.value(key);
    // Only a stored string is returned; a number under a string key reads as empty.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QStringList Task::stringsForKey(const QString &key) const
{
    const QVariant value = m_dictionary.value(key);
    QStringList strings;
    if (isList(value)) {
        // Items that are not strings are dropped without a trace: ["a", 3] reads as ["a"].
        for (const QVariant &item : value.toList()) {
            if (item.typeId() == QMetaType::QString) {
                strings.append(item.toString());
            }
        }
    }
    return strings;
}

QList<int> Task::integersForKey(const QString &key) const
{
    const QVariant value = m_dictionary.value(key);
    QList<int> numbers;
    if (isList(value)) {
        for (const QVariant &item : value.toList()) {
            // Items go through intNumber: [1, "2", 3.7] reads as [1, 3].
            if (const std::optional<int> number = intNumber(item)) {
                numbers.append(*number);
            }
        }
    }
    return numbers;
}

QDateTime Task::dateForKey(const QString &key) const
{
    const QVariant value = m_dictionary.value(key);
    if (value.typeId() != QMetaType::QDateTime) {
        return {};
    }
    const QDateTime date = value.toDateTime();
    // A stored date is returned in UTC; a missing or invalid one is returned as an invalid
    // QDateTime.
    return date.isValid() ? date.toUTC() : QDateTime();
}

QDateTime Task::storedDateForKey(const QString &key) const
{
    QDateTime date = dateForKey(key);
    // A missing date is stamped with the current time and stored without any signal, so later
    // reads return the same moment.
    if (!date.isValid()) {
        date = Clock::now();
        m_dictionary.insert(key, date);
    }
    return date;
}

int Task::intForKey(const QString &key) const
{
    // A missing or out-of-range value reads as 0 and, unlike the stored readers, is not written
    // back.
    return intNumber(m_dictionary.value(key)).value_or(0);
}

int Task::storedIntForKey(const QString &key, int defaultValue) const
{
    if (const std::optional<int> number = intNumber(m_dictionary.value(key))) {
        return *number;
    }
    // The default is stored without a signal. For example, period() on a task with no period
    // stores and returns 4.
    m_dictionary.insert(key, defaultValue);
    return defaultValue;
}

bool Task::storedBoolForKey(const QString &key) const
{
    // Any nonzero whole number reads as true. A real 0.5 truncates to 0 and reads as false.
    if (const std::optional<qint64> number = wholeNumber(m_dictionary.value(key))) {
        return *number != 0;
    }
    // A missing or non-numeric value is replaced by false in the dictionary, silently.
    m_dictionary.insert(key, false);
    return false;
}

quint64 Task::sizeForKey(const QString &key) const
{
    const QVariant value = m_dictionary.value(key);
    // Unsigned values are read directly, so sizes above the signed 64-bit range survive. Negative
    // numbers read as 0.
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        return value.toULongLong();
    }
    const std::optional<qint64> number = wholeNumber(value);
    return number && *number >= 0 ? quint64(*number) : 0;
}

void Task::setValueForKey(const QString &key, const QVariant &value)
{
    const QVariant old = m_dictionary.value(key);
    // A value counts as unchanged only if both value and type are equal. Setting an invalid value
    // when the key is already absent does nothing.
    if (value.isValid() ? old == value && old.typeId() == value.typeId() : !old.isValid()) {
        return;
    }
    // An invalid value removes the key instead of storing an empty entry.
    if (value.isValid()) {
        m_dictionary.insert(key, value);
    } else {
        m_dictionary.remove(key);
    }
    // One key changed: a run sets its counters for every file, too often to
    // compare whole copies of the dictionary each time. An equal value of
    // another type is kept, but changes nothing for anyone.
    if (!signalsBlocked() && m_dictionary.value(key) != old) {
        announceChangeOfKey(key);
        Q_EMIT dictionaryChanged();
    }
}

// ---- accessors ----

namespace {

QVariant stringValue(const QString &string)
{
    // An empty string removes the key, so setName("") leaves the task with no stored name.
    return string.isEmpty() ? QVariant() : QVariant(string);
}

QVariant dateValue(const QDateTime &date)
{
    // A valid date is stored in UTC, matching what dateForKey returns; an invalid one removes the
    // key.
    return date.isValid() ? QVariant(date.toUTC()) : QVariant();
}

QVariant integersValue(const QList<int> &numbers)
{
    // Stored as a QVariantList of ints so that integersForKey reads it back through its list
    // check.
    QVariantList list;
    list.reserve(numbers.size());
    for (int number : numbers) {
        list.append(number);
    }
    return list;
}

QVariant sizeValue(quint64 size)
{
    // Stored as quint64, which sizeForKey reads through its unsigned branch.
    return QVariant::fromValue(size);
}

} // namespace

// One line per accessor: the table reads better than the formatter's layout.
// clang-format off
QString Task::name() const { return stringForKey(TaskName); }
void Task::setName(const QString &name) { setValueForKey(TaskName, stringValue(name)); }
QStringList Task::paths() const { return stringsForKey(TaskPaths); }
void Task::setPaths(const QStringList &paths) { setValueForKey(TaskPaths, paths); }
bool Task::excludeFileExtensions() const { return storedBoolForKey(TaskExcludeFileExtensions); }
void Task::setExcludeFileExtensions(bool exclude) { setValueForKey(TaskExcludeFileExtensions, exclude); }
QStringList Task::fileExtensionsExcluded() const { return stringsForKey(TaskFileExtensionsExcluded); }
void Task::setFileExtensionsExcluded(const QStringList &list) { setValueForKey(TaskFileExtensionsExcluded, list); }
QDateTime Task::executionHour() const { return storedDateForKey(TaskExecutionHour); }
void Task::setExecutionHour(const QDateTime &hour) { setValueForKey(TaskExecutionHour, dateValue(hour)); }
// When missing, the period, number of versions and number of days are stored as 4, 2 and 30 on
// first read.
int Task::period() const { return storedIntForKey(TaskPeriod, 4); }
void Task::setPeriod(int period) { setValueForKey(TaskPeriod, period); }
QList<int> Task::weekDays() const { return integersForKey(TaskWeekDays); }
void Task::setWeekDays(const QList<int> &days) { setValueForKey(TaskWeekDays, integersValue(days)); }
QList<int> Task::monthDays() const { return integersForKey(TaskMonthDays); }
void Task::setMonthDays(const QList<int> &days) { setValueForKey(TaskMonthDays, integersValue(days)); }
bool Task::activateVersioning() const { return storedBoolForKey(TaskActivateVersioning); }
void Task::setActivateVersioning(bool activate) { setValueForKey(TaskActivateVersioning, activate); }
int Task::numberOfVersions() const { return storedIntForKey(TaskNumberOfVersions, 2); }
void Task::setNumberOfVersions(int versions) { setValueForKey(TaskNumberOfVersions, versions); }
bool Task::shutdownComputer() const { return storedBoolForKey(TaskShutdownComputer); }
void Task::setShutdownComputer(bool shutdown) { setValueForKey(TaskShutdownComputer, shutdown); }
bool Task::launchTaskAtStart() const { return storedBoolForKey(TaskLaunchTaskAtStart); }
void Task::setLaunchTaskAtStart(bool launch) { setValueForKey(TaskLaunchTaskAtStart, launch); }
bool Task::stopTask() const { return storedBoolForKey(TaskStopTask); }
void Task::setStopTask(bool stop) { setValueForKey(TaskStopTask, stop); }
QDateTime Task::stopTaskAtTime() const { return storedDateForKey(TaskStopTaskAtTime); }
void Task::setStopTaskAtTime(const QDateTime &time) { setValueForKey(TaskStopTaskAtTime, dateValue(time)); }
bool Task::syncTaskAfterBackup() const { return storedBoolForKey(TaskSyncTaskAfterBackup); }
void Task::setSyncTaskAfterBackup(bool sync) { setValueForKey(TaskSyncTaskAfterBackup, sync); }
int Task::numberOfDays() const { return storedIntForKey(TaskNumberOfDays, 30); }
void Task::setNumberOfDays(int days) { setValueForKey(TaskNumberOfDays, days); }
// The last execution and next backup use dateForKey, so a missing value stays invalid, unlike the
// execution hour and stop time, which get stamped with the current time.
QDateTime Task::lastExecution() const { return dateForKey(TaskLastExecution); }
void Task::setLastExecution(const QDateTime &date) { setValueForKey(TaskLastExecution, dateValue(date)); }
QString Task::timeExecution() const { return stringForKey(TaskTimeExecution); }
void Task::setTimeExecution(const QString &duration) { setValueForKey(TaskTimeExecution, stringValue(duration)); }
// The counters use intForKey, so a missing counter reads as 0 without being written back.
int Task::totalFiles() const { return intForKey(TaskTotalFiles); }
void Task::setTotalFiles(int count) { setValueForKey(TaskTotalFiles, count); }
quint64 Task::totalFilesSize() const { return sizeForKey(TaskTotalFilesSize); }
void Task::setTotalFilesSize(quint64 size) { setValueForKey(TaskTotalFilesSize, sizeValue(size)); }
int Task::filesAnalysed() const { return intForKey(TaskFilesAnalysed); }
void Task::setFilesAnalysed(int count) { setValueForKey(TaskFilesAnalysed, count); }
quint64 Task::filesAnalysedSize() const { return sizeForKey(TaskFilesAnalysedSize); }
void Task::setFilesAnalysedSize(quint64 size) { setValueForKey(TaskFilesAnalysedSize, sizeValue(size)); }
int Task::filesToBackup() const { return intForKey(TaskFilesToBackup); }
void Task::setFilesToBackup(int count) { setValueForKey(TaskFilesToBackup, count); }
quint64 Task::filesToBackupSize() const { return sizeForKey(TaskFilesToBackupSize); }
void Task::setFilesToBackupSize(quint64 size) { setValueForKey(TaskFilesToBackupSize, sizeValue(size)); }
int Task::filesBackedUp() const { return intForKey(TaskFilesBackedUp); }
void Task::setFilesBackedUp(int count) { setValueForKey(TaskFilesBackedUp, count); }
quint64 Task::filesBackedUpSize() const { return sizeForKey(TaskFilesBackedUpSize); }
void Task::setFilesBackedUpSize(quint64 size) { setValueForKey(TaskFilesBackedUpSize, sizeValue(size)); }
int Task::filesMissing() const { return intForKey(TaskFilesMissing); }
void Task::setFilesMissing(int count) { setValueForKey(TaskFilesMissing, count); }
int Task::filesError() const { return intForKey(TaskFilesError); }
void Task::setFilesError(int count) { setValueForKey(TaskFilesError, count); }
quint64 Task::filesErrorSize() const { return sizeForKey(TaskFilesErrorSize); }
void Task::setFilesErrorSize(quint64 size) { setValueForKey(TaskFilesErrorSize, sizeValue(size)); }
int Task::totalFilesToDelete() const { return intForKey(TaskTotalFilesToDelete); }
void Task::setTotalFilesToDelete(int count) { setValueForKey(TaskTotalFilesToDelete, count); }
int Task::filesDeleted() const { return intForKey(TaskFilesDeleted); }
void Task::setFilesDeleted(int count) { setValueForKey(TaskFilesDeleted, count); }
QString Task::state() const { return stringForKey(TaskState); }
void Task::setState(const QString &state) { setValueForKey(TaskState, stringValue(state)); }
QString Task::error() const { return stringForKey(TaskError); }
void Task::setError(const QString &error) { setValueForKey(TaskError, stringValue(error)); }
QDateTime Task::nextBackup() const { return dateForKey(TaskNextBackup); }
void Task::setNextBackup(const QDateTime &date) { setValueForKey(TaskNextBackup, dateValue(date)); }
// clang-format on
