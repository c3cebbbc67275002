#pragma once

// What went wrong, decided once where a failure arises (a libssh or SFTP
// status, an HTTP or TLS error, a local file error) and carried up beside
// the failure's text, so that nobody above has to guess from the wording.
// Only a lost connection is worth waiting for; every other kind stays the
// same however often the operation is tried again.
enum class FailureKind {
    None,
    Other,
    ConnectionLost,
    // Of the storage or its server.
    PermissionDenied,
    NoSuchFile,
    AlreadyExists,
    NoSpace,
    NameTooLong,
    AuthenticationFailed,
    HostKeyChanged,
    HostUnreachable,
    HostNameUnknown,
    CertificateNotTrusted,
    // Of this computer.
    LocalDiskFull,
    LocalPermissionDenied,
    WrongPassword,
};

inline bool isWorthRetrying(FailureKind kind)
{
    return kind == FailureKind::ConnectionLost;
}
