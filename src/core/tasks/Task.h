#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Keys of a task's dictionary; each holds its own name, as stored in tasks.plist.
// Settings:
inline const QString TaskName = QStringLiteral("TaskName");
inline const QString TaskPaths = QStringLiteral("TaskPaths");
inline const QString TaskExcludeFileExtensions = QStringLiteral("TaskExcludeFileExtensions");
inline const QString TaskFileExtensionsExcluded = QStringLiteral("TaskFileExtensionsExcluded");
inline const QString TaskExecutionHour = QStringLiteral("TaskExecutionHour");
inline const QString TaskPeriod = QStringLiteral("TaskPeriod");
inline const QString TaskWeekDays = QStringLiteral("TaskWeekDays");
inline const QString TaskMonthDays = QStringLiteral("TaskMonthDays");
inline const QString TaskActivateVersioning = QStringLiteral("TaskActivateVersioning");
inline const QString TaskNumberOfVersions = QStringLiteral("TaskNumberOfVersions");
inline const QString TaskShutdownComputer = QStringLiteral("TaskShutdownComputer");
inline const QString TaskLaunchTaskAtStart = QStringLiteral("TaskLaunchTaskAtStart");
inline const QString TaskStopTask = QStringLiteral("TaskStopTask");
inline const QString TaskStopTaskAtTime = QStringLiteral("TaskStopTaskAtTime");
inline const QString TaskSyncTaskAfterBackup = QStringLiteral("TaskSyncTaskAfterBackup");
inline const QString TaskNumberOfDays = QStringLiteral("TaskNumberOfDays");
// Results of the last run:
inline const QString TaskLastExecution = QStringLiteral("TaskLastExecution");
inline const QString TaskTimeExecution = QStringLiteral("TaskTimeExecution");
inline const QString TaskTotalFiles = QStringLiteral("TaskTotalFiles");
inline const QString TaskTotalFilesSize = QStringLiteral("TaskTotalFilesSize");
inline const QString TaskFilesAnalysed = QStringLiteral("TaskFilesAnalysed");
inline const QString TaskFilesAnalysedSize = QStringLiteral("TaskFilesAnalysedSize");
inline const QString TaskFilesToBackup = QStringLiteral("TaskFilesToBackup");
inline const QString TaskFilesToBackupSize = QStringLiteral("TaskFilesToBackupSize");
inline const QString TaskFilesBackedUp = QStringLiteral("TaskFilesBackedUp");
inline const QString TaskFilesBackedUpSize = QStringLiteral("TaskFilesBackedUpSize");
inline const QString TaskFilesMissing = QStringLiteral("TaskFilesMissing");
inline const QString TaskFilesError = QStringLiteral("TaskFilesError");
inline const QString TaskFilesErrorSize = QStringLiteral("TaskFilesErrorSize");
inline const QString TaskTotalFilesToDelete = QStringLiteral("TaskTotalFilesToDelete");
inline const QString TaskFilesDeleted = QStringLiteral("TaskFilesDeleted");
inline const QString TaskState = QStringLiteral("TaskState");
inline const QString TaskError = QStringLiteral("TaskError");
// Schedule:
inline const QString TaskNextBackup = QStringLiteral("TaskNextBackup");

// One backup task. Everything that persists lives in one property-list
// dictionary (settings, results of the last run, next run); beside it the
// object carries the start and stop dates of a run in progress, which are
// never saved. The run itself is engine/BackupRun's.
//
// A change announces the properties whose value changed, and then
// dictionaryChanged once.
class Task : public QObject
{
    Q_OBJECT

