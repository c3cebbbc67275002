/*
 * Fetches the published version document over one connection at a time and compares it with the
 * version given at construction. checkForUpdatesInBackground opens the connection; the completion
 * callback parses the reply through newerVersion, drops the connection, announces a version not
 * seen before, and always emits finished.
 */
#include "UpdateCheck.h"

#include "platform/ServiceConfiguration.h"
#include "web/URLConnection.h"

#include <QRegularExpression>
#include <QVersionNumber>

UpdateCheck::UpdateCheck(const QString &currentVersion, QObject *parent)
    : QObject(parent), m_currentVersion(currentVersion)
{
}

UpdateCheck::~UpdateCheck() = default;

void UpdateCheck::checkForUpdatesInBackground()
{
    // A check already in flight makes a second request a no-op, so two connections never overlap.
    if (m_connection) {
        return;
    }
    m_connection =
        std::make_unique<URLConnection>(ServiceConfiguration::endpointURL(Endpoint).toString(), QVariant(), this);
}

QString UpdateCheck::newerVersion(const QByteArray &document, const QString &currentVersion)
{
    // Numbers and points only: anything else is not a version we published.
    static const QRegularExpression versionText(QStringLiteral("^\\d+(\\.\\d+){0,3}$"));
    const QString text = QString::fromUtf8(document).trimmed();
    if (!versionText.match(text).hasMatch()) {
        return {};
    }
    const QVersionNumber latest = QVersionNumber::fromString(text);
    // Segments compare as numbers: "1.10.0" against a current "1.9.2" returns "1.10.0" because 10
    // > 9, where comparing the texts would not.
    return latest > QVersionNumber::fromString(currentVersion) ? latest.toString() : QString();
}

void UpdateCheck::connectionDidFinishWithError(URLConnection *connection, bool error)
{
    const bool answered = !error && connection->receivedResponse() && connection->receivedResponse()->statusCode == 200;
    const QString newer = answered ? newerVersion(connection->receivedData(), m_currentVersion) : QString();
    // Not inside the connection's own callback.
    m_connection.release()->deleteLater();
    // Only a version not reported before is announced, so later checks that find the same release
    // stay silent.
    if (!newer.isEmpty() && newer != m_availableVersion) {
        m_availableVersion = newer;
        qInfo("Version %s is available", qUtf8Printable(newer));
        Q_EMIT updateAvailable(newer);
    }
    Q_EMIT finished();
}
