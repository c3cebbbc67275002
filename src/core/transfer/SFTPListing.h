#pragma once

#include <QVariantMap>

#include <libssh/sftp.h>

#include <optional>

// Listing entries from what the server sent about each name.
namespace SFTPListing {

// None for names a listing must not hold: ".", "..", empty names and names with "/" (the
// server's word is not trusted). A name that is no UTF-8 is marked with cxUndecodableNameKey.
std::optional<QVariantMap> entry(const sftp_attributes_struct &attributes);

} // namespace SFTPListing
