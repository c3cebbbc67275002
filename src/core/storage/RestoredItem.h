#pragma once

#include "archives/FolderHandle.h"
#include "platform/FailureKind.h"

#include <QByteArray>
#include <QString>

// A downloaded stored file made into what it stands for, written only inside
// the folder a restore was asked into: everything goes through descriptors
// walked down from that folder, never through a symbolic link below it.
namespace RestoredItem {

// The folder that is to hold file, walked down to from root one name at a
// time, making missing folders. Invalid when the way is barred: a link, or
// anything else not a folder, stands where one should be, or file lies
// outside root.
FolderHandle containedParent(const QString &root, const QString &file);

// Restores the downloaded copy (a "bkp" file is decrypted, a "fic" file
// taken as it is, anything else unpacked as an archive with the password) as
// the entry `name` of the folder, under that name whatever name the archive
// gave it. Everything is made in a staging folder beside it first, so what
// was there stays untouched until the new content is complete; then it is
// replaced, a link as itself.
FailureKind restoreInto(const FolderHandle &parent, const QByteArray &name, const QString &tempFile,
                        const QString &password);

} // namespace RestoredItem