    Q_PROPERTY(QVariantMap dictionary READ dictionary NOTIFY dictionaryChanged)

    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QStringList paths READ paths WRITE setPaths NOTIFY pathsChanged)
    Q_PROPERTY(bool excludeFileExtensions READ excludeFileExtensions WRITE setExcludeFileExtensions NOTIFY
                   excludeFileExtensionsChanged)
    Q_PROPERTY(QStringList fileExtensionsExcluded READ fileExtensionsExcluded WRITE setFileExtensionsExcluded NOTIFY
                   fileExtensionsExcludedChanged)
    Q_PROPERTY(QDateTime executionHour READ executionHour WRITE setExecutionHour NOTIFY executionHourChanged)
    Q_PROPERTY(int period READ period WRITE setPeriod NOTIFY periodChanged)
    Q_PROPERTY(QList<int> weekDays READ weekDays WRITE setWeekDays NOTIFY weekDaysChanged)
    Q_PROPERTY(QList<int> monthDays READ monthDays WRITE setMonthDays NOTIFY monthDaysChanged)
    Q_PROPERTY(
        bool activateVersioning READ activateVersioning WRITE setActivateVersioning NOTIFY activateVersioningChanged)
    Q_PROPERTY(int numberOfVersions READ numberOfVersions WRITE setNumberOfVersions NOTIFY numberOfVersionsChanged)
    Q_PROPERTY(bool shutdownComputer READ shutdownComputer WRITE setShutdownComputer NOTIFY shutdownComputerChanged)
    Q_PROPERTY(bool launchTaskAtStart READ launchTaskAtStart WRITE setLaunchTaskAtStart NOTIFY launchTaskAtStartChanged)
    Q_PROPERTY(bool stopTask READ stopTask WRITE setStopTask NOTIFY stopTaskChanged)
    Q_PROPERTY(QDateTime stopTaskAtTime READ stopTaskAtTime WRITE setStopTaskAtTime NOTIFY stopTaskAtTimeChanged)
    Q_PROPERTY(bool syncTaskAfterBackup READ syncTaskAfterBackup WRITE setSyncTaskAfterBackup NOTIFY
                   syncTaskAfterBackupChanged)
    Q_PROPERTY(int numberOfDays READ numberOfDays WRITE setNumberOfDays NOTIFY numberOfDaysChanged)

    Q_PROPERTY(QDateTime lastExecution READ lastExecution WRITE setLastExecution NOTIFY lastExecutionChanged)
    Q_PROPERTY(QString timeExecution READ timeExecution WRITE setTimeExecution NOTIFY timeExecutionChanged)
    Q_PROPERTY(int totalFiles READ totalFiles WRITE setTotalFiles NOTIFY totalFilesChanged)
    Q_PROPERTY(quint64 totalFilesSize READ totalFilesSize WRITE setTotalFilesSize NOTIFY totalFilesSizeChanged)
    Q_PROPERTY(int filesAnalysed READ filesAnalysed WRITE setFilesAnalysed NOTIFY filesAnalysedChanged)
    Q_PROPERTY(
        quint64 filesAnalysedSize READ filesAnalysedSize WRITE setFilesAnalysedSize NOTIFY filesAnalysedSizeChanged)
    Q_PROPERTY(int filesToBackup READ filesToBackup WRITE setFilesToBackup NOTIFY filesToBackupChanged)
    Q_PROPERTY(
        quint64 filesToBackupSize READ filesToBackupSize WRITE setFilesToBackupSize NOTIFY filesToBackupSizeChanged)
    Q_PROPERTY(int filesBackedUp READ filesBackedUp WRITE setFilesBackedUp NOTIFY filesBackedUpChanged)
    Q_PROPERTY(
        quint64 filesBackedUpSize READ filesBackedUpSize WRITE setFilesBackedUpSize NOTIFY filesBackedUpSizeChanged)
    Q_PROPERTY(int filesMissing READ filesMissing WRITE setFilesMissing NOTIFY filesMissingChanged)
    Q_PROPERTY(int filesError READ filesError WRITE setFilesError NOTIFY filesErrorChanged)
    Q_PROPERTY(quint64 filesErrorSize READ filesErrorSize WRITE setFilesErrorSize NOTIFY filesErrorSizeChanged)
    Q_PROPERTY(
        int totalFilesToDelete READ totalFilesToDelete WRITE setTotalFilesToDelete NOTIFY totalFilesToDeleteChanged)
    Q_PROPERTY(int filesDeleted READ filesDeleted WRITE setFilesDeleted NOTIFY filesDeletedChanged)
    Q_PROPERTY(QString state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)

    Q_PROPERTY(QDateTime nextBackup READ nextBackup WRITE setNextBackup NOTIFY nextBackupChanged)

    Q_PROPERTY(bool isDaily READ isDaily NOTIFY isDailyChanged)
    Q_PROPERTY(bool isWeekly READ isWeekly NOTIFY isWeeklyChanged)
    Q_PROPERTY(bool isMonthly READ isMonthly NOTIFY isMonthlyChanged)
    Q_PROPERTY(bool isManually READ isManually NOTIFY isManuallyChanged)

