/*
 * Builds the service's addresses from environment variables, falling back to defaults a build may
 * set, and normalizes them so they join cleanly.
 */
#include "ServiceConfiguration.h"

#ifndef NORVI_DEFAULT_SERVICE_URL
#define NORVI_DEFAULT_SERVICE_URL "https://www.norvi.example"
#endif
#ifndef NORVI_DEFAULT_STORAGE_DOMAIN
#define NORVI_DEFAULT_STORAGE_DOMAIN "norvi.example"
#endif

namespace {

QString fromEnvironment(const char *name, const char *fallback)
{
    const QString value = qEnvironmentVariable(name).trimmed();
    // Unset, empty and whitespace-only values all give the fallback.
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

} // namespace

QString ServiceConfiguration::serviceURL()
{
    QString url = fromEnvironment("NORVI_SERVICE_URL", NORVI_DEFAULT_SERVICE_URL);
    while (url.endsWith(QLatin1Char('/'))) {
        url.chop(1);
    }
    return url;
}

QUrl ServiceConfiguration::endpointURL(const QString &path)
{
    // Exactly one slash is added when the path lacks one: "status" becomes the base plus
    // "/status".
    return QUrl(serviceURL() + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path));
}

QString ServiceConfiguration::storageDomain()
{
    QString domain = fromEnvironment("NORVI_STORAGE_DOMAIN", NORVI_DEFAULT_STORAGE_DOMAIN);
    // "server.domain" must not become "server..domain".
    while (domain.startsWith(QLatin1Char('.'))) {
        domain.remove(0, 1);
    }
    return domain;
}

QString ServiceConfiguration::storageHost(const QString &server)
{
    return QStringLiteral("%1.%2").arg(server, storageDomain());
}

QString ServiceConfiguration::caFile()
{
    // No fallback here: when unset this is empty.
    return qEnvironmentVariable("NORVI_CA_FILE").trimmed();
}
