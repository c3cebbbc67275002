#include "LocalHTTPServer.h"
#include "QtPrinters.h"

#include "web/ProgressIndicator.h"
#include "web/URLConnection.h"
#include "web/URLConnectionDelegate.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int Patience = 20000;

class RecordingDelegate : public URLConnectionDelegate
{
public:
    void connectionDidFinishWithError(URLConnection *connection, bool error) override
    {
        ++calls;
        this->connection = connection;
        this->error = error;
        animatingWhenTold = connection->progressIndicator()->isAnimating();
    }

    bool waitForCall()
    {
        return QTest::qWaitFor([this] { return calls > 0; }, Patience);
    }

    int calls = 0;
    URLConnection *connection = nullptr;
    bool error = false;
    bool animatingWhenTold = true;
};

// The unique request the server received.
LocalHTTPServer::Request onlyRequest(const LocalHTTPServer &server)
{
    const QList<LocalHTTPServer::Request> requests = server.requests();
    EXPECT_EQ(requests.size(), 1);
    return requests.value(0);
}

class URLConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isRunning());
        server.setReply(QStringLiteral("reply.xml"), QByteArrayLiteral("<document><send>1</send></document>"));
    }

    LocalHTTPServer server;
    RecordingDelegate delegate;
};

} // namespace

TEST_F(URLConnectionTest, PostsExactlyOneStringFieldAsAMultipartForm)
{
    URLConnection connection(URLRequest::withPOSTParameters(server.url(QStringLiteral("/files/reply.xml")),
                                                            {{QStringLiteral("tache"), QStringLiteral("T")}}),
                             QVariant(), &delegate);
    ASSERT_TRUE(delegate.waitForCall());
    EXPECT_FALSE(delegate.error);

    const LocalHTTPServer::Request request = onlyRequest(server);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/files/reply.xml");
    EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=0xKhTmLbOuNdArY");
    EXPECT_EQ(request.body, "--0xKhTmLbOuNdArY\r\n"
                            "Content-Disposition: form-data; name=\"tache\"\r\n\r\n"
                            "T\r\n"
                            "--0xKhTmLbOuNdArY--");
    EXPECT_EQ(connection.receivedData(), "<document><send>1</send></document>");
}

TEST_F(URLConnectionTest, PostsFilesRepeatedFieldsAndOtherValuesUnescaped)
{
    const QByteArray file("\x00\x01\r\n--0xKh\xff", 10);
    URLConnection connection(URLRequest::withPOSTParameters(
                                 server.url(QStringLiteral("/files/reply.xml")),
                                 {{QStringLiteral("attachment"), file},
                                  {QStringLiteral("count"), 42},
                                  {QStringLiteral("to"), QStringList{QStringLiteral("a@b.c"), QStringLiteral("d e")}},
                                  {QStringLiteral("zsubject"), QStringLiteral("Rapport \u00e9t\u00e9 & co=1%")}}),
                             QVariant(), &delegate);
    ASSERT_TRUE(delegate.waitForCall());
    EXPECT_FALSE(delegate.error);

    const QByteArray expected =
        QByteArray("--0xKhTmLbOuNdArY\r\n"
                   "Content-Disposition: form-data; name=\"attachment\"; filename=\"attachment\"\r\n"
                   "Content-Type: application/octet-stream\r\n\r\n") +
        file +
        "\r\n"
        "--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"count\"\r\n\r\n"
        "42\r\n"
        "--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"to\"\r\n\r\n"
        "a@b.c\r\n"
        "--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"to\"\r\n\r\n"
        "d e\r\n"
        "--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"zsubject\"\r\n\r\n"
        "Rapport \xc3\xa9t\xc3\xa9 & co=1%\r\n"
        "--0xKhTmLbOuNdArY--";
    EXPECT_EQ(onlyRequest(server).body, expected);
}

