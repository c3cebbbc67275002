#pragma once

#include "platform/FailureKind.h"

#include <QString>

// The one place where SFTP status codes become readable texts and kinds.
namespace SFTPErrors {

QString description(int status);
FailureKind kind(int status);
// Of a local file operation's errno.
FailureKind kindOfLocalError(int error);

} // namespace SFTPErrors
