/*
 * Turns SFTP status codes into localized texts and FailureKind categories, and the errno of a
 * local file operation into a FailureKind. Any value not listed falls to a generic text carrying
 * the number, or to FailureKind::Other.
 */
#include "SFTPErrors.h"

#include "platform/Localization.h"

#include <libssh/sftp.h>

#include <cerrno>

namespace {

// Of later protocol versions, which some servers send all the same.
constexpr int NoSpaceOnFilesystem = 14;
constexpr int QuotaExceeded = 15;

} // namespace

namespace SFTPErrors {

// For example, an unlisted status such as 99 yields the "Unknown SFTP error" text with 99 filled
// in.
QString description(int status)
{
    switch (status) {
    case SSH_FX_OK:
        return localized("Success");
    case SSH_FX_EOF:
        return localized("Unexpected end of file");
    case SSH_FX_NO_SUCH_FILE:
        return localized("No such file or folder");
    case SSH_FX_PERMISSION_DENIED:
        return localized("Permission denied");
    case SSH_FX_FAILURE:
        return localized("The server could not carry out the request");
    case SSH_FX_BAD_MESSAGE:
        return localized("The server received a malformed request");
    case SSH_FX_NO_CONNECTION:
        return localized("No connection");
    case SSH_FX_CONNECTION_LOST:
        return localized("The connection was lost");
    case SSH_FX_OP_UNSUPPORTED:
        return localized("The server does not support this operation");
    case SSH_FX_INVALID_HANDLE:
        return localized("Invalid file handle");
    case SSH_FX_NO_SUCH_PATH:
        return localized("No such path");
    case SSH_FX_FILE_ALREADY_EXISTS:
        return localized("A file or folder of that name already exists");
    case SSH_FX_WRITE_PROTECT:
        return localized("The storage is write-protected");
    case SSH_FX_NO_MEDIA:
        return localized("No medium in the drive");
    case NoSpaceOnFilesystem:
        return localized("The storage is full");
    case QuotaExceeded:
        return localized("The account's quota is used up");
    default:
        return localized("Unknown SFTP error %1").arg(status);
    }
}

FailureKind kind(int status)
{
    // Related statuses share a kind: no such file and no such path both give NoSuchFile. Statuses
    // not listed, EOF among them, give Other.
    switch (status) {
    case SSH_FX_OK:
        return FailureKind::None;
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        return FailureKind::NoSuchFile;
    case SSH_FX_FILE_ALREADY_EXISTS:
        return FailureKind::AlreadyExists;
    case SSH_FX_PERMISSION_DENIED:
    case SSH_FX_WRITE_PROTECT:
        return FailureKind::PermissionDenied;
    case SSH_FX_NO_CONNECTION:
    case SSH_FX_CONNECTION_LOST:
        return FailureKind::ConnectionLost;
    case NoSpaceOnFilesystem:
    case QuotaExceeded:
        return FailureKind::NoSpace;
    default:
        return FailureKind::Other;
    }
}

FailureKind kindOfLocalError(int error)
{
    switch (error) {
    // Zero means the local operation did not fail.
    case 0:
        return FailureKind::None;
    // A full disk and a used-up quota are both reported as LocalDiskFull.
    case ENOSPC:
    case EDQUOT:
        return FailureKind::LocalDiskFull;
    case EACCES:
    case EPERM:
        return FailureKind::LocalPermissionDenied;
    case ENOENT:
        return FailureKind::NoSuchFile;
    case ENAMETOOLONG:
        return FailureKind::NameTooLong;
    default:
        return FailureKind::Other;
    }
}

} // namespace SFTPErrors