TEST_F(URLConnectionTest, PostWithoutParametersHasNoBodyAndNoContentType)
{
    URLConnection connection(URLRequest::withPOSTParameters(server.url(QStringLiteral("/files/reply.xml")), {}),
                             QVariant(), &delegate);
    ASSERT_TRUE(delegate.waitForCall());
    EXPECT_FALSE(delegate.error);

    const LocalHTTPServer::Request request = onlyRequest(server);
    EXPECT_EQ(request.method, "POST");
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_TRUE(request.header("Content-Type").isNull());
}

TEST_F(URLConnectionTest, GetSendsTheParametersAsAnEncodedQuery)
{
    const struct {
        QVariantMap parameters;
        const char *path;
    } cases[] = {
        {{{QStringLiteral("a"), QStringLiteral("x y")},
          {QStringLiteral("b"), QStringList{QStringLiteral("1"), QStringLiteral("2")}}},
         "/files/reply.xml?a=x%20y&b=1&b=2"},
        {{{QStringLiteral("k&=?"), QStringLiteral("\u00e9/+#%")}}, "/files/reply.xml?k%26%3D%3F=%C3%A9%2F%2B%23%25"},
        {{}, "/files/reply.xml"},
    };
    for (const auto &c : cases) {
        LocalHTTPServer caseServer;
        caseServer.setReply(QStringLiteral("reply.xml"), QByteArrayLiteral("<ok/>"));
        RecordingDelegate caseDelegate;
        URLConnection connection(
            URLRequest::withGETParameters(caseServer.url(QStringLiteral("/files/reply.xml")), c.parameters), QVariant(),
            &caseDelegate);
        ASSERT_TRUE(caseDelegate.waitForCall());
        EXPECT_FALSE(caseDelegate.error);
        const LocalHTTPServer::Request request = onlyRequest(caseServer);
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, c.path);
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(connection.receivedData(), "<ok/>");
    }
}

TEST_F(URLConnectionTest, FollowsRedirectsAndKeepsOnlyTheLastResponse)
{
    for (const int status : {301, 302, 303, 307, 308}) {
        LocalHTTPServer caseServer;
        caseServer.setReply(QStringLiteral("reply.xml"), QByteArrayLiteral("<moved/>"));
        RecordingDelegate caseDelegate;
        URLConnection connection(caseServer.url(QStringLiteral("/redirect/%1/files/reply.xml").arg(status)), QVariant(),
                                 &caseDelegate);
        ASSERT_TRUE(caseDelegate.waitForCall());
        EXPECT_FALSE(caseDelegate.error) << status;
        ASSERT_TRUE(connection.receivedResponse().has_value());
        EXPECT_EQ(connection.receivedResponse()->statusCode, 200);
        EXPECT_EQ(connection.receivedResponse()->url.path(), QStringLiteral("/files/reply.xml"));
        EXPECT_EQ(connection.receivedData(), "<moved/>");
        const QList<LocalHTTPServer::Request> requests = caseServer.requests();
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests[1].path, "/files/reply.xml");
    }
}

TEST_F(URLConnectionTest, AnHTTPErrorStatusIsAnAnswerNotAFailure)
{
    server.setReply(QStringLiteral("error.xml"), QByteArrayLiteral("<document><erreur/></document>"));
    for (const int status : {400, 401, 404, 500, 503}) {
        RecordingDelegate caseDelegate;
        URLConnection connection(server.url(QStringLiteral("/status/%1/error.xml").arg(status)), QVariant(),
                                 &caseDelegate);
        ASSERT_TRUE(caseDelegate.waitForCall());
        EXPECT_FALSE(caseDelegate.error) << status;
        ASSERT_TRUE(connection.receivedResponse().has_value());
        EXPECT_EQ(connection.receivedResponse()->statusCode, status);
        EXPECT_EQ(connection.receivedData(), "<document><erreur/></document>");
    }
}

