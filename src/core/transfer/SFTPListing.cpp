/*
 * Turns SFTP directory entries into QVariantMaps keyed by the NS file-attribute names. The input
 * is either libssh attribute structs or a raw version-3 name reply that this code parses itself.
 * PayloadReader reads bounds-checked big-endian fields. entriesOfNameReply rebuilds an attribute
 * struct for each name and passes it through entry, which skips empty, ".", ".." and
 * slash-containing names.
 */
#include "SFTPListing.h"

#include "CKConnection.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QtEndian>

#include <sys/stat.h>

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

// Reads the fields of a reply front to back; any read past its end fails
// the reader for good.
class PayloadReader
{
public:
    explicit PayloadReader(const QByteArray &payload) : m_payload(payload) {}

    bool failed() const { return m_failed; }

    quint32 number32()
    {
        if (!take(4)) {
            return 0;
        }
        // take has already advanced m_at, so the field starts 4 bytes back.
        return qFromBigEndian<quint32>(m_payload.constData() + m_at - 4);
    }
    quint64 number64()
    {
        if (!take(8)) {
            return 0;
        }
        return qFromBigEndian<quint64>(m_payload.constData() + m_at - 8);
    }
    QByteArray string()
    {
        // A string is a 4-byte length followed by that many bytes.
        const quint32 length = number32();
        if (!take(length)) {
            return {};
        }
        return m_payload.mid(m_at - qsizetype(length), qsizetype(length));
    }

private:
    bool take(quint64 length)
    {
        // The comparison is done in 64 bits, so a huge length fails. For example, with 10 bytes
        // and m_at at 6, take(8) fails because 4 < 8.
        m_failed = m_failed || quint64(m_payload.size() - m_at) < length;
        if (!m_failed) {
            m_at += qsizetype(length);
        }
        return !m_failed;
    }

    // Holds only a reference, so the payload must outlive the reader.
    const QByteArray &m_payload;
    qsizetype m_at = 0;
    bool m_failed = false;
};

// Version 3 has no type field: the type comes from the permission bits.
uint8_t typeOfPermissions(const sftp_attributes_struct &attributes)
{
    if (!(attributes.flags & SSH_FILEXFER_ATTR_PERMISSIONS)) {
        return SSH_FILEXFER_TYPE_UNKNOWN;
    }
    // File types other than directory, regular file and link are reported as special.
    switch (attributes.permissions & S_IFMT) {
    case S_IFDIR:
        return SSH_FILEXFER_TYPE_DIRECTORY;
    case S_IFREG:
        return SSH_FILEXFER_TYPE_REGULAR;
    case S_IFLNK:
        return SSH_FILEXFER_TYPE_SYMLINK;
    default:
        return SSH_FILEXFER_TYPE_SPECIAL;
    }
}

} // namespace

namespace SFTPListing {

std::optional<QList<QVariantMap>> entriesOfNameReply(const QByteArray &payload)
{
    PayloadReader reader(payload);
    const quint32 count = reader.number32();
    QList<QVariantMap> entries;
    for (quint32 index = 0; index < count && !reader.failed(); ++index) {
        // attributes.name points into this array, so it is valid only within this iteration; entry
        // copies it.
        QByteArray name = reader.string();
        reader.string(); // the long name, for people
        sftp_attributes_struct attributes{};
        // The fields follow in flag order: size, uid and gid, permissions, times, then extended
        // pairs.
        attributes.flags = reader.number32();
        if (attributes.flags & SSH_FILEXFER_ATTR_SIZE) {
            attributes.size = reader.number64();
        }
        if (attributes.flags & SSH_FILEXFER_ATTR_UIDGID) {
            attributes.uid = reader.number32();
            attributes.gid = reader.number32();
        }
        if (attributes.flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
            attributes.permissions = reader.number32();
        }
        if (attributes.flags & SSH_FILEXFER_ATTR_ACMODTIME) {
            attributes.atime = reader.number32();
            attributes.mtime = reader.number32();
        }
        if (attributes.flags & SSH_FILEXFER_ATTR_EXTENDED) {
            const quint32 extensions = reader.number32();
            for (quint32 extension = 0; extension < extensions && !reader.failed(); ++extension) {
                reader.string();
                reader.string();
            }
        }
        // A truncated entry is never added.
        if (reader.failed()) {
            break;
        }
        attributes.type = typeOfPermissions(attributes);
        attributes.name = name.data();
        if (std::optional<QVariantMap> entry = SFTPListing::entry(attributes)) {
            entries.append(*entry);
        }
    }
    // Any truncation discards the whole listing. nullopt tells a malformed reply apart from an
    // empty directory.
    if (reader.failed()) {
        return std::nullopt;
    }
    return entries;
}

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
    // Invalid UTF-8 still yields a name, with replacement characters, and the entry is flagged.
    if (decoder.hasError()) {
        entry.insert(cxUndecodableNameKey, true);
    }
    entry.insert(NSFileType, fileTypeName(attributes.type));
    // A missing size is reported as 0.
    entry.insert(NSFileSize, (attributes.flags & SSH_FILEXFER_ATTR_SIZE) ? quint64(attributes.size) : quint64(0));
    if (attributes.flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        entry.insert(NSFileModificationDate, QDateTime::fromSecsSinceEpoch(attributes.mtime, Qt::UTC));
    }
    if (attributes.flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
        // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
        // bits.
        entry.insert(NSFilePosixPermissions, int(attributes.permissions & 07777));
    }
    return entry;
}

} // namespace SFTPListing
