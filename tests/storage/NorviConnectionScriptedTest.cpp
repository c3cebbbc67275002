// Behaviour that needs events a real server cannot be made to produce on cue:
// progress reports at chosen instants, a disconnection that never comes, names
// that no file system holds, a storage that claims folder creations without
// ever taking the file. The session still finds its server through the local
// storage's web endpoint; only the SFTP connection is scripted.

#include "ScriptedConnection.h"
#include "StorageTest.h"

#include "platform/Clock.h"
#include "platform/Timers.h"
#include "transfer/CKConnectionDelegate.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Fixture whose session runs over a ScriptedConnection: each call the session makes is logged in
// calls as text such as "upload /r/f.temp". The test plays the server by calling the delegate
// through events(), or by setting answer to reply later.
class ScriptedTest : public ConnectedStorageTest
{
protected:
    void SetUp() override
    {
        ConnectedStorageTest::SetUp();
        // Stops the test here if no scripted connection was made, since connection() dereferences
        // it unchecked.
        ASSERT_TRUE(m_maker.connection());
    }

    void TearDown() override
    {
        ConnectedStorageTest::TearDown();
        // Clock and Timers are process-wide and tests change them; they go back to normal only
        // after the base teardown has run.
        Clock::reset();
        Timers::setScale(1.0);
    }

    ScriptedConnection &connection() { return *m_maker.connection(); }
    CKConnectionDelegate &events() { return *connection().delegate(); }

    ScriptedConnectionMaker m_maker;
};

