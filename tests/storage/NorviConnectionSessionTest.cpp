/*
 * Tests how a session opens against the local storage. It posts the account to /secure_server.php
 * to learn its server, logs in over SSH and records the host key. It also makes a numbered scratch
 * folder for this process and, in check mode, reads quota.xml and date.txt into the preferences.
 * Every failure must end in exactly one connectionDidFailToConnectWithError carrying a fixed
 * message, a reason and a FailureKind. A connected session keeps itself alive until it has
 * disconnected, and a client may drop its reference inside any callback.
 */
#include "StorageTest.h"

#include "platform/ApplicationAdditions.h"
#include "preferences/PreferencesManager.h"
#include "transfer/CKConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Fixed prefixes of the failure messages; the reason follows after ": ".
const QString LookupFailed = QStringLiteral("Error while getting the server for your account");
const QString ConnectFailed = QStringLiteral("Error while connecting to the server");

// A port on which nothing listens.
int closedPort()
{
    // Listening without a port takes a free one, and the server closes when probe is destroyed on
    // return, so the number is returned with nothing listening on it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Accepts connections and closes each at once, in the middle of the SSH handshake.
class ClosingServer : public QTcpServer
{
public:
    // The identification line lets the client start the SSH exchange before abort drops the
    // socket. deleteLater defers the deletion because this runs inside the signal.
    ClosingServer()
    {
        listen(QHostAddress::LocalHost);
        QObject::connect(this, &QTcpServer::newConnection, this, [this] {
            // Loops so that connections arriving together are all closed.
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->write("SSH-2.0-Closing\r\n");
                socket->flush();
                socket->abort();
                socket->deleteLater();
            }
        });
    }
};

class SessionTest : public StorageTest
{
protected:
    void TearDown() override
    {
        // Put back the account files that a test replaced.
        storage().writeFile(QStringLiteral("/quota.xml"), m_quota);
        storage().writeFile(QStringLiteral("/date.txt"), m_date);
        StorageTest::TearDown();
    }

    void SetUp() override
    {
        StorageTest::SetUp();
        m_quota = readFile(onStorage(QStringLiteral("/quota.xml")));
        m_date = readFile(onStorage(QStringLiteral("/date.txt")));
    }

    QByteArray m_quota;
    QByteArray m_date;
};

TEST_F(SessionTest, CheckModeLooksUpTheServerLogsInAndRefreshesTheAccountFigures)
{
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    // Stale values that the check must overwrite.
    preferences.setServer(QStringLiteral("stale"));
    preferences.setSavedFiles(7);
    preferences.setRenewalDate(QStringLiteral("never"));
    // The later check expects exactly one more than this count, so lookups made before the test do
    // not count.
    const int lookupsBefore = int(storage().receivedRequests(QStringLiteral("/secure_server.php")).size());

    m_session = connected(true);
    ASSERT_TRUE(m_session);

    EXPECT_EQ(preferences.server(), storage().serverName());
    EXPECT_EQ(preferences.savedFiles(), 42);
    EXPECT_EQ(preferences.quotaFiles(), 100000);
    EXPECT_EQ(preferences.usedSpace(), 2048ull * 1024);
    EXPECT_EQ(preferences.maxSpace(), 10485760ull * 1024);
    EXPECT_EQ(preferences.renewalDate(), QStringLiteral("31/12/2030"));
    EXPECT_FALSE(m_session->progressIsIndeterminate());
    // The connect is the only event.
    EXPECT_EQ(m_recorder.events.size(), 1);

    // One lookup, with the service's body and both content types in one header.
    const QList<LocalStorage::Request> lookups = storage().receivedRequests(QStringLiteral("/secure_server.php"));
    ASSERT_EQ(lookups.size(), lookupsBefore + 1);
    const LocalStorage::Request &lookup = lookups.last();
    EXPECT_EQ(lookup.method, QStringLiteral("POST"));
    EXPECT_EQ(lookup.body, QByteArrayLiteral("key=velrakey&login=") + storage().user().toUtf8());
    QStringList contentTypes;
    // Every Content-Type header is gathered, so the check also proves there is just one, holding
    // both types joined by a comma.
    for (const auto &[name, value] : lookup.headers) {
        if (name.compare(QStringLiteral("Content-Type"), Qt::CaseInsensitive) == 0) {
            contentTypes.append(value);
        }
    }
    EXPECT_EQ(contentTypes, QStringList{QStringLiteral(
                                "application/x-www-form-urlencoded,multipart/form-data; boundary=0xKhTmLbOuNdArY")});

    // The host key is recorded beside the other files of the user.
    const QByteArray knownHosts = readFile(ApplicationAdditions::supportDirectory() + QStringLiteral("/known_hosts"));
    EXPECT_TRUE(knownHosts.contains(QStringLiteral("[127.0.0.1]:%1").arg(storage().port()).toUtf8()))
        << knownHosts.constData();

    // The scratch folder belongs to this process and goes with the session.
    const QString scratch = m_session->tempDirectory();
    // Scratch folders sit under the application's temp folder, in a subfolder named by the process
    // id.
    EXPECT_EQ(
        QFileInfo(scratch).path(),
        QStringLiteral("%1/%2").arg(ApplicationAdditions::tempDirectory()).arg(QCoreApplication::applicationPid()));
    EXPECT_TRUE(QFileInfo(scratch).isDir());
    close(m_session);
    // Closing the session removes its scratch folder.
    EXPECT_FALSE(QFileInfo::exists(scratch));
}

