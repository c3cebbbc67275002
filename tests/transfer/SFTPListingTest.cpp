#include "transfer/SFTPListing.h"
#include "transfer/CKConnection.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// Names come from the network: those that are no plain name in the folder are dropped.
TEST(SFTPListingTest, DropsNamesThatAreNoPlainEntryOfTheFolder)
{
    const struct {
        const char *name;
        bool kept;
    } cases[] = {
        {".", false},   {"..", false}, {"", false},   {nullptr, false},  {"../etc", false},
        {"a/b", false}, {"/", false},  {"...", true}, {".hidden", true}, {"DATET2024-x.zip", true},
    };
    for (const auto &each : cases) {
        sftp_attributes_struct attributes{};
        attributes.name = const_cast<char *>(each.name);
        EXPECT_EQ(SFTPListing::entry(attributes).has_value(), each.kept) << (each.name ? each.name : "(none)");
    }
}

TEST(SFTPListingTest, CarriesNameTypeSizeAndDate)
{
    sftp_attributes_struct attributes{};
    char name[] = "f\xc3\xa9.zip";
    attributes.name = name;
    attributes.type = SSH_FILEXFER_TYPE_REGULAR;
    attributes.flags = SSH_FILEXFER_ATTR_SIZE | SSH_FILEXFER_ATTR_ACMODTIME | SSH_FILEXFER_ATTR_PERMISSIONS;
    attributes.size = 5000000000ull;
    attributes.mtime = 1700000000;
    attributes.permissions = 0100644;
    const std::optional<QVariantMap> entry = SFTPListing::entry(attributes);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value(cxFilenameKey).toString(), QStringLiteral("fé.zip"));
    EXPECT_EQ(entry->value(NSFileType).toString(), NSFileTypeRegular);
    EXPECT_EQ(entry->value(NSFileSize).toULongLong(), 5000000000ull);
    EXPECT_EQ(entry->value(NSFileModificationDate).toDateTime(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_EQ(entry->value(NSFilePosixPermissions).toInt(), 0644);
    EXPECT_FALSE(entry->contains(cxUndecodableNameKey));
    // The same name in Latin-1, as an old client may have stored it.
    char latin1[] = "f\xe9.zip";
    attributes.name = latin1;
    const std::optional<QVariantMap> undecodable = SFTPListing::entry(attributes);
    ASSERT_TRUE(undecodable);
    EXPECT_TRUE(undecodable->value(cxUndecodableNameKey).toBool());

    const struct {
        uint8_t type;
        QString name;
    } types[] = {{SSH_FILEXFER_TYPE_DIRECTORY, NSFileTypeDirectory},
                 {SSH_FILEXFER_TYPE_SYMLINK, NSFileTypeSymbolicLink},
                 {SSH_FILEXFER_TYPE_SPECIAL, NSFileTypeUnknown}};
    for (const auto &each : types) {
        attributes.type = each.type;
        attributes.flags = 0;
        const std::optional<QVariantMap> typed = SFTPListing::entry(attributes);
        ASSERT_TRUE(typed);
        EXPECT_EQ(typed->value(NSFileType).toString(), each.name);
        EXPECT_EQ(typed->value(NSFileSize).toULongLong(), 0u); // always there, 0 when unknown
        EXPECT_FALSE(typed->contains(NSFileModificationDate));
    }
}

} // namespace
