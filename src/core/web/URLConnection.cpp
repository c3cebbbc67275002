/*
 * Runs one request with its own network access manager: the constructor sends it at once, the
 * reply's signals fill in the response header and body, and replyDidFinish decides between success
 * and failure. The virtual connectionDidFinishLoading handles success, so a subclass can put work
 * in before the delegate is told. finishWithError is the single point where the indicator stops
 * and the delegate hears. The manager and reply are torn down with deleteLater and abort, never
 * deleted directly.
 */
#include "URLConnection.h"

#include "ProgressIndicator.h"
#include "URLConnectionDelegate.h"
#include "platform/Localization.h"
#include "platform/PendingWork.h"
#include "platform/ServiceConfiguration.h"

#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <memory>

namespace {

// The service's extra CA certificate is trusted besides the system's ones.
QNetworkRequest verifiedRequest(QNetworkRequest request)
{
    // Without an extra CA file the request keeps Qt's default TLS configuration untouched.
    const QString caFile = ServiceConfiguration::caFile();
    if (caFile.isEmpty()) {
        return request;
    }
    // Starting from the default configuration keeps its other settings; only the CA list is
    // replaced with the system list plus the file's PEM certificates.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() +
                                    QSslCertificate::fromPath(caFile, QSsl::Pem));
    request.setSslConfiguration(configuration);
    return request;
}

// Qt reports HTTP error statuses as errors; here they are answers like any
// other, and only a missing or cut-off reply is a failure.
bool isTransferFailure(const QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError) {
        return false;
    }
    // A valid status attribute means an HTTP status line arrived, so the server did answer.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // These are Qt's error codes for HTTP 4xx and 5xx answers; the range checks rely on the order
    // of those enum values.
    const bool statusError =
        (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
        error == QNetworkReply::ProtocolInvalidOperationError ||
        (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    // For example, a 404 gives ContentNotFoundError with status 404, so it is not a failure;
    // RemoteHostClosedError with no status is one, and so is a status error code whose reply never
    // got a status.
    return !(answered && statusError);
}

FailureKind failureKindOf(QNetworkReply::NetworkError error)
{
    // Anything not listed, such as a cancelled operation, counts as Other and keeps Qt's own
    // message.
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return FailureKind::HostNameUnknown;
    case QNetworkReply::SslHandshakeFailedError:
        return FailureKind::CertificateNotTrusted;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return FailureKind::HostUnreachable;
    default:
        return FailureKind::Other;
    }
}

// Used as the unique_ptr deleter so the manager is never deleted inside one of its reply's
// signals.
void deleteManagerLater(QNetworkAccessManager *manager)
{
    manager->deleteLater();
}

} // namespace

URLConnection::URLConnection(const URLRequest &request, const QVariant &context, URLConnectionDelegate *delegate)
    : m_request(request), m_context(context), m_progressIndicator(new ProgressIndicator(this)), m_delegate(delegate),
      m_manager(new QNetworkAccessManager, deleteManagerLater)
{
    m_progressIndicator->startAnimation();
    // Pending until the manager has gone (later than this connection): its
    // destruction ends the thread the request ran on.
    connect(m_manager.get(), &QObject::destroyed, [work = std::make_shared<PendingWork>()] {});

    const QNetworkRequest networkRequest = verifiedRequest(m_request.networkRequest());
    if (const std::shared_ptr<QIODevice> &body = m_request.bodyDevice()) {
        // Copies of a request share the device, so an earlier connection may have read it to the
        // end; without the seek the body would go out empty.
        body->seek(0);
        m_reply = m_manager->post(networkRequest, body.get());
        // The reply reads the body until it is gone, which is later than this connection.
        connect(m_reply, &QObject::destroyed, [body] {});
    } else if (m_request.method() == "POST") {
        // A POST without a body device sends the in-memory body, which can be empty.
        m_reply = m_manager->post(networkRequest, m_request.body());
    } else {
        m_reply = m_manager->get(networkRequest);
    }
    // Connecting after get or post still catches every signal, because they are only delivered
    // once control returns to the event loop.
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &URLConnection::replyDidReceiveResponse);
    connect(m_reply, &QNetworkReply::readyRead, this, &URLConnection::replyDidReceiveData);
    connect(m_reply, &QNetworkReply::finished, this, &URLConnection::replyDidFinish);
}

URLConnection::URLConnection(const QString &url, const QVariant &context, URLConnectionDelegate *delegate)
    : URLConnection(URLRequest::withURL(url), context, delegate)
{
}

URLConnection::~URLConnection()
{
    // The manager deletes the reply with it, once the reply's signals are over.
    m_reply->disconnect(this);
    // Disconnecting first keeps any signal that abort emits from reaching this half-destroyed
    // object and the delegate.
    m_reply->abort();
}

void URLConnection::connectionDidFinishLoading()
{
    finishWithError(false);
}

void URLConnection::finishWithError(bool error)
{
    // The indicator stops before the delegate call because the delegate may destroy this
    // connection inside it.
    m_progressIndicator->stopAnimation();
    if (m_delegate) {
        m_delegate->connectionDidFinishWithError(this, error);
    }
}

void URLConnection::replyDidReceiveResponse()
{
    // This runs again on each new set of metadata, for instance after a redirect, so the header is
    // replaced and the body restarts; receivedData then holds only the last response's body.
    Response response;
    response.url = m_reply->url();
    response.statusCode = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = m_reply->rawHeaderPairs();
    m_receivedResponse = response;
    m_receivedData.clear();
}

void URLConnection::replyDidReceiveData()
{
    // Appends whatever is buffered; readAll empties the reply's buffer, so no byte is taken twice.
    m_receivedData += m_reply->readAll();
}

void URLConnection::replyDidFinish()
{
    // Picks up bytes that arrived after the last readyRead, so receivedData is complete, or holds
    // all that came before a transfer failed.
    replyDidReceiveData();
    if (isTransferFailure(m_reply)) {
        // The failure kind and text are set only on this path; a success leaves None and an empty
        // text.
        m_failureKind = failureKindOf(m_reply->error());
        const QString host = m_reply->url().host();
        switch (m_failureKind) {
        case FailureKind::HostNameUnknown:
            m_errorString = localized("the server name %1 cannot be found").arg(host);
            break;
        case FailureKind::CertificateNotTrusted:
            m_errorString = localized("the certificate of %1 is not trusted (%2)").arg(host, m_reply->errorString());
            break;
        case FailureKind::HostUnreachable:
            m_errorString = localized("the server %1 cannot be reached (%2)").arg(host, m_reply->errorString());
            break;
        default:
            m_errorString = m_reply->errorString();
            break;
        }
        finishWithError(true);
    } else {
        // Goes through the virtual call rather than finishWithError, so that a subclass's override
        // decides when the delegate hears.
        connectionDidFinishLoading();
    }
}