TEST_F(SessionTest, ScratchFoldersAreNumberedInTheOrderSessionsConnect)
{
    std::shared_ptr<NorviConnection> first = connected();
    std::shared_ptr<NorviConnection> second = connected();
    ASSERT_TRUE(first && second);
    // Folder names are numbers: if the first session got n, the second gets n + 1.
    const int number = QFileInfo(first->tempDirectory()).fileName().toInt();
    EXPECT_EQ(QFileInfo(second->tempDirectory()).fileName(), QString::number(number + 1));

    // A folder of the next number left by an earlier process of the same id is emptied.
    const QString stale =
        QStringLiteral("%1/%2/stale.txt").arg(QFileInfo(first->tempDirectory()).path()).arg(number + 2);
    ASSERT_TRUE(writeFile(stale, "left over"));
    std::shared_ptr<NorviConnection> third = connected();
    EXPECT_FALSE(QFileInfo::exists(stale));
    close(first);
    close(second);
    close(third);
}

TEST_F(SessionTest, TheAccountNameIsSentAsItIsInASCII)
{
    // An account name with &, =, spaces, accented letters and a Chinese character.
    PreferencesManager::sharedManager().setAccount(QStringLiteral("a&b=c d\u00e9j\u00e0 \u4e2d"));
    m_session = open();
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidFailToConnectWithError")));
    EXPECT_TRUE(m_recorder.last().error.startsWith(ConnectFailed + QStringLiteral(": ")))
        << qPrintable(m_recorder.last().error);
    // Accents are reduced to their base letter, the Chinese character becomes ?, and & and = go
    // out unescaped. The failure is the connection's, so the lookup itself went through.
    EXPECT_EQ(storage().receivedRequests(QStringLiteral("/secure_server.php")).last().body,
              QByteArrayLiteral("key=velrakey&login=a&b=c deja ?"));
}

// One way to make opening fail, with the message and FailureKind it must produce; name also names
// the test instance.
struct FailureCase {
    const char *name;
    // What is changed before the session opens.
    std::function<void(LocalStorage &)> arrange;
    // Followed by ": " and the reason.
    QString message;
    FailureKind kind;
};

class SessionFailureTest : public SessionTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(SessionFailureTest, EndsInOneFailureAndNothingElse)
{
    // Made for every case, but only ServerClosesDuringTheHandshake uses it; its port reaches that
    // capture-less arrange lambda through an environment variable.
    ClosingServer closing;
    ASSERT_TRUE(closing.isListening());
    qputenv("NORVI_TEST_CLOSING_PORT", QByteArray::number(closing.serverPort()));
    GetParam().arrange(storage());

    m_session = open();
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidFailToConnectWithError")));
    const QString error = m_recorder.last().error;
    EXPECT_TRUE(error.startsWith(GetParam().message + QStringLiteral(": "))) << qPrintable(error);
    // A reason of at least one character must follow the ": ".
    EXPECT_GT(error.size(), GetParam().message.size() + 2) << "the reason follows the message";
    EXPECT_EQ(m_session->failureKind(), GetParam().kind) << qPrintable(error);
    EXPECT_FALSE(m_session->progressIsIndeterminate());

