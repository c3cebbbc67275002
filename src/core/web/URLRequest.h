#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QVariantMap>

// A request as it goes out: URL, headers, method and body. Every request
// made here ignores cached data and gives up after 60 seconds.
class URLRequest
{
public:
    static constexpr int TimeoutInterval = 60 * 1000;
    // The boundary between the parts of a multipart form body.
    static inline const QByteArray Boundary = QByteArrayLiteral("0xKhTmLbOuNdArY");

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
    // sent as its text, unescaped. Without parameters there is neither body
    // nor content type.
    static URLRequest withPOSTParameters(const QString &url, const QVariantMap &parameters);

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

private:
    QNetworkRequest m_request;
    QByteArray m_method = QByteArrayLiteral("GET");
    QByteArray m_body;
};