TEST_F(URLConnectionTest, ATransferFailureIsReportedWithWhatHadArrived)
{
    server.setReply(QStringLiteral("partial.xml"), QByteArrayLiteral("<document><send>"));

    // A port that nobody listens on: bound, then let go.
    QTcpServer closedPort;
    ASSERT_TRUE(closedPort.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/files/reply.xml").arg(closedPort.serverPort());
    closedPort.close();

    const struct {
        QString url;
        QByteArray received;
    } cases[] = {
        {server.url(QStringLiteral("/close")), QByteArray()},
        {server.url(QStringLiteral("/truncate/partial.xml")), QByteArrayLiteral("<document><send>")},
        {refused, QByteArray()},
    };
    for (const auto &c : cases) {
        RecordingDelegate caseDelegate;
        URLConnection connection(c.url, QStringLiteral("context"), &caseDelegate);
        ASSERT_TRUE(caseDelegate.waitForCall()) << c.url.toStdString();
        EXPECT_TRUE(caseDelegate.error) << c.url.toStdString();
        EXPECT_EQ(caseDelegate.calls, 1);
        EXPECT_EQ(connection.receivedData(), c.received);
        EXPECT_FALSE(connection.progressIndicator()->isAnimating());
    }
}

TEST_F(URLConnectionTest, TellsTheDelegateOnceWithTheContextAfterTheIndicatorStopped)
{
    URLConnection connection(server.url(QStringLiteral("/files/reply.xml")), QStringLiteral("my context"), &delegate);
    EXPECT_TRUE(connection.progressIndicator()->isAnimating());
    ASSERT_TRUE(delegate.waitForCall());
    QTest::qWait(100);
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_EQ(delegate.connection, &connection);
    EXPECT_FALSE(delegate.animatingWhenTold);
    EXPECT_EQ(connection.context(), QVariant(QStringLiteral("my context")));
    EXPECT_EQ(connection.request().url(), QUrl(server.url(QStringLiteral("/files/reply.xml"))));
    EXPECT_EQ(connection.delegate(), &delegate);
    ASSERT_TRUE(connection.receivedResponse().has_value());
    EXPECT_EQ(connection.receivedResponse()->statusCode, 200);
}

TEST_F(URLConnectionTest, TheDelegateMayDestroyTheConnectionInItsCallback)
{
    class DestroyingDelegate : public URLConnectionDelegate
    {
    public:
        void connectionDidFinishWithError(URLConnection *connection, bool error) override
        {
            received = connection->receivedData();
            this->error = error;
            delete connection;
            done = true;
        }
        QByteArray received;
        bool error = true;
        bool done = false;
    } destroyingDelegate;

    new URLConnection(server.url(QStringLiteral("/files/reply.xml")), QVariant(), &destroyingDelegate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return destroyingDelegate.done; }, Patience));
    EXPECT_FALSE(destroyingDelegate.error);
    EXPECT_EQ(destroyingDelegate.received, "<document><send>1</send></document>");
    // Let the deferred deletions run.
    QTest::qWait(50);
}

TEST(URLConnectionTLS, TrustsTheExtraCertificateAuthorityBesidesTheSystemOnes)
{
    QTemporaryDir folder;
    const QString certificate = folder.filePath(QStringLiteral("certificate.pem"));
    const QString key = folder.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), certificate});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0);

    LocalHTTPServer server(certificate, key);
    ASSERT_TRUE(server.isRunning());
    server.setReply(QStringLiteral("reply.xml"), QByteArrayLiteral("<secure/>"));

    const struct {
        QString caFile;
        bool error;
    } cases[] = {{QString(), true}, {certificate, false}};
    for (const auto &c : cases) {
        qputenv("NORVI_CA_FILE", c.caFile.toUtf8());
        RecordingDelegate delegate;
        URLConnection connection(server.url(QStringLiteral("/files/reply.xml")), QVariant(), &delegate);
        ASSERT_TRUE(delegate.waitForCall());
        EXPECT_EQ(delegate.error, c.error) << c.caFile.toStdString();
        EXPECT_EQ(connection.receivedData(), c.error ? QByteArray() : QByteArrayLiteral("<secure/>"));
    }
    qunsetenv("NORVI_CA_FILE");
    EXPECT_EQ(server.requests().size(), 1);
}
