#include "ReportMail.h"

#include "archives/StringAdditionsDigest.h"
#include "platform/Localization.h"
#include "platform/ServiceConfiguration.h"
#include "web/XMLConnection.h"
#include "web/XMLNode.h"

#include <QDebug>

ReportMail *ReportMail::send(const QString &account, const QString &taskName, const QString &report)
{
    const QString subject = localized("Report of task", taskName);
    QVariantMap fields;
    fields.insert(QStringLiteral("login"), account);
    fields.insert(QStringLiteral("tache"), taskName);
    fields.insert(QStringLiteral("objet"), subject);
    fields.insert(QStringLiteral("message"), report);
    fields.insert(QStringLiteral("key"),
                  StringAdditions::MD5(QStringLiteral("*%1%2%3*").arg(taskName, subject, report)));
    auto *mail = new ReportMail;
    mail->m_connection = std::make_unique<XMLConnection>(
        URLRequest::withPOSTParameters(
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
    if (!sent || sent->text() != QLatin1String("1")) {
        const XMLNode *failure = top ? top->childNamed(QStringLiteral("erreur")) : nullptr;
        const XMLNode *comment = failure ? failure->childNamed(QStringLiteral("lastErrorComment")) : nullptr;
        qInfo().noquote() << QStringLiteral("Error sending mail : %1").arg(comment ? comment->text() : QString());
    }
    // The connection may not be destroyed inside its own callback.
    deleteLater();
}
