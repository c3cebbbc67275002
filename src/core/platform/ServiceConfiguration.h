#pragma once

#include <QString>
#include <QUrl>

// Where the service lives: the web host of the account-server lookup and of
// the mail relay, the domain appended to a storage server's name, and an
// extra CA certificate to trust. Compiled-in defaults, overridden by
// NORVI_SERVICE_URL, NORVI_STORAGE_DOMAIN and NORVI_CA_FILE (read on every
// call, so tests and the demo can point them at local servers).
class ServiceConfiguration
{
public:
    // Scheme and host (and port), without a trailing slash.
    static QString serviceURL();
    // The URL of a path on the web host, e.g. endpointURL("/secure_server.php").
    static QUrl endpointURL(const QString &path);
    static QString storageDomain();
    // "%1.%2" of the server name and the storage domain.
    static QString storageHost(const QString &server);
    // Empty when no extra certificate is configured.
    static QString caFile();

private:
    ServiceConfiguration() = delete;
};
