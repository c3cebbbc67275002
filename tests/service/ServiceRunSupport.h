#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

class LocalStorage;

// What the tests of real runs share: the account on the local storage, local
// files to back up, tasks that are due, and what the runs left behind.

// The local storage of this test program, with the preferences of this
// process pointing at it (written to the preferences file, which a service
// started afterwards reads). False, with the reason, when it cannot run.
::testing::AssertionResult useLocalStorage();
LocalStorage &localStorage();
// Sets the account of the local storage in this process's preferences, which
// saves and announces them.
void setStorageAccount();

// A daily task whose last run lies three days back: a missed run, so it is
// due as soon as the service (re)computes its next run.
QVariantMap dueTaskDictionary(const QString &name, const QString &path);

// Writes `count` files of `size` random bytes below `folder`.
bool writeFiles(const QString &folder, int count, qint64 size);

// The dictionary of the task of that name in tasks.plist; empty when none.
QVariantMap storedTask(const QString &name);

// What the storage holds for the files of a local folder backed up by a task:
// the number of stored versions per local file path, and the ".temp"
// leftovers of interrupted uploads.
struct StoredFiles {
    QMap<QString, int> versions;
    int temporaryFiles = 0;
};
StoredFiles storedFiles(const QString &taskName, const QString &localFolder);