public:
    // Keeps the dictionary and schedules the task from it.
    explicit Task(const QVariantMap &dictionary = {}, QObject *parent = nullptr);
    ~Task() override;

    // A new task whose name is the validated form of the given one (Backup_1
    // and so on when empty or taken). The caller owns it.
    static Task *withName(const QString &name = QString());

    QVariantMap &dictionary() { return m_dictionary; }
    const QVariantMap &dictionary() const { return m_dictionary; }

    // Makes any proposed name acceptable, in place; never refuses one.
    bool validateName(QString &name) const;
    // Why a name cannot be a task's (it would put the task's folder outside
    // its own place on the storage, or the storage cannot hold it); empty
    // when it can. Checked wherever a name is set, and before every run.
    static QString nameProblem(const QString &name);
    // The refusal to run a task whose stored name has such a problem, with
    // the way out; empty when the task may run.
    QString runRefusal() const;

    // The settings keys, in the order importSettingsFromTask copies them.
    static const QList<QString> &settingsKeys();
    void importSettingsFromTask(const Task *other);
    void importResultsFromTask(const Task *other);

    QString description() const;

    // Getters return the stored value or the default. A value of the wrong
    // type reads as missing. Getters marked "stored" put their default into
    // the dictionary when they use it, so a fresh record gains the key.
    QString name() const;
    void setName(const QString &name);
    QStringList paths() const;
    void setPaths(const QStringList &paths);
    bool excludeFileExtensions() const; // stored
    void setExcludeFileExtensions(bool exclude);
    QStringList fileExtensionsExcluded() const;
    void setFileExtensionsExcluded(const QStringList &extensions);
    QDateTime executionHour() const; // stored (now)
    void setExecutionHour(const QDateTime &hour);
    int period() const; // stored (4)
    void setPeriod(int period);
    QList<int> weekDays() const;
    void setWeekDays(const QList<int> &days);
    QList<int> monthDays() const;
    void setMonthDays(const QList<int> &days);
    bool activateVersioning() const; // stored
    void setActivateVersioning(bool activate);
    int numberOfVersions() const; // stored (2)
    void setNumberOfVersions(int versions);
    bool shutdownComputer() const; // stored
    void setShutdownComputer(bool shutdown);
    bool launchTaskAtStart() const; // stored
    void setLaunchTaskAtStart(bool launch);
    bool stopTask() const; // stored
    void setStopTask(bool stop);
    QDateTime stopTaskAtTime() const; // stored (now)
    void setStopTaskAtTime(const QDateTime &time);
    bool syncTaskAfterBackup() const; // stored
    void setSyncTaskAfterBackup(bool sync);
    int numberOfDays() const; // stored (30)
    void setNumberOfDays(int days);

    QDateTime lastExecution() const;
    void setLastExecution(const QDateTime &date);
    QString timeExecution() const;
    void setTimeExecution(const QString &duration);
    int totalFiles() const;
    void setTotalFiles(int count);
    quint64 totalFilesSize() const;
    void setTotalFilesSize(quint64 size);
    int filesAnalysed() const;
    void setFilesAnalysed(int count);
    quint64 filesAnalysedSize() const;
    void setFilesAnalysedSize(quint64 size);
    int filesToBackup() const;
    void setFilesToBackup(int count);
    quint64 filesToBackupSize() const;
    void setFilesToBackupSize(quint64 size);
    int filesBackedUp() const;
    void setFilesBackedUp(int count);
    quint64 filesBackedUpSize() const;
    void setFilesBackedUpSize(quint64 size);
    int filesMissing() const;
    void setFilesMissing(int count);
    int filesError() const;
    void setFilesError(int count);
    quint64 filesErrorSize() const;
    void setFilesErrorSize(quint64 size);
    int totalFilesToDelete() const;
    void setTotalFilesToDelete(int count);
    int filesDeleted() const;
    void setFilesDeleted(int count);
    QString state() const;
    void setState(const QString &state);
    QString error() const;
    void setError(const QString &error);

    QDateTime nextBackup() const;
    void setNextBackup(const QDateTime &date);

    bool isDaily() const { return period() == 1; }
    bool isWeekly() const { return period() == 2; }
    bool isMonthly() const { return period() == 3; }
    bool isManually() const { return period() == 4; }

    // When the service starts the task next, from the schedule, the last run,
    // the service's launch and the catch-up setting; none for a task that
    // only runs by hand.
    void computeNextBackup();

    // State of a run in progress, never saved.
    QDateTime startDate() const { return m_startDate; }
    // Also sets stopDate when the task stops at a time of day.
    void setStartDate(const QDateTime &date);
    QDateTime stopDate() const { return m_stopDate; }
    void setStopDate(const QDateTime &date) { m_stopDate = date; }

