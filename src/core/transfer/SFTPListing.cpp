#include "SFTPListing.h"

#include "CKConnection.h"

#include <QDateTime>
#include <QStringDecoder>

namespace {

QString fileTypeName(uint8_t type)
{
    switch (type) {
    case SSH_FILEXFER_TYPE_DIRECTORY:
        return NSFileTypeDirectory;
    case SSH_FILEXFER_TYPE_REGULAR:
        return NSFileTypeRegular;
    case SSH_FILEXFER_TYPE_SYMLINK:
        return NSFileTypeSymbolicLink;
    default:
        return NSFileTypeUnknown;
    }
}

} // namespace

namespace SFTPListing {

std::optional<QVariantMap> entry(const sftp_attributes_struct &attributes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString name = decoder(QByteArrayView(attributes.name ? attributes.name : ""));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/'))) {
        return std::nullopt;
    }
    QVariantMap entry;
    entry.insert(cxFilenameKey, name);
    if (decoder.hasError()) {
        entry.insert(cxUndecodableNameKey, true);
    }
    entry.insert(NSFileType, fileTypeName(attributes.type));
    entry.insert(NSFileSize, (attributes.flags & SSH_FILEXFER_ATTR_SIZE) ? quint64(attributes.size) : quint64(0));
    if (attributes.flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        entry.insert(NSFileModificationDate, QDateTime::fromSecsSinceEpoch(attributes.mtime, Qt::UTC));
    }
    if (attributes.flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
        entry.insert(NSFilePosixPermissions, int(attributes.permissions & 07777));
    }
    return entry;
}

} // namespace SFTPListing
