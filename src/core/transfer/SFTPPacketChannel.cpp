/*
 * Builds SFTP request packets by hand, writes them straight onto the channel of a libssh SFTP
 * session, and reads and splits the replies. Every packet is a big-endian 4-byte length that
 * leaves out its own 4 bytes, then a type byte and a 4-byte request id, then fields put with
 * putNumber and putString. Writes reuse m_buffer: writeData() sizes it and hands out the place
 * after the header, the caller fills that place, and sendWrite() puts the header in front and
 * sends header and data with one writeAll(). readReply() gives back the type, the id and the
 * payload, which status(), handle() and number() take apart.
 */
#include "SFTPPacketChannel.h"

#include <QtEndian>

#include <libssh/libssh.h>

namespace {

// Larger replies than this are not SFTP replies to anything we ask.
constexpr quint32 MaximumReplyLength = 4 * 1024 * 1024;

// Writes 4 big-endian bytes; callers cast lengths, ids and flags to quint32 so that this overload,
// not the 8-byte one, is chosen.
char *putNumber(char *to, quint32 value)
{
    qToBigEndian(value, to);
    return to + sizeof(value);
}

// The 8-byte form, used only for the file offset in sendWrite().
char *putNumber(char *to, quint64 value)
{
    qToBigEndian(value, to);
    return to + sizeof(value);
}

// An SFTP string: its 4-byte length, then the bytes, with no terminator.
char *putString(char *to, const char *data, quint32 size)
{
    to = putNumber(to, size);
    memcpy(to, data, size);
    return to + size;
}

} // namespace

// Pre-increments libssh's own counter in the session, so this id has not been handed out yet and
// libssh's next request gets the one after it.
quint32 SFTPPacketChannel::nextRequestId()
{
    return ++m_sftp->id_counter;
}

// Example: a 4-byte handle gives 4 + 1 + 4 + 4 + 4 + 8 + 4 = 29 bytes before the data.
qsizetype SFTPPacketChannel::writeHeaderSize(const QByteArray &handle)
{
    // length, type, id, handle string, offset, data length
    return 4 + 1 + 4 + 4 + handle.size() + 8 + 4;
}

// The buffer only grows, so a later, smaller write reuses it; a call with a larger need may
// reallocate it, so a pointer returned earlier must not be kept past such a call.
char *SFTPPacketChannel::writeData(const QByteArray &handle, quint32 capacity)
{
    const qsizetype needed = writeHeaderSize(handle) + capacity;
    if (m_buffer.size() < needed) {
        m_buffer.resize(needed);
    }
    return m_buffer.data() + writeHeaderSize(handle);
}

// Precondition: writeData() was called with the same handle and a capacity of at least length, and
// the data is already in place; the header goes into the bytes in front of it. Example: a 29-byte
// header and 32768 data bytes give a length field of 25 + 32768 = 32793.
bool SFTPPacketChannel::sendWrite(quint32 id, const QByteArray &handle, quint64 offset, quint32 length)
{
    const qsizetype headerSize = writeHeaderSize(handle);
    char *to = m_buffer.data();
    to = putNumber(to, static_cast<quint32>(headerSize - 4 + length));
    *to++ = static_cast<char>(SSH_FXP_WRITE);
    to = putNumber(to, id);
    to = putString(to, handle.constData(), static_cast<quint32>(handle.size()));
    to = putNumber(to, offset);
    putNumber(to, length);
    return writeAll(m_buffer.constData(), headerSize + length);
}

bool SFTPPacketChannel::sendRequest(quint8 type, quint32 id, const QByteArray &string)
{
    QByteArray packet(4 + 1 + 4 + 4 + string.size(), Qt::Uninitialized);
    char *to = packet.data();
    to = putNumber(to, static_cast<quint32>(packet.size() - 4));
    *to++ = static_cast<char>(type);
    to = putNumber(to, id);
    putString(to, string.constData(), static_cast<quint32>(string.size()));
    return writeAll(packet.constData(), packet.size());
}

bool SFTPPacketChannel::sendOpenForWriting(quint32 id, const QByteArray &path, quint32 permissions)
{
    // length, type, id, path, open flags, attribute flags, permissions
    QByteArray packet(4 + 1 + 4 + 4 + path.size() + 4 + 4 + 4, Qt::Uninitialized);
    char *to = packet.data();
    to = putNumber(to, static_cast<quint32>(packet.size() - 4));
    *to++ = static_cast<char>(SSH_FXP_OPEN);
    to = putNumber(to, id);
    to = putString(to, path.constData(), static_cast<quint32>(path.size()));
    // Write, create and truncate, so a file already there is emptied.
    to = putNumber(to, static_cast<quint32>(SSH_FXF_WRITE | SSH_FXF_CREAT | SSH_FXF_TRUNC));
    // The attributes carry only the permissions field, whose value follows.
    to = putNumber(to, static_cast<quint32>(SSH_FILEXFER_ATTR_PERMISSIONS));
    putNumber(to, permissions);
    return writeAll(packet.constData(), packet.size());
}

