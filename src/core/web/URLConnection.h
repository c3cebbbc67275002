#pragma once

#include "URLRequest.h"
#include "platform/FailureKind.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>

class ProgressIndicator;
class QNetworkAccessManager;
class URLConnectionDelegate;

// One HTTP(S) request on the main thread's event loop: loading starts at
// creation, the reply is collected, and the delegate hears once when it is
// done. Redirects are followed; an answer with an HTTP error status is still
// an answer, only a request that got no complete reply has failed. TLS is
// verified against the system's certificates and the service's extra one.
class URLConnection : public QObject
{
    Q_OBJECT

public:
    // The response header last received.
    struct Response {
        QUrl url;
        int statusCode = 0;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    // The delegate is not owned and must outlive the connection or destroy it.
    URLConnection(const URLRequest &request, const QVariant &context, URLConnectionDelegate *delegate);
    // A GET of the URL text.
    URLConnection(const QString &url, const QVariant &context, URLConnectionDelegate *delegate);
    ~URLConnection() override;

    const URLRequest &request() const { return m_request; }
    // The caller's value, handed back untouched.
    const QVariant &context() const { return m_context; }
    const std::optional<Response> &receivedResponse() const { return m_receivedResponse; }
    // The body of the last response; what had arrived when a transfer failed.
    const QByteArray &receivedData() const { return m_receivedData; }
    // Why the request failed (name resolution, TLS, the network) and its
    // text; None and empty unless the delegate was told of a failure.
    FailureKind failureKind() const { return m_failureKind; }
    const QString &errorString() const { return m_errorString; }
    // Animating from creation until the delegate is told.
    ProgressIndicator *progressIndicator() const { return m_progressIndicator; }
    URLConnectionDelegate *delegate() const { return m_delegate; }

protected:
    // The whole reply is in; by default the delegate is told of a success.
    virtual void connectionDidFinishLoading();
    // Stops the indicator and tells the delegate; the connection may be gone
    // when this returns.
    void finishWithError(bool error);

private:
    void replyDidReceiveResponse();
    void replyDidReceiveData();
    void replyDidFinish();

    URLRequest m_request;
    QVariant m_context;
    std::optional<Response> m_receivedResponse;
    QByteArray m_receivedData;
    ProgressIndicator *m_progressIndicator;
    URLConnectionDelegate *m_delegate;
    FailureKind m_failureKind = FailureKind::None;
    QString m_errorString;

    // Both are deleted later, never inside a signal of the reply.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager *)> m_manager;
    QNetworkReply *m_reply = nullptr;
};
