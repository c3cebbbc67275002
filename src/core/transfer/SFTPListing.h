#pragma once

#include <QByteArray>
#include <QList>
#include <QVariantMap>

#include <libssh/sftp.h>

#include <optional>

// Listing entries from what the server sent about each name.
namespace SFTPListing {

// None for names a listing must not hold: ".", "..", empty names and names with "/" (the
// server's word is not trusted). A name that is no UTF-8 is marked with cxUndecodableNameKey.
std::optional<QVariantMap> entry(const sftp_attributes_struct &attributes);

// The entries of an SSH_FXP_NAME reply's payload (what follows its request
// id), as libssh would read them from a version 3 server; none when the
// payload is cut short or malformed.
std::optional<QList<QVariantMap>> entriesOfNameReply(const QByteArray &payload);

} // namespace SFTPListing
