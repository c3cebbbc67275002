#include "transfer/SFTPListing.h"
#include "transfer/CKConnection.h"

#include <QDateTime>
#include <QPair>
#include <QtEndian>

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


// An SSH_FXP_NAME payload: the count, then per name its name, long name and attributes.
QByteArray nameReply(const QList<QPair<QByteArray, QByteArray>> &namesAndAttributes)
{
    QByteArray payload;
    const auto put32 = [&payload](quint32 value) {
        char field[4];
        qToBigEndian(value, field);
        payload.append(field, 4);
    };
    const auto putString = [&](const QByteArray &string) {
        put32(quint32(string.size()));
        payload.append(string);
    };
    put32(quint32(namesAndAttributes.size()));
    for (const auto &[name, attributes] : namesAndAttributes) {
        putString(name);
        putString("-rw-r--r-- 1 u g 10 Jan 1 00:00 " + name);
        payload.append(attributes);
    }
    return payload;
}

QByteArray attributes(quint32 flags, const QList<quint32> &fields)
{
    QByteArray bytes(4 * (fields.size() + 1), Qt::Uninitialized);
    qToBigEndian(flags, bytes.data());
    for (qsizetype index = 0; index < fields.size(); ++index) {
        qToBigEndian(fields.at(index), bytes.data() + 4 * (index + 1));
    }
    return bytes;
}

TEST(SFTPListingTest, ReadsTheEntriesOfANameReplyAsLibsshDoes)
{
    constexpr quint32 Size = SSH_FILEXFER_ATTR_SIZE;
    constexpr quint32 Owner = SSH_FILEXFER_ATTR_UIDGID;
    constexpr quint32 Mode = SSH_FILEXFER_ATTR_PERMISSIONS;
    constexpr quint32 Times = SSH_FILEXFER_ATTR_ACMODTIME;
    constexpr quint32 Extended = SSH_FILEXFER_ATTR_EXTENDED;
    // Size (high and low word), owner, group, mode, times, then one extension: "xxxx" and "".
    const QByteArray file = attributes(Size | Owner | Mode | Times | Extended,
                                       {1, 0x2a05f200, 1000, 1000, 0100640, 1, 1700000000, 1, 4, 0x78787878, 0});
    const QByteArray folder = attributes(Mode | Times, {040755, 1, 1700000001});
    const QByteArray link = attributes(Mode, {0120777});
    const QByteArray bare = attributes(0, {});
    const std::optional<QList<QVariantMap>> entries = SFTPListing::entriesOfNameReply(
        nameReply({{"big.zip", file}, {".", folder}, {"sub", folder}, {"link", link}, {"odd", bare}}));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 4); // "." is no entry of the folder
    EXPECT_EQ(entries->at(0).value(cxFilenameKey).toString(), QStringLiteral("big.zip"));
    EXPECT_EQ(entries->at(0).value(NSFileType).toString(), NSFileTypeRegular);
    EXPECT_EQ(entries->at(0).value(NSFileSize).toULongLong(), 5000000000ull);
    EXPECT_EQ(entries->at(0).value(NSFilePosixPermissions).toInt(), 0640);
    EXPECT_EQ(entries->at(0).value(NSFileModificationDate).toDateTime(),
              QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_EQ(entries->at(1).value(NSFileType).toString(), NSFileTypeDirectory);
    EXPECT_EQ(entries->at(1).value(NSFileModificationDate).toDateTime(),
              QDateTime::fromSecsSinceEpoch(1700000001, Qt::UTC));
    EXPECT_EQ(entries->at(2).value(NSFileType).toString(), NSFileTypeSymbolicLink);
    EXPECT_EQ(entries->at(3).value(NSFileType).toString(), NSFileTypeUnknown);
    EXPECT_FALSE(entries->at(3).contains(NSFileModificationDate));
}

TEST(SFTPListingTest, ANameReplyCutShortGivesNoEntries)
{
    const QByteArray whole =
        nameReply({{"a.zip", attributes(SSH_FILEXFER_ATTR_SIZE | SSH_FILEXFER_ATTR_PERMISSIONS, {0, 10, 0100644})},
                   {"b.zip", attributes(SSH_FILEXFER_ATTR_ACMODTIME, {1, 2})}});
    ASSERT_TRUE(SFTPListing::entriesOfNameReply(whole));
    for (qsizetype length = 0; length < whole.size(); ++length) {
        EXPECT_FALSE(SFTPListing::entriesOfNameReply(whole.left(length))) << length;
    }
    // A count far beyond what follows.
    QByteArray boastful = whole;
    qToBigEndian(quint32(0xffffffff), boastful.data());
    EXPECT_FALSE(SFTPListing::entriesOfNameReply(boastful));
}

} // namespace
