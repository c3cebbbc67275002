/*
 * Checks that a session queues requests: listings and a download asked before the connection is
 * up, and a listing asked from inside a callback, run one at a time in the order asked. Each is
 * reported once, with its own contents and no error. Closing drops a queued deletion that never
 * started. A recorder collects the delegate events in the order they arrive, and the tests compare
 * against that list.
 */
#include "StorageTest.h"

#include "platform/StringAdditionsNaming.h"
#include "transfer/CKConnection.h"

#include <QDateTime>
#include <QTest>

namespace {

// Reduces each event to its name plus the last path segment of its subject, so a subject ending in
// /A gives "connectionDidFetchContents A". An event with an empty subject keeps a trailing space,
// as the expected connect entry shows.
QStringList names(const QList<SessionRecorder::Event> &events)
{
    QStringList result;
    for (const SessionRecorder::Event &event : events) {
        result.append(event.name + u' ' + event.subject.section(u'/', -1));
    }
    return result;
}

// Pulls the name field from each listed entry; an entry that is not a map yields an empty string.
QStringList listedNames(const QVariantList &contents)
{
    QStringList result;
    for (const QVariant &entry : contents) {
        result.append(entry.toMap().value(QStringLiteral("name")).toString());
    }
    return result;
}

} // namespace

// Requests made while another operation runs wait for it and are served in
// the order asked: a listing asked during a restore is neither lost nor mixed
// into the restore.
TEST_F(StorageTest, RequestsWaitTheirTurnAndAreServedInOrder)
{
    // A fixed date keeps the stored name the same on every run, yet the listing of A still reports
    // the plain big.bin.
    const QDateTime date(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC);
    const QString big = StringAdditions::remoteFilenameWithDate(QStringLiteral("big.bin"), date, QStringLiteral("fic"));
    // Eight MiB from seed 7; the same call at the end regenerates the bytes the download is
    // compared with.
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("A/") + big), randomBytes(8 * 1024 * 1024, 7)));
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("B/b.txt")), "b"));
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("C/c.txt")), "c"));

    // Asked before the session is even connected: they wait for it.
    m_session = open();
    m_session->fetchContents(remote(QStringLiteral("A")), false, false);
    m_session->downloadAndUnzipFile(remote(QStringLiteral("A/") + big), 8 * 1024 * 1024, local(QStringLiteral("big.bin")));
    m_session->fetchContents(remote(QStringLiteral("B")), false, false);
    // Asked from inside a callback: behind everything already waiting.
    m_recorder.onEvent = [&](const SessionRecorder::Event &event) {
        if (event.name == QStringLiteral("connectionDidDownloadFile")) {
            m_session->fetchContents(remote(QStringLiteral("C")), false, false);
        }
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_recorder.count(QStringLiteral("connectionDidFetchContents")) == 3; },
                                120000));
    // Cleared so later events queue nothing more.
    m_recorder.onEvent = nullptr;

    EXPECT_EQ(names(m_recorder.events),
              (QStringList{QStringLiteral("connectionDidConnect "), QStringLiteral("connectionDidFetchContents A"),
                           QStringLiteral("connectionDidDownloadFile big.bin"),
                           QStringLiteral("connectionDidFetchContents B"),
                           QStringLiteral("connectionDidFetchContents C")}));
    for (const SessionRecorder::Event &event : std::as_const(m_recorder.events)) {
        EXPECT_EQ(event.error, QString()) << qPrintable(event.name);
    }
    // Indices 1, 3 and 4 are the three listings, in the order checked above.
    EXPECT_EQ(listedNames(m_recorder.events.at(1).contents), QStringList{QStringLiteral("big.bin")});
    EXPECT_EQ(listedNames(m_recorder.events.at(3).contents), QStringList{QStringLiteral("b.txt")});
    EXPECT_EQ(listedNames(m_recorder.events.at(4).contents), QStringList{QStringLiteral("c.txt")});
    EXPECT_EQ(readFile(local(QStringLiteral("big.bin"))), randomBytes(8 * 1024 * 1024, 7));
}

TEST_F(ConnectedStorageTest, ClosingGivesUpTheRequestsNotYetStarted)
{
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("x.txt")), "x"));
    // The listing runs first, so the deletion is still waiting when close is asked.
    m_session->fetchContents(m_folder, false, false);
    m_session->deleteFile(remote(QStringLiteral("x.txt")));
    m_session->closeConnection();
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidDisconnect")));
    EXPECT_EQ(m_recorder.count(QStringLiteral("connectionDidDeletePath")), 0);
    // The file is still on the storage, so the dropped deletion never reached it.
    EXPECT_TRUE(QFileInfo::exists(onStorage(remote(QStringLiteral("x.txt")))));
    m_session.reset();
}
