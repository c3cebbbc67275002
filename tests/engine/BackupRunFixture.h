#pragma once

#include "LocalStorage.h"
#include "QtPrinters.h"
#include "engine/BackupRun.h"
#include "engine/TaskRemotePaths.h"
#include "logs/LogElement.h"
#include "tasks/Task.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Backup runs of one task against the real local storage (sshd and the web
// endpoints), with a throw-away local folder. Each test has a task of its own
// name, so its remote folder starts empty.
class BackupRunFixture : public ::testing::Test
{
protected:
    static constexpr const char *PinCode = "2468";

    void SetUp() override;
    void TearDown() override;

    static LocalStorage &storage();

    // Starts a run and waits for its end (two minutes at most); then makes
    // sure the end is not told twice. False when it never ended.
    bool runTask();
    // As runTask, with something done on every change of the task's action
    // (stops, cuts, file changes at a chosen moment).
    bool runTask(const std::function<void(BackupRun &)> &onAction);
    // As runTask, doing `what` once, from the event loop (as the service would),
    // on the first turn where `when` holds.
    bool runTaskDoing(const std::function<bool(BackupRun &)> &when, const std::function<void(BackupRun &)> &what);
    bool waitForEnd();

    // A local file below the test's folder, with its modification date when given.
    QString writeLocal(const QString &relativePath, const QByteArray &data, const QDateTime &modified = {});
    QString localPath(const QString &relativePath) const;

    // Where the storage keeps what the run stored, on this machine.
    QString dataPath(const QString &remotePath) const;
    // The name the run gives the file now.
    QString storedNameOf(const QString &localFile) const;
    // The remote path the file is stored under now.
    QString storedPathOf(const QString &localFile) const;
    // Names in the remote folder of a local file, sorted.
    QStringList storedNamesBeside(const QString &localFile) const;
    // The content of a stored archive, unpacked by 7z with the password.
    static QByteArray unpackedContent(const QString &archive, const QString &password);
    // Places a stored file as an earlier run would have (the content does not matter).
    void storeVersion(const QString &localFile, const QDateTime &date) const;

    // The sshd log written since the test started.
    QString sshdLogSinceStart() const;

    static QByteArray randomBytes(qsizetype size);
    // Puts the storage's server lookup back to its normal answer.
    static void restoreLookup();

    // The run's record as its end wrote it into the month's log, and its
    // detail lines in order.
    LogElement savedRecord() const;
    QStringList logLines() const;

    QString m_name;
    QTemporaryDir m_local;
    std::unique_ptr<Task> m_task;
    std::unique_ptr<BackupRun> m_run;
    // The ends of the run told so far.
    int m_ended = 0;
    qint64 m_sshdLogStart = 0;
};
