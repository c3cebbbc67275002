/*
 * Builds URLRequest values: the constructor fixes caching, redirect and timeout settings, and the
 * static factories add the method, query or body. GET parameters become a URL-encoded query, while
 * POST parameters go through writeForm into a multipart body, either in a byte array or in a
 * scratch file that the request carries as its body device. formPOST sets method and content type,
 * so the in-memory and streamed factories differ only in where the form's pieces go.
 */
#include "URLRequest.h"

#include "StringAdditionsURL.h"
#include "platform/ScratchFile.h"

#include <QDebug>
#include <QStringList>
#include <QTemporaryFile>

namespace {

// Lists of strings and lists of other values both repeat a field.
bool isList(const QVariant &value)
{
    // Comparing metatype ids avoids QVariant conversions: a string, which can convert to a list,
    // is not taken for one.
    const int type = value.metaType().id();
    return type == QMetaType::QStringList || type == QMetaType::QVariantList;
}

QString encoded(const QString &text)
{
    return StringAdditions::URLEncodedStringUsingEncoding(text, QStringConverter::Utf8);
}

// The multipart form of the parameters, piece by piece.
void writeForm(const QVariantMap &parameters, const URLRequest::Sink &sink)
{
    const QByteArray separator = "--" + URLRequest::Boundary + "\r\n";
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        const QByteArray key = it.key().toUtf8();
        const QVariant &value = it.value();
        // A byte array is always a single file part; it is never split as a list.
        if (value.metaType().id() == QMetaType::QByteArray) {
            sink(separator);
            sink(QByteArray("Content-Disposition: form-data; name=\"" + key + "\"; filename=\"" + key + "\"\r\n"));
            sink("Content-Type: application/octet-stream\r\n\r\n");
            sink(value.toByteArray());
            sink("\r\n");
            continue;
        }
        // A single value becomes a one-element list so that one loop serves both cases; an empty
        // list writes no part for its key.
        const QVariantList values = isList(value) ? value.toList() : QVariantList{value};
        for (const QVariant &element : values) {
            sink(separator);
            sink(QByteArray("Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n"));
            // A StreamedText writes its pieces straight to the sink, so the whole text is never
            // held; any other value is sent as its string form in UTF-8, without escaping.
            if (element.metaType() == QMetaType::fromType<URLRequest::StreamedText>()) {
                element.value<URLRequest::StreamedText>().write(sink);
            } else {
                sink(element.toString().toUtf8());
            }
            sink("\r\n");
        }
    }
    // The closing delimiter ends with "--" and is the body's last bytes.
    sink(QByteArray("--" + URLRequest::Boundary + "--"));
}

} // namespace

URLRequest::URLRequest(const QUrl &url) : m_request(url)
{
    // Caching is off both ways, so every request goes to the network and nothing is stored.
    m_request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects are followed unless they lead from HTTPS to HTTP.
    m_request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_request.setTransferTimeout(TimeoutInterval);
}

URLRequest URLRequest::withURL(const QString &url)
{
    return URLRequest(QUrl(url));
}

URLRequest URLRequest::withGETParameters(const QString &url, const QVariantMap &parameters)
{
    if (parameters.isEmpty()) {
        return withURL(url);
    }
    QStringList pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        // QVariantMap iterates in key order, so {"b": "x y", "a": ["1", "2"]} gives
        // "a=1&a=2&b=x%20y".
        const QVariantList values = isList(it.value()) ? it.value().toList() : QVariantList{it.value()};
        for (const QVariant &value : values) {
            pairs.append(QStringLiteral("%1=%2").arg(encoded(it.key()), encoded(value.toString())));
        }
    }
    return withURL(QStringLiteral("%1?%2").arg(url, pairs.join(u'&')));
}

URLRequest URLRequest::formPOST(const QString &url, const QVariantMap &parameters)
{
    URLRequest request = withURL(url);
    request.m_method = QByteArrayLiteral("POST");
    // With no parameters the POST gets no content type, matching its empty body.
    if (!parameters.isEmpty()) {
        request.m_request.setRawHeader(QByteArrayLiteral("Content-Type"),
                                       QByteArrayLiteral("multipart/form-data; boundary=") + Boundary);
    }
    return request;
}

URLRequest URLRequest::withPOSTParameters(const QString &url, const QVariantMap &parameters)
{
    URLRequest request = formPOST(url, parameters);
    if (!parameters.isEmpty()) {
        writeForm(parameters, [&body = request.m_body](QByteArrayView piece) { body.append(piece); });
    }
    return request;
}

URLRequest URLRequest::withStreamedPOSTParameters(const QString &url, const QVariantMap &parameters)
{
    if (parameters.isEmpty()) {
        return withPOSTParameters(url, parameters);
    }
    // Qt makes it without a name where the system can: then nothing of it
    // is left behind, whatever becomes of the program.
    auto file = std::make_shared<QTemporaryFile>(ScratchFile::fileTemplate(QStringLiteral("form")));
    // Once a write fails, the && skips the remaining pieces, yet writeForm still goes through
    // every parameter.
    bool written = file->open();
    if (written) {
        writeForm(parameters, [&](QByteArrayView piece) {
            written = written && file->write(piece.data(), piece.size()) == piece.size();
        });
        // The flush puts every byte into the file before its size is read, and the seek makes
        // reading start at the first byte.
        written = written && file->flush() && file->seek(0);
    }
    if (!written) {
        qWarning().noquote() << QStringLiteral("A form is made in memory: its scratch file cannot be written (%1)")
                                    .arg(file->errorString());
        // The form is written a second time, now in memory, so any StreamedText is called again
        // and must give the same pieces.
        return withPOSTParameters(url, parameters);
    }
    URLRequest request = formPOST(url, parameters);
    // The length is taken from the finished file, so Qt knows the body's size before it reads the
    // device.
    request.m_request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
    request.m_bodyDevice = std::move(file);
    return request;
}

URLRequest URLRequest::withPOSTBody(const QUrl &url, const QByteArray &body)
{
    URLRequest request(url);
    request.m_method = QByteArrayLiteral("POST");
    request.m_body = body;
    return request;
}

void URLRequest::setValueForHTTPHeaderField(const QByteArray &value, const QByteArray &field)
{
    m_request.setRawHeader(field, value);
}

void URLRequest::addValueForHTTPHeaderField(const QByteArray &value, const QByteArray &field)
{
    const QByteArray existing = m_request.rawHeader(field);
    // An absent or empty field takes the value alone; otherwise "gzip" plus "br" gives "gzip,br".
    m_request.setRawHeader(field, existing.isEmpty() ? value : existing + ',' + value);
}
