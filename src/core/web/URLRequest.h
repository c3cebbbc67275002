#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QMetaType>
#include <QNetworkRequest>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// A request as it goes out: URL, headers, method and body. Every request
// made here ignores cached data and gives up after 60 seconds.
class URLRequest
{
public:
    static constexpr int TimeoutInterval = 60 * 1000;
    // The boundary between the parts of a multipart form body.
    static inline const QByteArray Boundary = QByteArrayLiteral("0xKhTmLbOuNdArY");

    // Where a streamed field's text goes.
    using Sink = std::function<void(QByteArrayView piece)>;
    // A form field's text that is never held whole: write hands it to the
    // sink in UTF-8, piece by piece, the same pieces each time it is called.
    struct StreamedText {
        std::function<void(const Sink &sink)> write;
    };

    // A GET of the URL.
    explicit URLRequest(const QUrl &url);

    // A GET of the URL text.
    static URLRequest withURL(const QString &url);
    // A GET of the URL text with the parameters as its query: for each key,
    // and for each element when the value is a list, "key=value" with both
    // URL-encoded in UTF-8, joined with "&". Without parameters the URL is
    // used unchanged.
    static URLRequest withGETParameters(const QString &url, const QVariantMap &parameters);
    // A POST of the parameters as a multipart form: byte arrays become file
    // parts named after their key, lists repeat the field, anything else is
    // sent as its text, unescaped, a StreamedText as the text it writes.
    // Without parameters there is neither body nor content type.
    static URLRequest withPOSTParameters(const QString &url, const QVariantMap &parameters);
    // The same request, but its body is written to an unnamed scratch file
    // and sent from there with its Content-Length, so that memory holds a
    // buffer of it, not the body. When the scratch file cannot be written,
    // the body is made in memory after all.
    static URLRequest withStreamedPOSTParameters(const QString &url, const QVariantMap &parameters);

    // A POST of the body as it is, with no content type yet.
    static URLRequest withPOSTBody(const QUrl &url, const QByteArray &body);

    // Sets a header field, replacing what it held.
    void setValueForHTTPHeaderField(const QByteArray &value, const QByteArray &field);
    // Adds a value to a header field: after the values it holds, joined by a comma.
    void addValueForHTTPHeaderField(const QByteArray &value, const QByteArray &field);

    QUrl url() const { return m_request.url(); }
    const QNetworkRequest &networkRequest() const { return m_request; }
    const QByteArray &method() const { return m_method; }
    const QByteArray &body() const { return m_body; }
    // Where the body is read from instead of body(), from its start; null
    // unless the body was streamed. Copies of the request share it.
    const std::shared_ptr<QIODevice> &bodyDevice() const { return m_bodyDevice; }

private:
    // A POST of the form's content type, without a body yet.
    static URLRequest formPOST(const QString &url, const QVariantMap &parameters);

    QNetworkRequest m_request;
    QByteArray m_method = QByteArrayLiteral("GET");
    QByteArray m_body;
    std::shared_ptr<QIODevice> m_bodyDevice;
};

Q_DECLARE_METATYPE(URLRequest::StreamedText)
