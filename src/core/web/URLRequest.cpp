#include "URLRequest.h"

#include "StringAdditionsURL.h"

#include <QStringList>

namespace {

// Lists of strings and lists of other values both repeat a field.
bool isList(const QVariant &value)
{
    const int type = value.metaType().id();
    return type == QMetaType::QStringList || type == QMetaType::QVariantList;
}

QString encoded(const QString &text)
{
    return StringAdditions::URLEncodedStringUsingEncoding(text, QStringConverter::Utf8);
}

} // namespace

URLRequest::URLRequest(const QUrl &url) : m_request(url)
{
    m_request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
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
        const QVariantList values = isList(it.value()) ? it.value().toList() : QVariantList{it.value()};
        for (const QVariant &value : values) {
            pairs.append(QStringLiteral("%1=%2").arg(encoded(it.key()), encoded(value.toString())));
        }
    }
    return withURL(QStringLiteral("%1?%2").arg(url, pairs.join(u'&')));
}

URLRequest URLRequest::withPOSTParameters(const QString &url, const QVariantMap &parameters)
{
    URLRequest request = withURL(url);
    request.m_method = QByteArrayLiteral("POST");
    if (parameters.isEmpty()) {
        return request;
    }
    request.m_request.setRawHeader(QByteArrayLiteral("Content-Type"),
                                   QByteArrayLiteral("multipart/form-data; boundary=") + Boundary);
    QByteArray &body = request.m_body;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        const QByteArray key = it.key().toUtf8();
        const QVariant &value = it.value();
        if (value.metaType().id() == QMetaType::QByteArray) {
            body += "--" + Boundary + "\r\n";
            body += "Content-Disposition: form-data; name=\"" + key + "\"; filename=\"" + key + "\"\r\n";
            body += "Content-Type: application/octet-stream\r\n\r\n";
            body += value.toByteArray();
            body += "\r\n";
            continue;
        }
        const QVariantList values = isList(value) ? value.toList() : QVariantList{value};
        for (const QVariant &element : values) {
            body += "--" + Boundary + "\r\n";
            body += "Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n";
            body += element.toString().toUtf8() + "\r\n";
        }
    }
    body += "--" + Boundary + "--";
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
    m_request.setRawHeader(field, existing.isEmpty() ? value : existing + ',' + value);
}
