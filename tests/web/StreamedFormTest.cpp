#include "LocalHTTPServer.h"
#include "QtPrinters.h"
#include "ScratchFiles.h"

#include "platform/ApplicationAdditions.h"
#include "web/URLConnection.h"
#include "web/URLConnectionDelegate.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int Patience = 60000;

class FinishedDelegate : public URLConnectionDelegate
{
public:
    void connectionDidFinishWithError(URLConnection *, bool error) override
    {
        finished = true;
        this->error = error;
    }

    bool finished = false;
    bool error = true;
};

// A report-like text: lines with accents, a CJK character and one outside
// the BMP, so that every UTF-8 length shows.
QString reportText(int lines)
{
    QString text = QStringLiteral("----- Summary :\nR\u00e9sultat : OK\n\n\n----- Details :\n");
    for (int i = 0; i < lines; ++i) {
        text += QStringLiteral("14-05-2011 10:00:00 - /home/ann/Caf\u00e9/\u6587\u66f8 %1 \U0001F600.txt successfully "
                               "saved (%2 B)\n")
                    .arg(i)
                    .arg(200 + i % 400);
    }
    return text;
}

// The text handed over line by line, each line's UTF-8 on its own.
URLRequest::StreamedText streamed(const QString &text)
{
    return {[text](const URLRequest::Sink &sink) {
        const QList<QStringView> lines = QStringView(text).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                sink("\n");
            }
            sink(lines[i].toUtf8());
        }
    }};
}

// The fields of a report mail, its message as a plain text (as in memory)
// or streamed.
QVariantMap mailFields(const QString &message, bool streamedMessage)
{
    return {{QStringLiteral("login"), QStringLiteral("ann")},
            {QStringLiteral("tache"), QStringLiteral("Docs \u00e9t\u00e9")},
            {QStringLiteral("objet"), QStringLiteral("Report of task Docs \u00e9t\u00e9")},
            {QStringLiteral("message"), streamedMessage ? QVariant::fromValue(streamed(message)) : QVariant(message)},
            {QStringLiteral("key"), QStringLiteral("0123456789abcdef0123456789abcdef")}};
}

QByteArray streamedBody(const URLRequest &request)
{
    QIODevice *body = request.bodyDevice().get();
    if (!body || !body->seek(0)) {
        return QByteArray();
    }
    const QByteArray bytes = body->readAll();
    body->seek(0);
    return bytes;
}

} // namespace

