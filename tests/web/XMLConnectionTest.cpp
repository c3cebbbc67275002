#include "LocalHTTPServer.h"
#include "QtPrinters.h"
#include "SystemLogCapture.h"

#include "web/ProgressIndicator.h"
#include "web/URLConnectionDelegate.h"
#include "web/XMLConnection.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

namespace {

constexpr int Patience = 20000;

class XMLDelegate : public URLConnectionDelegate
{
public:
    void connectionDidFinishWithError(URLConnection *connection, bool error) override
    {
        ++calls;
        this->error = error;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        const auto *xmlConnection = static_cast<XMLConnection *>(connection);
        documentWhenTold = xmlConnection->document();
        animatingWhenTold = connection->progressIndicator()->isAnimating();
        if (destroyConnection) {
            delete connection;
        }
    }

    bool waitForCall()
    {
        return QTest::qWaitFor([this] { return calls > 0; }, Patience);
    }

    int calls = 0;
    bool error = false;
    bool onMainThread = false;
    bool animatingWhenTold = true;
    bool destroyConnection = false;
    XMLNode *documentWhenTold = nullptr;
};

class XMLConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.isRunning()); }

    LocalHTTPServer server;
    XMLDelegate delegate;
};

} // namespace

TEST_F(XMLConnectionTest, ParsesTheReplyOfAFormPostBeforeTellingTheDelegate)
{
    server.setReply(
        QStringLiteral("relay.xml"),
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document>\n\t<send>1</send>\n</document>\n"));
    XMLConnection connection(URLRequest::withPOSTParameters(server.url(QStringLiteral("/files/relay.xml")),
                                                            {{QStringLiteral("tache"), QStringLiteral("T")}}),
                             QVariant(), &delegate);
    EXPECT_EQ(connection.document(), nullptr);
    ASSERT_TRUE(delegate.waitForCall());

    EXPECT_FALSE(delegate.error);
    EXPECT_TRUE(delegate.onMainThread);
    EXPECT_FALSE(delegate.animatingWhenTold);
    ASSERT_NE(connection.document(), nullptr);
    EXPECT_EQ(delegate.documentWhenTold, connection.document());
    EXPECT_TRUE(connection.document()->name().isNull());
    const XMLNode *send =
        connection.document()->childNamed(QStringLiteral("document"))->childNamed(QStringLiteral("send"));
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->text(), QStringLiteral("1"));
    EXPECT_EQ(server.requests().value(0).method, "POST");
}

TEST_F(XMLConnectionTest, AReplyThatIsNotXMLIsLoggedAndGivesNoDocument)
{
    // Latin-1 bytes, as a server's error page might send them.
    const QByteArray page("<html><body>Erreur interne \xe9 500<br></body></html>");
    server.setReply(QStringLiteral("page.html"), page);
    SystemLogCapture log;
    const QString url = server.url(QStringLiteral("/files/page.html"));
    XMLConnection connection(url, QVariant(), &delegate);
    ASSERT_TRUE(delegate.waitForCall());

    EXPECT_TRUE(delegate.error);
    EXPECT_EQ(connection.document(), nullptr);
    EXPECT_EQ(connection.receivedData(), page);
    EXPECT_EQ(log.lines(), QStringList({QStringLiteral("XML error in ") + url,
                                        QStringLiteral("<html><body>Erreur interne \u00e9 500<br></body></html>")}));
}

TEST_F(XMLConnectionTest, ATransferFailureIsReportedAtOnceWithoutParsing)
{
    SystemLogCapture log;
    XMLConnection connection(server.url(QStringLiteral("/close")), QVariant(), &delegate);
    ASSERT_TRUE(delegate.waitForCall());
    EXPECT_TRUE(delegate.error);
    EXPECT_EQ(connection.document(), nullptr);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST_F(XMLConnectionTest, AnXMLAnswerWithAnErrorStatusStillGivesItsDocument)
{
    server.setReply(
        QStringLiteral("refused.xml"),
        QByteArrayLiteral("<document><erreur><lastErrorComment>Bad key</lastErrorComment></erreur></document>"));
    XMLConnection connection(server.url(QStringLiteral("/status/403/refused.xml")), QVariant(), &delegate);
    ASSERT_TRUE(delegate.waitForCall());
    EXPECT_FALSE(delegate.error);
    ASSERT_NE(connection.document(), nullptr);
    EXPECT_EQ(connection.document()
                  ->childNamed(QStringLiteral("document"))
                  ->childNamed(QStringLiteral("erreur"))
                  ->childNamed(QStringLiteral("lastErrorComment"))
                  ->text(),
              QStringLiteral("Bad key"));
}

TEST_F(XMLConnectionTest, TheDelegateMayDestroyTheConnectionInItsCallback)
{
    server.setReply(QStringLiteral("relay.xml"), QByteArrayLiteral("<document><send>1</send></document>"));
    delegate.destroyConnection = true;
    new XMLConnection(server.url(QStringLiteral("/files/relay.xml")), QVariant(), &delegate);
    ASSERT_TRUE(delegate.waitForCall());
    EXPECT_FALSE(delegate.error);
    EXPECT_NE(delegate.documentWhenTold, nullptr);
    QTest::qWait(50);
    EXPECT_EQ(delegate.calls, 1);
}
