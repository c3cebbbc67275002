/*
 * Sends one run's report through the service's mail relay and reads the relay's answer. send
 * builds a streamed report from the record, hashes it for the key field, and posts the fields to
 * the relay endpoint through an XMLConnection that the mail owns and that reports back to the
 * mail. connectionDidFinishWithError then checks the reply, logs a refusal and schedules the
 * mail's own deletion.
 */
#include "ReportMail.h"

#include "logs/LogAdditions.h"
#include "platform/Localization.h"
#include "platform/ServiceConfiguration.h"
#include "web/XMLConnection.h"
#include "web/XMLNode.h"

#include <QCryptographicHash>
#include <QDebug>

ReportMail *ReportMail::send(const QString &account, const QString &taskName, const LogElement &record)
{
    const QString subject = localized("Report of task", taskName);
    // The report is a writer, not a text: each call of write runs the lambda again over its own
    // LogElement, so it can be read for the key here and read again for the body.
    const URLRequest::StreamedText report{[record](const URLRequest::Sink &sink) {
        LogAdditions::writeReport(record, [&sink](QStringView piece) { sink(piece.toUtf8()); });
    }};
    // The key is that of "*<task><subject><report>*" in UTF-8: the report
    // is written once into it, once more into the body.
    QCryptographicHash key(QCryptographicHash::Md5);
    key.addData((u'*' + taskName + subject).toUtf8());
    report.write([&key](QByteArrayView piece) { key.addData(piece); });
    key.addData("*");
    QVariantMap fields;
    fields.insert(QStringLiteral("login"), account);
    fields.insert(QStringLiteral("tache"), taskName);
    fields.insert(QStringLiteral("objet"), subject);
    fields.insert(QStringLiteral("message"), QVariant::fromValue(report));
    // Lower-case hex of the 16-byte MD5 digest, which makes 32 characters.
    fields.insert(QStringLiteral("key"), QString::fromLatin1(key.result().toHex()));
    auto *mail = new ReportMail;
    mail->m_connection = std::make_unique<XMLConnection>(
        URLRequest::withStreamedPOSTParameters(
            ServiceConfiguration::endpointURL(QStringLiteral("/api_smtp_relay.php")).toString(), fields),
        QVariant(), mail);
    return mail;
}

ReportMail::~ReportMail() = default;

void ReportMail::connectionDidFinishWithError(URLConnection *connection, bool error)
{
    Q_UNUSED(error); // a reply without a document simply has no "send"
    const XMLNode *document = static_cast<XMLConnection *>(connection)->document();
    const XMLNode *top = document ? document->childNamed(QStringLiteral("document")) : nullptr;
    const XMLNode *sent = top ? top->childNamed(QStringLiteral("send")) : nullptr;
    // Anything but the exact text "1" counts as a refusal, a missing document included; the logged
    // comment is empty when the reply has no lastErrorComment.
    if (!sent || sent->text() != QLatin1String("1")) {
        const XMLNode *failure = top ? top->childNamed(QStringLiteral("erreur")) : nullptr;
        const XMLNode *comment = failure ? failure->childNamed(QStringLiteral("lastErrorComment")) : nullptr;
        qInfo().noquote() << QStringLiteral("Error sending mail : %1").arg(comment ? comment->text() : QString());
    }
    // The connection may not be destroyed inside its own callback.
    deleteLater();
}