TEST_F(ScriptedTest, ProgressShowsAmountsSpeedAndTimeLeftAndStopsAt100)
{
    const QDateTime start(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    Clock::setNow(start);
    QSignalSpy progressChanges(m_session.get(), &NorviConnection::progressChanged);
    QSignalSpy indeterminateChanges(m_session.get(), &NorviConnection::progressIsIndeterminateChanged);
    m_session->uploadFile(local(QStringLiteral("f")), 400, QStringLiteral("/r/f"));
    EXPECT_FALSE(m_session->progressIsIndeterminate());
    EXPECT_EQ(connection().calls.last(), QStringLiteral("upload /r/f.temp"));

    // Four seconds after the start, 100 of 400 bytes are out: 100 / 4 = 25 B/s, the other 300
    // bytes at that speed take 12 s, and progress is 25 percent.
    Clock::setNow(start.addSecs(4));
    events().connectionUploadSentDataOfLength(&connection(), QStringLiteral("/r/f.temp"), 100);
    EXPECT_EQ(m_session->status(), QStringLiteral("100 B / 400 B - 25 B/s - 12 seconds remaining"));
    EXPECT_EQ(m_session->progress(), 25.0f);
    EXPECT_GE(progressChanges.size(), 1);

    // More than announced is taken as all of it.
    Clock::setNow(start.addSecs(5));
    // The 1000 is capped at 400: 400 bytes in 5 s gives 80 B/s and nothing left.
    events().connectionUploadSentDataOfLength(&connection(), QStringLiteral("/r/f.temp"), 1000);
    EXPECT_EQ(m_session->status(), QStringLiteral("400 B / 400 B - 80 B/s - 0 second remaining"));
    EXPECT_EQ(m_session->progress(), 100.0f);

    // Between the upload ending and the rename answering, status is empty and progress
    // indeterminate. The upload is reported only once the .temp file has been renamed onto the
    // target.
    events().connectionUploadDidFinish(&connection(), QStringLiteral("/r/f.temp"), QString());
    EXPECT_EQ(m_session->status(), QString());
    EXPECT_TRUE(m_session->progressIsIndeterminate());
    EXPECT_EQ(connection().calls.last(), QStringLiteral("rename /r/f.temp /r/f"));
    events().connectionDidRename(&connection(), QStringLiteral("/r/f.temp"), QStringLiteral("/r/f"), QString());
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidUploadFile"), 0));
    EXPECT_EQ(m_recorder.last().error, QString());
    EXPECT_FALSE(m_session->progressIsIndeterminate());
    // At least one change to indeterminate and one back.
    EXPECT_GE(indeterminateChanges.size(), 2);
}

TEST_F(ScriptedTest, AnUploadOfUnknownSizeShowsNoProgressLine)
{
    // A size of 0 means unknown: progress is indeterminate, sent bytes produce no status line and
    // progress stays 0.
    m_session->uploadFile(local(QStringLiteral("f")), 0, QStringLiteral("/r/f"));
    EXPECT_TRUE(m_session->progressIsIndeterminate());
    events().connectionUploadSentDataOfLength(&connection(), QStringLiteral("/r/f.temp"), 100);
    EXPECT_EQ(m_session->status(), QString());
    EXPECT_EQ(m_session->progress(), 0.0f);

    // Bytes went out, so the failure is the transfer's and no folder is made.
    events().connectionUploadDidFinish(&connection(), QStringLiteral("/r/f.temp"), QStringLiteral("Connection lost"));
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidUploadFile"), 0));
    EXPECT_EQ(m_recorder.last().error, QStringLiteral("Connection lost"));
    // The whole call log is searched, so no folder creation was asked at any point.
    EXPECT_FALSE(connection().calls.join(u'\n').contains(QStringLiteral("mkdir")));
}

TEST_F(ScriptedTest, AStorageThatNeverTakesTheFileIsGivenUp)
{
    // Every folder creation "succeeds", every upload fails before a byte is sent.
    connection().answer = [](ScriptedConnection &fake, const QString &call) {
        // section(u' ', 1) keeps everything after the verb, so "mkdir /a/b" gives "/a/b".
        const QString path = call.section(u' ', 1);
        if (call.startsWith(QStringLiteral("mkdir "))) {
            // path is captured by value because it is a local of this lambda, which has returned
            // by the time the deferred answer runs.
            fake.later([&fake, path](CKConnectionDelegate &delegate) {
                delegate.connectionDidCreateDirectory(&fake, path, QString());
            });
        } else if (call.startsWith(QStringLiteral("upload "))) {
            fake.later([&fake, path](CKConnectionDelegate &delegate) {
                delegate.connectionUploadDidFinish(&fake, path, QStringLiteral("Permission denied"));
            });
        }
    };
    m_session->uploadFile(local(QStringLiteral("f")), 10, QStringLiteral("/a/b/f"));
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidUploadFile"), 5000));
    EXPECT_EQ(m_recorder.last().error, QStringLiteral("Permission denied"));
    // Folder creation is asked exactly twice for /a/b/f, and then the upload's own error is
    // reported instead of more attempts.
    EXPECT_EQ(connection().calls.filter(QStringLiteral("mkdir")).size(), 2);
}

// Only a target that exists is deleted to make room, and only once; a rename refused
// for any other reason leaves the stored file, which may be the only copy, alone.
TEST_F(ScriptedTest, AFailedRenameDeletesTheTargetOnlyWhenItExistsAndOnlyOnce)
{
    // One failure kind per case, with the numbers of delete and rename calls it must produce.
    struct Case {
        FailureKind kind;
        qsizetype deletions;
        qsizetype renames;
    };
    // AlreadyExists: the target is deleted and the rename tried again; that second rename fails
    // too, and no second delete follows. Every other kind gets one rename and no delete.
    const QList<Case> cases{{FailureKind::AlreadyExists, 1, 2},
                            {FailureKind::PermissionDenied, 0, 1},
                            {FailureKind::NoSpace, 0, 1},
                            {FailureKind::Other, 0, 1}};
    for (const Case &test : cases) {
        SCOPED_TRACE(int(test.kind));
        // The same session serves every case, so the log is cleared to count per case.
        connection().calls.clear();
        connection().answer = [kind = test.kind](ScriptedConnection &fake, const QString &call) {
            if (call.startsWith(QStringLiteral("upload "))) {
                fake.later([&fake, call](CKConnectionDelegate &delegate) {
                    // The kind is set on the connection before the delegate hears the answer, so
                    // it is in place while the session handles it.
                    fake.setFailureKind(FailureKind::None);
                    delegate.connectionUploadDidFinish(&fake, call.section(u' ', 1), QString());
                });
            } else if (call.startsWith(QStringLiteral("rename "))) {
                fake.later([&fake, call, kind](CKConnectionDelegate &delegate) {
                    fake.setFailureKind(kind);
                    // For "rename /a/f.temp /a/f", field 1 is the source and the fields from 2 on
                    // are the target.
                    delegate.connectionDidRename(&fake, call.section(u' ', 1, 1), call.section(u' ', 2),
                                                 QStringLiteral("Failure"));
                });
            } else if (call.startsWith(QStringLiteral("delete "))) {
                fake.later([&fake, call](CKConnectionDelegate &delegate) {
                    fake.setFailureKind(FailureKind::None);
                    delegate.connectionDidDeleteFile(&fake, call.section(u' ', 1), QString());
                });
            }
        };
        m_session->uploadFile(local(QStringLiteral("f")), 10, QStringLiteral("/a/f"));
        ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidUploadFile"), 5000));
        EXPECT_EQ(m_recorder.last().error, QStringLiteral("Failure"));
        EXPECT_EQ(connection().calls.filter(QStringLiteral("delete ")).size(), test.deletions);
        EXPECT_EQ(connection().calls.filter(QStringLiteral("rename ")).size(), test.renames);
    }
}

TEST_F(ScriptedTest, NamesThatLeaveTheirFolderAreDropped)
{
    // Builds a listing entry in the shape the connection delivers: name, file type and a size of
    // 1.
    const auto entry = [](const QString &name, const QString &type) {
        return QVariantMap{{cxFilenameKey, name}, {NSFileType, type}, {NSFileSize, quint64(1)}};
    };
    // With the second argument true the session goes on into subfolders, as the next expectation
    // shows.
    m_session->fetchContents(QStringLiteral("/t"), true, false);
    EXPECT_EQ(connection().calls.last(), QStringLiteral("list /t"));
    // Only fine.txt and the folder ok survive. The dot entries, the empty name and the names
    // containing a slash or climbing out of /t are dropped.
    events().connectionDidReceiveContents(
        &connection(),
        {entry(QStringLiteral(".."), NSFileTypeDirectory), entry(QStringLiteral("."), NSFileTypeDirectory),
         entry(QStringLiteral("../../etc"), NSFileTypeDirectory), entry(QStringLiteral("a/b"), NSFileTypeRegular),
         entry(QString(), NSFileTypeRegular), entry(QStringLiteral("DATET40e3b310c6bb5aa5-x/y.zip"), NSFileTypeRegular),
         entry(QStringLiteral("ok"), NSFileTypeDirectory), entry(QStringLiteral("fine.txt"), NSFileTypeRegular)},
        QStringLiteral("/t"), QString());
    // Only the plain folder is visited next.
    EXPECT_EQ(connection().calls.last(), QStringLiteral("list /t/ok"));
    // The empty listing of /t/ok ends the walk and lets the single fetch be reported.
    events().connectionDidReceiveContents(&connection(), {}, QStringLiteral("/t/ok"), QString());
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidFetchContents"), 0));
    QStringList names;
    for (const QVariant &item : m_recorder.last().contents) {
        names.append(item.toMap().value(QStringLiteral("name")).toString());
    }
    // The expected order is not the order received: fine.txt comes before ok.
    EXPECT_EQ(names, (QStringList{QStringLiteral("fine.txt"), QStringLiteral("ok")}));
    // Only /t and /t/ok were listed; the directory entry ../../etc was never visited.
    EXPECT_EQ(connection().calls.filter(QStringLiteral("list")).size(), 2);
}

TEST_F(ScriptedTest, CloseAsksOnceAndForcesTheDisconnectionWhenItDoesNotCome)
{
    // Timers run a hundred times faster, so the wait before forcing the disconnection fits within
    // the 5 s limit.
    Timers::setScale(0.01);
    // The scripted connection will not answer disconnect, so the session has to force it.
    connection().answersDisconnect = false;
    m_session->closeConnection();
    // A second close while already closing sends no second disconnect.
    m_session->closeConnection();
    EXPECT_EQ(connection().calls.filter(QStringLiteral("disconnect")).size(), 1);
    EXPECT_TRUE(m_session->closingConnection());
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidDisconnect"), 5000));
    EXPECT_EQ(connection().calls.filter(QStringLiteral("forceDisconnect")).size(), 1);
    EXPECT_EQ(connection().calls.last(), QStringLiteral("forceDisconnect"));
}

TEST_F(ScriptedTest, CloseDuringATransferCancelsItAndDisconnectsWhenItEnds)
{
    Timers::setScale(0.01);
    m_session->uploadFile(local(QStringLiteral("f")), 10, QStringLiteral("/r/f"));
    // Makes the connection report one running transfer, so close cancels it instead of
    // disconnecting.
    connection().transfers = 1;
    m_session->closeConnection();
    EXPECT_EQ(connection().calls.last(), QStringLiteral("cancelTransfer"));
    EXPECT_FALSE(connection().calls.contains(QStringLiteral("disconnect")));

    // The transfer ends cancelled; only then is disconnect asked, and the disconnection that
    // follows needs no forcing.
    events().connectionUploadSentDataOfLength(&connection(), QStringLiteral("/r/f.temp"), 5);
    events().connectionUploadDidFinish(&connection(), QStringLiteral("/r/f.temp"), QStringLiteral("Cancelled"));
    EXPECT_TRUE(connection().calls.contains(QStringLiteral("disconnect")));
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidUploadFile"), 0));
    EXPECT_EQ(m_recorder.last().error, QStringLiteral("Cancelled"));
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidDisconnect"), 5000));
    EXPECT_FALSE(connection().calls.contains(QStringLiteral("forceDisconnect")));
}

TEST_F(ScriptedTest, ADelegateThatAnswersNothingIsFine)
{
    // A plain NorviConnectionDelegate takes the recorder's place.
    NorviConnectionDelegate silent;
    m_session->setDelegate(&silent);
    m_session->deleteFile(QStringLiteral("/r/f"));
    events().connectionDidDeleteFile(&connection(), QStringLiteral("/r/f"), QString());
    m_session->closeConnection();
    // std::exchange leaves m_session empty, so the fixture keeps no reference; the weak pointer
    // shows the session releasing itself once closed.
    const std::weak_ptr<NorviConnection> session = std::exchange(m_session, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.expired(); }, 5000));
    // Only the event recorded before the delegate was replaced.
    EXPECT_EQ(m_recorder.events.size(), 1);
}

} // namespace
