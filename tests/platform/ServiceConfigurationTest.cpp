/*
 * Checks that the service URL, storage domain and CA file come from compiled-in defaults unless
 * the environment variables set below override them. It also checks how endpoint URLs and storage
 * host names are built from those values. Variable sets or clears each variable for one scope
 * only, so no case leaks into the next.
 */
#include "platform/ServiceConfiguration.h"

#include <gtest/gtest.h>

namespace {

// Sets or clears one variable for the life of a test and puts it back.
class Variable
{
public:
    // A null value unsets the variable. Both the old value and whether it was set at all are kept,
    // so the destructor can restore either state.
    Variable(const char *name, const char *value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_saved(qgetenv(name))
    {
        if (value) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
    }
    ~Variable()
    {
        if (m_had) {
            qputenv(m_name, m_saved);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_saved;
};

} // namespace

TEST(ServiceConfiguration, CompiledInDefaultsWithoutTheEnvironment)
{
    Variable url("NORVI_SERVICE_URL", nullptr);
    // An empty domain counts as not set, so the default must still be used.
    Variable domain("NORVI_STORAGE_DOMAIN", "");
    Variable ca("NORVI_CA_FILE", nullptr);
    const QUrl service(ServiceConfiguration::serviceURL());
    EXPECT_EQ(service.scheme(), QStringLiteral("https"));
    EXPECT_FALSE(service.host().isEmpty());
    EXPECT_FALSE(ServiceConfiguration::storageDomain().isEmpty());
    // Without the variable there is no CA file, only an empty path.
    EXPECT_TRUE(ServiceConfiguration::caFile().isEmpty());
}

TEST(ServiceConfiguration, EnvironmentOverridesEveryValue)
{
    // Each case shows the normalising. Surrounding spaces and trailing slashes in the URL are
    // dropped, and the endpoint gets exactly one slash whether or not it starts with one. A
    // leading dot on the domain is dropped, e.g. s12 plus .storage.test gives s12.storage.test.
    const struct {
        const char *serviceURL;
        const char *domain;
        const char *lookup;
        const char *host;
    } cases[] = {
        {"https://127.0.0.1:8443", "storage.test", "https://127.0.0.1:8443/secure_server.php", "s12.storage.test"},
        {"https://127.0.0.1:8443/", ".storage.test", "https://127.0.0.1:8443/secure_server.php", "s12.storage.test"},
        {" http://localhost:9000// ", "localhost", "http://localhost:9000/secure_server.php", "s12.localhost"},
    };
    for (const auto &entry : cases) {
        Variable url("NORVI_SERVICE_URL", entry.serviceURL);
        Variable domain("NORVI_STORAGE_DOMAIN", entry.domain);
        Variable ca("NORVI_CA_FILE", "/tmp/test-ca.pem");
        EXPECT_EQ(ServiceConfiguration::endpointURL(QStringLiteral("/secure_server.php")).toString().toStdString(),
                  entry.lookup);
        // An endpoint with no leading slash gives the service URL, a single slash and then the
        // name.
        EXPECT_EQ(ServiceConfiguration::endpointURL(QStringLiteral("api_smtp_relay.php")),
                  QUrl(ServiceConfiguration::serviceURL() + QStringLiteral("/api_smtp_relay.php")));
        EXPECT_EQ(ServiceConfiguration::storageHost(QStringLiteral("s12")).toStdString(), entry.host);
        EXPECT_EQ(ServiceConfiguration::caFile(), QStringLiteral("/tmp/test-ca.pem"));
    }
}
