/*
 * These helpers point this process at the shared local storage and give its preferences the
 * storage's account. They build due task dictionaries and folders of random files. Afterwards they
 * read back what a run left in tasks.plist and in the storage's data folder.
 */
#include "ServiceRunSupport.h"

#include "LocalStorage.h"
#include "SharedLocalStorage.h"

#include "engine/TaskRemotePaths.h"
#include "platform/PropertyList.h"
#include "platform/StringAdditionsNaming.h"
#include "preferences/PreferencesManager.h"
#include "tasks/Task.h"
#include "tasks/TasksManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

LocalStorage &localStorage()
{
    return sharedLocalStorage();
}

::testing::AssertionResult useLocalStorage()
{
    LocalStorage &storage = localStorage();
    // Fails at once with the storage's own error, so the test's message says why.
    if (!storage.isRunning()) {
        return ::testing::AssertionFailure() << "the local storage does not run: " << qPrintable(storage.errorString());
    }
    storage.useForSession();
    return ::testing::AssertionSuccess();
}

void setStorageAccount()
{
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    preferences.setAccount(localStorage().user());
    preferences.setPassword(localStorage().password());
    preferences.setPortNumber(localStorage().port());
    preferences.setPinCode(QStringLiteral("1357"));
    preferences.setSaveKeyOnServer(false);
    preferences.setSendLogs(false);
    preferences.setRunTask(true);
}

QVariantMap dueTaskDictionary(const QString &name, const QString &path)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return {
        {TaskName, name},         {TaskPaths, QStringList{path}},       {TaskPeriod, 1},
        {TaskExecutionHour, now}, {TaskLastExecution, now.addDays(-3)},
    };
}

bool writeFiles(const QString &folder, int count, qint64 size)
{
    if (!QDir().mkpath(folder)) {
        return false;
    }
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        // fillRange writes size / 4 random 32-bit words; for 4096 bytes that is 1024 words,
        // covering the whole buffer.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
        // Names run file-0000.bin, file-0001.bin and so on.
        QFile file(QStringLiteral("%1/file-%2.bin").arg(folder).arg(i, 4, 10, QLatin1Char('0')));
        // Stops at the first failure; files already written stay.
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != size) {
            return false;
        }
    }
    return true;
}

QVariantMap storedTask(const QString &name)
{
    const QVariantList tasks = PropertyList::readFile(TasksManager::sharedManager().file()).toList();
    for (const QVariant &task : tasks) {
        if (task.toMap().value(TaskName).toString() == name) {
            return task.toMap();
        }
    }
    return {};
}

StoredFiles storedFiles(const QString &taskName, const QString &localFolder)
{
    // The task has only its name, and TaskRemotePaths uses it to find each file's remote folder.
    const Task task({{TaskName, taskName}});
    StoredFiles stored;
    QDirIterator local(localFolder, QDir::Files, QDirIterator::Subdirectories);
    while (local.hasNext()) {
        const QFileInfo file(local.next());
        // operator[] inserts 0, so every local file gets an entry even when nothing is stored for
        // it.
        int &versions = stored.versions[file.filePath()];
        const QString remoteFolder =
            localStorage().dataFolder() + TaskRemotePaths::remoteDirectoryForPath(task, file.filePath());
        const QStringList names = QDir(remoteFolder).entryList(QDir::Files);
        for (const QString &name : names) {
            const bool temporary = name.endsWith(QStringLiteral(".temp"));
            // The ".temp" suffix (5 characters) is cut before the stored name is compared with the
            // local file's name.
            if (StringAdditions::extractFilename(temporary ? name.chopped(5) : name) != file.fileName()) {
                continue;
            }
            if (temporary) {
                ++stored.temporaryFiles;
            } else {
                ++versions;
            }
        }
    }
    return stored;
}
