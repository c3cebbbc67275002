#include "LocalStorage.h"
#include "SharedLocalStorage.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// What the storage session and the mail relay will rely on: the web endpoints answer over
// TLS with the harness's own CA, replies can be replaced, and every request is recorded.
class LocalStorageTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(storage().isRunning()) << qPrintable(storage().errorString()); }

    static LocalStorage &storage() { return sharedLocalStorage(); }

    // Status and body of a POST to the service's web host.
    std::pair<int, QByteArray> post(const QString &path, const QByteArray &body, const QByteArray &contentType)
    {
        QNetworkRequest request(QUrl(storage().serviceURL() + path));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(storage().caFile()));
        request.setSslConfiguration(tls);
        request.setRawHeader("Content-Type", contentType);
        QNetworkReply *reply = m_network.post(request, body);
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 30000));
        // A TLS or connection failure leaves the status at 0.
        const std::pair<int, QByteArray> result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                                reply->readAll()};
        reply->deleteLater();
        return result;
    }

    QNetworkAccessManager m_network;
};

TEST_F(LocalStorageTest, TheLookupNamesAServerThatIsTheStorageAddress)
{
    const auto [status, body] =
        post(QStringLiteral("/secure_server.php"), "key=velrakey&login=a&b=c",
             "application/x-www-form-urlencoded, multipart/form-data; boundary=0xKhTmLbOuNdArY");
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(body.contains(QByteArray("<serveur>" + storage().serverName().toUtf8() + "</serveur>")))
        << body.constData();
    EXPECT_EQ(storage().serverName() + QLatin1Char('.') + storage().storageDomain(), storage().host());

    const QList<LocalStorage::Request> requests = storage().receivedRequests(QStringLiteral("/secure_server.php"));
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().method, QStringLiteral("POST"));
    EXPECT_EQ(requests.last().body, "key=velrakey&login=a&b=c");
    const auto contentType =
        std::find_if(requests.last().headers.begin(), requests.last().headers.end(),
                     [](const auto &header) { return header.first == QLatin1String("Content-Type"); });
    ASSERT_NE(contentType, requests.last().headers.end());
    EXPECT_EQ(contentType->second,
              QStringLiteral("application/x-www-form-urlencoded, multipart/form-data; boundary=0xKhTmLbOuNdArY"));
}

TEST_F(LocalStorageTest, TheRelayRecordsEachRequestAndRepliesAsSet)
{
    const QByteArray form = "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"tache\"\r\n\r\nT\r\n"
                            "--0xKhTmLbOuNdArY--";
    auto [status, body] =
        post(QStringLiteral("/api_smtp_relay.php"), form, "multipart/form-data; boundary=0xKhTmLbOuNdArY");
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(body.contains("<send>1</send>")) << body.constData();
    EXPECT_EQ(storage().receivedRequests(QStringLiteral("/api_smtp_relay.php")).last().body, form);

    const QByteArray refusal =
        "<document><send>0</send><erreur><lastErrorComment>full</lastErrorComment></erreur></document>";
    ASSERT_TRUE(storage().setReply(QStringLiteral("api_smtp_relay.php"), refusal, 500));
    std::tie(status, body) = post(QStringLiteral("/api_smtp_relay.php"), "x", "text/plain");
    EXPECT_EQ(status, 500);
    EXPECT_EQ(body, refusal);
    ASSERT_TRUE(storage().setReply(QStringLiteral("api_smtp_relay.php"), "<document><send>1</send></document>"));
}

TEST_F(LocalStorageTest, TheStorageHoldsTheAccountFiles)
{
    QFile quota(storage().dataFolder() + QStringLiteral("/quota.xml"));
    ASSERT_TRUE(quota.open(QIODevice::ReadOnly));
    const QByteArray text = quota.readAll();
    for (const char *element : {"nbFichiers", "qtaFichiers", "espaceUtil", "espaceTotal"}) {
        EXPECT_TRUE(text.contains(QByteArray(QByteArray("<") + element + ">"))) << element;
    }
    EXPECT_TRUE(QFile::exists(storage().dataFolder() + QStringLiteral("/date.txt")));
    ASSERT_TRUE(storage().writeFile(QStringLiteral("/vurezaradov/_mac/t/a.zip"), "zip"));
    QFile written(storage().dataFolder() + QStringLiteral("/vurezaradov/_mac/t/a.zip"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "zip");
}

} // namespace
