#pragma once

#include "LocalStorage.h"
#include "RandomBytes.h"
#include "SessionRecorder.h"
#include "SharedLocalStorage.h"
#include "storage/NorviConnection.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Sessions against the local storage: the account of the storage in the
// preferences, a remote folder of its own for each test and a local folder.
class StorageTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static LocalStorage &storage() { return sharedLocalStorage(); }

    // A new session with the recorder as its delegate.
    std::shared_ptr<NorviConnection> open(bool checkConnection = false);
    // A new session, connected (the test fails otherwise).
    std::shared_ptr<NorviConnection> connected(bool checkConnection = false);
    // Closes the session, waits for its disconnection and lets it go.
    void close(std::shared_ptr<NorviConnection> &session);

    // A path below the test's remote folder, and where the storage keeps it.
    QString remote(const QString &relative) const { return m_folder + u'/' + relative; }
    QString onStorage(const QString &remotePath) const { return storage().dataFolder() + remotePath; }
    // A path below the test's local folder.
    QString local(const QString &relative) const { return m_local.filePath(relative); }

public:
    static QByteArray readFile(const QString &path);
    // Makes missing folders.
    static bool writeFile(const QString &path, const QByteArray &data);
    // Removes every session left and runs the deletions they asked for.
    static void deleteReleasedSessions();

protected:
    SessionRecorder m_recorder;
    QString m_folder;
    QTemporaryDir m_local;
    std::shared_ptr<NorviConnection> m_session;
};

// The same with a connected session in m_session.
class ConnectedStorageTest : public StorageTest
{
protected:
    void SetUp() override;
};