    // Nothing follows, and the session is not kept alive by anything but its client.
    QTest::qWait(200);
    EXPECT_EQ(m_recorder.events.size(), 1);
    // The QPointer turns null once the QObject is deleted, which must happen after the client's
    // reference is dropped and released sessions are deleted.
    const QPointer<NorviConnection> session(m_session.get());
    m_session.reset();
    deleteReleasedSessions();
    EXPECT_TRUE(session.isNull());
    storage().useForSession();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SessionFailureTest,
    ::testing::Values(
        FailureCase{"WrongPassword",
                    [](LocalStorage &) { PreferencesManager::sharedManager().setPassword(QStringLiteral("wrong")); },
                    ConnectFailed, FailureKind::AuthenticationFailed},
        FailureCase{"UnreachableLookup",
                    [](LocalStorage &) {
                        // The lookup address points at a port on which nothing listens.
                        qputenv("NORVI_SERVICE_URL", QStringLiteral("https://127.0.0.1:%1").arg(closedPort()).toUtf8());
                    },
                    LookupFailed, FailureKind::HostUnreachable},
        FailureCase{"LookupReplyIsNotXML",
                    [](LocalStorage &storage) {
                        storage.setReply(QStringLiteral("secure_server.php"), "Service unavailable, try later");
                    },
                    LookupFailed, FailureKind::Other},
        FailureCase{"LookupReplyNamesNoServer",
                    [](LocalStorage &storage) {
                        storage.setReply(QStringLiteral("secure_server.php"),
                                         "<reponse><erreur>unknown account</erreur><serveurs/></reponse>");
                    },
                    LookupFailed, FailureKind::Other},
        FailureCase{"LookupAnswersWithAnErrorPage",
                    [](LocalStorage &storage) {
                        // An HTML body with status 500.
                        storage.setReply(QStringLiteral("secure_server.php"), "<html><body>Oops</body></html>", 500);
                    },
                    LookupFailed, FailureKind::Other},
        FailureCase{"NothingListensOnTheStoragePort",
                    [](LocalStorage &) { PreferencesManager::sharedManager().setPortNumber(closedPort()); },
                    ConnectFailed, FailureKind::HostUnreachable},
        FailureCase{"ServerClosesDuringTheHandshake",
                    [](LocalStorage &) {
                        // The storage port becomes the ClosingServer's, read back from the
                        // variable set at the start of the test.
                        PreferencesManager::sharedManager().setPortNumber(
                            qEnvironmentVariableIntValue("NORVI_TEST_CLOSING_PORT"));
                    },
                    ConnectFailed, FailureKind::HostUnreachable}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

struct LookupReplyCase {
    const char *name;
    QByteArray reply;
};

class LookupReplyTest : public SessionTest, public ::testing::WithParamInterface<LookupReplyCase>
{
};

TEST_P(LookupReplyTest, NamesTheServer)
{
    ASSERT_TRUE(storage().setReply(QStringLiteral("secure_server.php"), GetParam().reply));
    m_session = connected();
    // Every reply names 127.0.0. The last serveur element wins and the root's name does not
    // matter. Unclosed markup is still read, and text inside nested elements is joined.
    EXPECT_EQ(PreferencesManager::sharedManager().server(), QStringLiteral("127.0.0"));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LookupReplyTest,
    ::testing::Values(
        LookupReplyCase{"LastServerElementCounts",
                        "<reponse><serveur>elsewhere</serveur><serveur>127.0.0</serveur></reponse>"},
        LookupReplyCase{"AnyRootName", "<answer><other>x</other><serveur>127.0.0</serveur></answer>"},
        LookupReplyCase{"UnclosedMarkupIsRepaired", "<reponse><serveur>127.0.0</serveur><note>unfinished"},
        LookupReplyCase{"TextInsideNestedElements", "<reponse><serveur><b>127.0</b>.0</serveur></reponse>"}),
    [](const ::testing::TestParamInfo<LookupReplyCase> &info) { return std::string(info.param.name); });

// The storage's account files for one case and the figures they must yield.
struct AccountFilesCase {
    const char *name;
    // None: the file is missing on the storage.
    std::optional<QByteArray> quota;
    std::optional<QByteArray> date;
    int savedFiles;
    int quotaFiles;
    quint64 usedSpace;
    quint64 maxSpace;
    QString renewalDate;
};

class AccountFilesTest : public SessionTest, public ::testing::WithParamInterface<AccountFilesCase>
{
};

TEST_P(AccountFilesTest, AreReadToleratingWhatIsMissingOrDamaged)
{
    const AccountFilesCase &files = GetParam();
    // A file given as nullopt is removed from the storage instead of written.
    for (const auto &[path, content] :
         {std::pair{QStringLiteral("/quota.xml"), files.quota}, std::pair{QStringLiteral("/date.txt"), files.date}}) {
        if (content) {
            ASSERT_TRUE(storage().writeFile(path, *content));
        } else {
            QFile::remove(onStorage(path));
        }
    }
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    // Seeds values no case expects, so a reader that leaves them untouched fails. With both files
    // missing, the figures fall back to 0 and an empty date.
    preferences.setSavedFiles(-1);
    preferences.setUsedSpace(1);
    preferences.setRenewalDate(QStringLiteral("before"));

    m_session = connected(true);
    EXPECT_EQ(preferences.savedFiles(), files.savedFiles);
    EXPECT_EQ(preferences.quotaFiles(), files.quotaFiles);
    EXPECT_EQ(preferences.usedSpace(), files.usedSpace);
    EXPECT_EQ(preferences.maxSpace(), files.maxSpace);
    EXPECT_EQ(preferences.renewalDate(), files.renewalDate);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AccountFilesTest,
    ::testing::Values(AccountFilesCase{"BothMissing", std::nullopt, std::nullopt, 0, 0, 0, 0, QString()},
                      AccountFilesCase{"QuotaIsNotXML", QByteArray("quota: 12 files"), QByteArray(" 1/2/2031\n"), 0, 0,
                                       0, 0, QStringLiteral(" 1/2/2031\n")},
                      AccountFilesCase{"LeadingNumbersAndLimits",
                                       QByteArray("<q><nbFichiers> 12 files</nbFichiers><nbFichiers>13</nbFichiers>"
                                                  "<qtaFichiers>99999999999</qtaFichiers><espaceUtil>-5</espaceUtil>"
                                                  "<espaceTotal>1</espaceTotal></q>"),
                                       QByteArray("31/12/2030"), 13, 2147483647, 0, 1024, QStringLiteral("31/12/2030")},
                      AccountFilesCase{"DateIsLatin1", QByteArray("<q><nbFichiers>1</nbFichiers></q>"),
                                       QByteArray("d\xe9"
                                                  "cembre"),
                                       1, 0, 0, 0, QStringLiteral("d\u00e9cembre")}),
    [](const ::testing::TestParamInfo<AccountFilesCase> &info) { return std::string(info.param.name); });

TEST_F(SessionTest, HoldsItselfWhileConnectedSoTheClientMayLetGo)
{
    std::shared_ptr<NorviConnection> session = connected();
    ASSERT_TRUE(session);
    // The weak pointer and the QPointer watch the session without keeping it alive.
    const std::weak_ptr<NorviConnection> weak = session;
    const QPointer<NorviConnection> object(session.get());
    session.reset();
    deleteReleasedSessions();
    // Still alive with no client reference: the connected session holds itself.
    ASSERT_FALSE(weak.expired());

    // The client lets go inside the disconnection callback as well.
    m_recorder.onEvent = [&](const SessionRecorder::Event &event) {
        if (event.name == QStringLiteral("connectionDidDisconnect")) {
            session.reset();
        }
    };
    session = weak.lock();
    session->closeConnection();
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidDisconnect")));
    // After the disconnection nothing owns the session any more.
    EXPECT_TRUE(weak.expired());
    deleteReleasedSessions();
    EXPECT_TRUE(object.isNull());
}

TEST_F(SessionTest, ClientMayLetGoInsideTheFailureCallback)
{
    PreferencesManager::sharedManager().setPassword(QStringLiteral("wrong"));
    std::shared_ptr<NorviConnection> session = open();
    const QPointer<NorviConnection> object(session.get());
    // Drops the only client reference from inside the failure callback.
    m_recorder.onEvent = [&](const SessionRecorder::Event &) { session.reset(); };
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("connectionDidFailToConnectWithError")));
    QTest::qWait(100);
    deleteReleasedSessions();
    EXPECT_TRUE(object.isNull());
    EXPECT_EQ(m_recorder.events.size(), 1);
}

TEST_F(SessionTest, CloseDuringTheLookupNeverConnects)
{
    std::shared_ptr<NorviConnection> session = open();
    session->closeConnection();
    // A second gives the session time to go on connecting if closing had not stopped it.
    QTest::qWait(1000);
    // No connection object was ever created.
    EXPECT_EQ(session->connection(), nullptr);
    EXPECT_EQ(m_recorder.count(QStringLiteral("connectionDidConnect")), 0);
}

} // namespace
