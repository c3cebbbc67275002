/*
 * Gives each test a running local storage, a reset web reply, the storage's account in the
 * preferences and a fresh remote folder named after the test. Sessions report to m_recorder;
 * connected() waits for the outcome of one open, close() waits for the disconnection, and both
 * TearDown and close flush deferred deletions so released sessions are gone before the next step.
 */
#include "StorageTest.h"

#include "preferences/PreferencesManager.h"
#include "transfer/CKConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

void StorageTest::SetUp()
{
    // A failed ASSERT here ends only SetUp, which is why ConnectedStorageTest checks
    // HasFatalFailure before connecting.
    ASSERT_TRUE(storage().isRunning()) << qPrintable(storage().errorString());
    ASSERT_TRUE(m_local.isValid());
    storage().useForSession();
    // Undo what an earlier test may have changed.
    ASSERT_TRUE(storage().setReply(QStringLiteral("secure_server.php"),
                                   QByteArrayLiteral("<?xml version=\"1.0\"?>\n<reponse><serveur>") +
                                       storage().serverName().toUtf8() + QByteArrayLiteral("</serveur></reponse>\n")));
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    preferences.setAccount(storage().user());
    preferences.setPassword(storage().password());
    preferences.setPortNumber(storage().port());
    preferences.setPinCode(QString());

    const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Parameterized test names hold '/', which would otherwise nest folders.
    m_folder = QStringLiteral("/vurezaradov/_mac/") + QString(name).replace(u'/', u'_');
    ASSERT_TRUE(storage().makeFolder(m_folder));
}

void StorageTest::TearDown()
{
    // Closes only a session still connected, since close() waits for a disconnection event.
    if (m_session && m_session->connection() && m_session->connection()->isConnected()) {
        close(m_session);
    }
    m_session.reset();
    deleteReleasedSessions();
}

std::shared_ptr<NorviConnection> StorageTest::open(bool checkConnection)
{
    return NorviConnection::withDelegate(&m_recorder, checkConnection);
}

std::shared_ptr<NorviConnection> StorageTest::connected(bool checkConnection)
{
    const qsizetype before = m_recorder.events.size();
    std::shared_ptr<NorviConnection> session = open(checkConnection);
    // Looks only at events recorded since this open, so an earlier session's outcome is ignored.
    const auto outcome = [&]() -> const SessionRecorder::Event * {
        for (qsizetype index = before; index < m_recorder.events.size(); ++index) {
            const SessionRecorder::Event &event = m_recorder.events.at(index);
            if (event.name == QStringLiteral("connectionDidConnect") ||
                event.name == QStringLiteral("connectionDidFailToConnectWithError")) {
                return &event;
            }
        }
        return nullptr;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome() != nullptr; }, 60000));
    const SessionRecorder::Event *event = outcome();
    EXPECT_TRUE(event && event->name == QStringLiteral("connectionDidConnect"))
        << (event ? qPrintable(event->error) : "");
    // Moves the recorder's cursor past this connect event, so a test's later waitFor calls start
    // after it.
    EXPECT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidConnect"), 0));
    return session;
}

void StorageTest::close(std::shared_ptr<NorviConnection> &session)
{
    session->closeConnection();
    EXPECT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidDisconnect")));
    session.reset();
    deleteReleasedSessions();
}

void StorageTest::deleteReleasedSessions()
{
    // Runs every pending deleteLater for all objects now, without waiting for the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QByteArray StorageTest::readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file gives the same empty result as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool StorageTest::writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // True only when the parent folders exist and every byte was written.
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(data) == data.size();
}

void ConnectedStorageTest::SetUp()
{
    StorageTest::SetUp();
    if (!HasFatalFailure()) {
        m_session = connected();
    }
}
