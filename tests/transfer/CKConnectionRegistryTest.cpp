/*
 * Exercises the shared connection registry. It makes SFTP connections by protocol name with the
 * host and port set, unconnected and with no transfers, and returns none for FTP. A registered
 * maker replaces the built-in one for its name until an empty maker is registered.
 */
#include "transfer/CKConnectionRegistry.h"
#include "transfer/CKConnection.h"

#include <gtest/gtest.h>

namespace {

TEST(CKConnectionRegistryTest, MakesUnconnectedConnectionsByProtocolName)
{
    CKConnectionRegistry &registry = CKConnectionRegistry::sharedConnectionRegistry();
    EXPECT_EQ(&registry, &CKConnectionRegistry::sharedConnectionRegistry());

    const std::unique_ptr<CKConnection> sftp =
        registry.connectionWithName(QStringLiteral("SFTP"), QStringLiteral("storage.example"), 2222, QString());
    ASSERT_TRUE(sftp);
    EXPECT_EQ(sftp->host(), QStringLiteral("storage.example"));
    EXPECT_EQ(sftp->port(), 2222);
    EXPECT_FALSE(sftp->isConnected());
    EXPECT_EQ(sftp->numberOfTransfers(), 0);
    EXPECT_FALSE(registry.connectionWithName(QStringLiteral("FTP"), QStringLiteral("h"), 21, QString()));
}

TEST(CKConnectionRegistryTest, ARegisteredMakerReplacesTheBuiltInOneUntilRemoved)
{
    CKConnectionRegistry &registry = CKConnectionRegistry::sharedConnectionRegistry();
    QString askedHost;
    registry.registerConnectionMaker(QStringLiteral("SFTP"), [&](const QString &host, int, const QString &) {
        askedHost = host;
        return std::unique_ptr<CKConnection>();
    });
    // The registered maker answers instead of the built-in one; here it returns nothing and
    // records the host.
    EXPECT_FALSE(registry.connectionWithName(QStringLiteral("SFTP"), QStringLiteral("a"), 22, QString()));
    EXPECT_EQ(askedHost, QStringLiteral("a"));

    // An empty function removes the override; the lambda is not called again, so askedHost stays
    // a.
    registry.registerConnectionMaker(QStringLiteral("SFTP"), {});
    EXPECT_TRUE(registry.connectionWithName(QStringLiteral("SFTP"), QStringLiteral("b"), 22, QString()));
    EXPECT_EQ(askedHost, QStringLiteral("a"));
}

} // namespace