bool SFTPPacketChannel::sendRename(quint32 id, const QByteArray &fromPath, const QByteArray &toPath)
{
    QByteArray packet(4 + 1 + 4 + 4 + fromPath.size() + 4 + toPath.size(), Qt::Uninitialized);
    char *to = packet.data();
    to = putNumber(to, static_cast<quint32>(packet.size() - 4));
    *to++ = static_cast<char>(SSH_FXP_RENAME);
    to = putNumber(to, id);
    to = putString(to, fromPath.constData(), static_cast<quint32>(fromPath.size()));
    putString(to, toPath.constData(), static_cast<quint32>(toPath.size()));
    return writeAll(packet.constData(), packet.size());
}

// Blocks until a whole packet has come. A length below 5 cannot hold the type and the id, and one
// above MaximumReplyLength is refused before anything is allocated; both, like a failed read, give
// no reply.
std::optional<SFTPPacketChannel::Reply> SFTPPacketChannel::readReply()
{
    char lengthBytes[4];
    if (!readExactly(lengthBytes, sizeof(lengthBytes))) {
        return std::nullopt;
    }
    const quint32 length = qFromBigEndian<quint32>(lengthBytes);
    if (length < 5 || length > MaximumReplyLength) {
        return std::nullopt;
    }
    QByteArray packet(length, Qt::Uninitialized);
    if (!readExactly(packet.data(), length)) {
        return std::nullopt;
    }
    Reply reply;
    reply.type = static_cast<quint8>(packet.at(0));
    reply.id = qFromBigEndian<quint32>(packet.constData() + 1);
    // Everything after the type and the id; a packet of exactly 5 bytes gives an empty payload.
    reply.payload = packet.mid(5);
    return reply;
}

// The code is the first 4 payload bytes; any message and language tag after it are not read.
std::optional<quint32> SFTPPacketChannel::status(const Reply &reply)
{
    if (reply.type != SSH_FXP_STATUS || reply.payload.size() < 4) {
        return std::nullopt;
    }
    return qFromBigEndian<quint32>(reply.payload.constData());
}

// An empty handle, or one longer than the bytes present, gives none; bytes after the handle are
// ignored.
std::optional<QByteArray> SFTPPacketChannel::handle(const Reply &reply)
{
    if (reply.type != SSH_FXP_HANDLE || reply.payload.size() < 4) {
        return std::nullopt;
    }
    const quint32 length = qFromBigEndian<quint32>(reply.payload.constData());
    if (length == 0 || length > quint32(reply.payload.size() - 4)) {
        return std::nullopt;
    }
    return reply.payload.mid(4, length);
}

// The reply's type is not checked. Index 1 reads payload bytes 8 to 15; a negative index, or a
// payload too short for the index, gives none.
std::optional<quint64> SFTPPacketChannel::number(const Reply &reply, int index)
{
    const qsizetype at = index * qsizetype(sizeof(quint64));
    if (index < 0 || reply.payload.size() < at + qsizetype(sizeof(quint64))) {
        return std::nullopt;
    }
    return qFromBigEndian<quint64>(reply.payload.constData() + at);
}

// ssh_channel_write may take only part of the data, and the rest goes on the next turn; a result
// of zero or less ends the send as a failure.
bool SFTPPacketChannel::writeAll(const char *data, qsizetype size)
{
    while (size > 0) {
        const int written = ssh_channel_write(m_sftp->channel, data, static_cast<uint32_t>(size));
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// A read of zero bytes is tried again while the channel is open and not at its end; once it is
// closed or at its end, the read fails even if part of the data has come.
bool SFTPPacketChannel::readExactly(char *data, qsizetype size)
{
    while (size > 0) {
        const int read = ssh_channel_read(m_sftp->channel, data, static_cast<uint32_t>(size), 0);
        if (read < 0) {
            return false;
        }
        if (read == 0 && (ssh_channel_is_eof(m_sftp->channel) || !ssh_channel_is_open(m_sftp->channel))) {
            return false;
        }
        data += read;
        size -= read;
    }
    return true;
}