TEST(StreamedForm, IsByteForByteTheFormMadeInMemory)
{
    const QString report = reportText(20);
    const struct {
        const char *what;
        QVariantMap inMemory;
        QVariantMap streamedFields;
    } cases[] = {
        {"a report mail", mailFields(report, false), mailFields(report, true)},
        {"files, lists and numbers around a streamed field",
         {{QStringLiteral("attachment"), QByteArray("\x00\x01\r\n--0xKh\xff", 10)},
          {QStringLiteral("count"), 42},
          {QStringLiteral("note"), QStringLiteral("\u00e9t\u00e9")},
          {QStringLiteral("to"), QStringList{QStringLiteral("a@b.c"), QStringLiteral("d e")}}},
         {{QStringLiteral("attachment"), QByteArray("\x00\x01\r\n--0xKh\xff", 10)},
          {QStringLiteral("count"), 42},
          {QStringLiteral("note"), QVariant::fromValue(streamed(QStringLiteral("\u00e9t\u00e9")))},
          {QStringLiteral("to"), QStringList{QStringLiteral("a@b.c"), QStringLiteral("d e")}}}},
        {"an empty streamed text",
         {{QStringLiteral("empty"), QString()}},
         {{QStringLiteral("empty"), QVariant::fromValue(URLRequest::StreamedText{[](const URLRequest::Sink &) {}})}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const URLRequest expected =
            URLRequest::withPOSTParameters(QStringLiteral("http://127.0.0.1/relay"), c.inMemory);
        const URLRequest request =
            URLRequest::withStreamedPOSTParameters(QStringLiteral("http://127.0.0.1/relay"), c.streamedFields);
        ASSERT_FALSE(expected.body().isEmpty());
        ASSERT_TRUE(request.bodyDevice() != nullptr);
        EXPECT_TRUE(request.body().isEmpty());
        EXPECT_EQ(streamedBody(request), expected.body());
        EXPECT_EQ(request.method(), "POST");
        EXPECT_EQ(request.networkRequest().rawHeader("Content-Type"),
                  expected.networkRequest().rawHeader("Content-Type"));
        EXPECT_EQ(request.networkRequest().header(QNetworkRequest::ContentLengthHeader).toLongLong(),
                  expected.body().size());
        // Made in memory, the streamed fields give the same body too.
        EXPECT_EQ(URLRequest::withPOSTParameters(QStringLiteral("http://127.0.0.1/relay"), c.streamedFields).body(),
                  expected.body());
    }
}

// Without parameters there is nothing to stream: no body, no content type.
TEST(StreamedForm, WithoutParametersHasNoBody)
{
    const URLRequest request = URLRequest::withStreamedPOSTParameters(QStringLiteral("http://127.0.0.1/relay"), {});
    EXPECT_EQ(request.method(), "POST");
    EXPECT_TRUE(request.bodyDevice() == nullptr);
    EXPECT_TRUE(request.body().isEmpty());
    EXPECT_TRUE(request.networkRequest().rawHeader("Content-Type").isNull());
}

// Several megabytes of report reach the server whole, sent from a scratch
// file without a name, which is gone with the connection.
TEST(StreamedForm, ALargeReportArrivesWholeAndExactly)
{
    LocalHTTPServer server;
    ASSERT_TRUE(server.isRunning());
    server.setReply(QStringLiteral("reply.xml"), QByteArrayLiteral("<document><send>1</send></document>"));
    const QString report = reportText(60000);
    const QByteArray expected =
        URLRequest::withPOSTParameters(QStringLiteral("http://127.0.0.1/relay"), mailFields(report, false)).body();
    ASSERT_GT(expected.size(), 4 * 1024 * 1024);
    ASSERT_EQ(openScratchFiles(), 0);

    FinishedDelegate delegate;
    auto connection =
        std::make_unique<URLConnection>(URLRequest::withStreamedPOSTParameters(
                                            server.url(QStringLiteral("/files/reply.xml")), mailFields(report, true)),
                                        QVariant(), &delegate);
    ASSERT_TRUE(connection->request().bodyDevice() != nullptr);
    EXPECT_EQ(openScratchFiles(), 1);
    EXPECT_TRUE(QDir(ApplicationAdditions::tempDirectory())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                    .isEmpty())
        << "the scratch file has a name";
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.finished; }, Patience));
    EXPECT_FALSE(delegate.error);
    EXPECT_EQ(connection->receivedData(), "<document><send>1</send></document>");

    const QList<LocalHTTPServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().header("Content-Length"), QByteArray::number(expected.size()));
    EXPECT_EQ(requests.first().body.size(), expected.size());
    EXPECT_TRUE(requests.first().body == expected) << "the body differs from the one made in memory";

    connection.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return openScratchFiles() == 0; }, Patience)) << "the scratch file stays open";
}

// When no scratch file can be made (the program's scratch folder lies below
// a plain file), the form is made in memory and still goes out.
TEST(StreamedForm, WithoutAScratchFileTheFormIsMadeInMemory)
{
    LocalHTTPServer server;
    ASSERT_TRUE(server.isRunning());
    server.setReply(QStringLiteral("reply.xml"), QByteArrayLiteral("<document><send>1</send></document>"));
    QTemporaryDir folder;
    const QString plainFile = folder.filePath(QStringLiteral("plain"));
    QFile plain(plainFile);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString report = reportText(200);
    const QByteArray expected =
        URLRequest::withPOSTParameters(QStringLiteral("http://127.0.0.1/relay"), mailFields(report, false)).body();

    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&dataHome] { qputenv("XDG_DATA_HOME", dataHome); });
    qputenv("XDG_DATA_HOME", QFile::encodeName(plainFile + QStringLiteral("/data")));
    const URLRequest request = URLRequest::withStreamedPOSTParameters(server.url(QStringLiteral("/files/reply.xml")),
                                                                      mailFields(report, true));
    EXPECT_TRUE(request.bodyDevice() == nullptr);
    EXPECT_EQ(request.body(), expected);
    FinishedDelegate delegate;
    URLConnection connection(request, QVariant(), &delegate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.finished; }, Patience));
    EXPECT_FALSE(delegate.error);
    const QList<LocalHTTPServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().body, expected);
}
