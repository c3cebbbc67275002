#pragma once

#include <QString>

// The one place where SFTP status codes become readable texts.
namespace SFTPErrors {

QString description(int status);

} // namespace SFTPErrors
