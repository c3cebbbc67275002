#pragma once

#include "web/URLConnectionDelegate.h"

#include <QObject>
#include <QString>

#include <memory>

class URLConnection;

// Asks the service's web host for the latest published version of the
// programs ("/latest_version.txt", one line such as "1.2.0") and says when
// it is newer than this one. Distributions install the update; the service
// only tells the user. A missing or malformed answer says nothing.
class UpdateCheck : public QObject, public URLConnectionDelegate
{
    Q_OBJECT

public:
    static inline const QString Endpoint = QStringLiteral("/latest_version.txt");

    explicit UpdateCheck(const QString &currentVersion, QObject *parent = nullptr);
    ~UpdateCheck() override;

    void checkForUpdatesInBackground();

    // The newer version found, or empty.
    QString availableVersion() const { return m_availableVersion; }

    // The version named by the document when it is newer than the current
    // one; empty for an older, equal or unreadable document.
    static QString newerVersion(const QByteArray &document, const QString &currentVersion);

Q_SIGNALS:
    // Once, when a newer version is found.
    void updateAvailable(const QString &version);
    // The check has ended, whatever it found.
    void finished();

private:
    void connectionDidFinishWithError(URLConnection *connection, bool error) override;

    QString m_currentVersion;
    QString m_availableVersion;
    std::unique_ptr<URLConnection> m_connection;
};
