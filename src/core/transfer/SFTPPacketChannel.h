#pragma once

#include <QByteArray>

#include <libssh/sftp.h>

#include <optional>

// SFTP requests written and answered directly on the channel of a libssh SFTP session: libssh
// 0.10 waits for the answer of each write before sending the next, and does not know the
// limits@openssh.com request. Used only between libssh's own SFTP calls, and only until every
// request sent here has been answered, so the two never read each other's replies.
class SFTPPacketChannel
{
public:
    struct Reply {
        quint8 type = 0;
        quint32 id = 0;
        QByteArray payload; // what follows the request id
    };

    explicit SFTPPacketChannel(sftp_session sftp) : m_sftp(sftp) {}

    // Taken from libssh's own counter, so no two requests of the session share an id.
    quint32 nextRequestId();

    // Where the data of the next write goes: `capacity` bytes, kept until sendWrite().
    char *writeData(const QByteArray &handle, quint32 capacity);
    bool sendWrite(quint32 id, const QByteArray &handle, quint64 offset, quint32 length);
    // A request whose only field after the id is one string: a path, a handle
    // or the name of an extension.
    bool sendRequest(quint8 type, quint32 id, const QByteArray &string);
    // The opening of a file for writing, created or emptied, as libssh's
    // sftp_open(O_WRONLY | O_CREAT | O_TRUNC, permissions) asks for it.
    bool sendOpenForWriting(quint32 id, const QByteArray &path, quint32 permissions);
    // A rename as libssh asks a server of version 3 for it.
    bool sendRename(quint32 id, const QByteArray &fromPath, const QByteArray &toPath);
    std::optional<Reply> readReply();

    // The status code of an SSH_FXP_STATUS reply.
    static std::optional<quint32> status(const Reply &reply);
    // The handle of an SSH_FXP_HANDLE reply.
    static std::optional<QByteArray> handle(const Reply &reply);
    // The n-th 64-bit number of a reply's payload.
    static std::optional<quint64> number(const Reply &reply, int index);

private:
    static qsizetype writeHeaderSize(const QByteArray &handle);
    bool writeAll(const char *data, qsizetype size);
    bool readExactly(char *data, qsizetype size);

    sftp_session m_sftp;
    QByteArray m_buffer;
};