Q_SIGNALS:
    void dictionaryChanged();
    void nameChanged();
    void pathsChanged();
    void excludeFileExtensionsChanged();
    void fileExtensionsExcludedChanged();
    void executionHourChanged();
    void periodChanged();
    void weekDaysChanged();
    void monthDaysChanged();
    void activateVersioningChanged();
    void numberOfVersionsChanged();
    void shutdownComputerChanged();
    void launchTaskAtStartChanged();
    void stopTaskChanged();
    void stopTaskAtTimeChanged();
    void syncTaskAfterBackupChanged();
    void numberOfDaysChanged();
    void lastExecutionChanged();
    void timeExecutionChanged();
    void totalFilesChanged();
    void totalFilesSizeChanged();
    void filesAnalysedChanged();
    void filesAnalysedSizeChanged();
    void filesToBackupChanged();
    void filesToBackupSizeChanged();
    void filesBackedUpChanged();
    void filesBackedUpSizeChanged();
    void filesMissingChanged();
    void filesErrorChanged();
    void filesErrorSizeChanged();
    void totalFilesToDeleteChanged();
    void filesDeletedChanged();
    void stateChanged();
    void errorChanged();
    void nextBackupChanged();
    void isDailyChanged();
    void isWeeklyChanged();
    void isMonthlyChanged();
    void isManuallyChanged();

private:
    // Emits the NOTIFY signal of every key whose value differs from before
    // (the isDaily... flags with the period), then dictionaryChanged once.
    void announceChangesSince(const QVariantMap &before);
    // The signals of one changed key, dictionaryChanged aside.
    void announceChangeOfKey(const QString &key);
    void importKeysFromTask(const Task *other, const QList<QString> &keys);

    // Typed reading of the dictionary; see the getters above.
    QString stringForKey(const QString &key) const;
    QStringList stringsForKey(const QString &key) const;
    QList<int> integersForKey(const QString &key) const;
    QDateTime dateForKey(const QString &key) const;
    QDateTime storedDateForKey(const QString &key) const;
    int intForKey(const QString &key) const;
    int storedIntForKey(const QString &key, int defaultValue) const;
    bool storedBoolForKey(const QString &key) const;
    quint64 sizeForKey(const QString &key) const;

    // Stores a value and announces it; an invalid value removes the key.
    void setValueForKey(const QString &key, const QVariant &value);

    // Written by the "stored" getters, which are const to their callers.
    mutable QVariantMap m_dictionary;

    QDateTime m_startDate;
    QDateTime m_stopDate;
};
