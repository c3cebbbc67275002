#include "RestoredItem.h"

#include "archives/DataAdditions.h"
#include "archives/FileManagerAdditions.h"
#include "archives/PosixFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

FailureKind localFailure(int error)
{
    return error == ENOSPC || error == EDQUOT ? FailureKind::LocalDiskFull : FailureKind::Other;
}

// A new file of the folder with the data.
bool writeNewFile(const FolderHandle &folder, const QByteArray &name, const QByteArray &data)
{
    const int descriptor =
        ::openat(folder.descriptor(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return false;
    }
    if (!PosixFile::writeAll(descriptor, data.constData(), data.size())) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return false;
    }
    return ::close(descriptor) == 0;
}

// The scratch file becomes a new file of the folder: moved when both are on
// the same disk, copied otherwise.
bool moveFileInto(const QString &file, const FolderHandle &folder, const QByteArray &name)
{
    const QByteArray source = QFile::encodeName(file);
    if (::renameat(AT_FDCWD, source.constData(), folder.descriptor(), name.constData()) == 0) {
        return true;
    }
    if (errno != EXDEV) {
        return false;
    }
    QFile input(file);
    const int descriptor =
        ::openat(folder.descriptor(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0 || !input.open(QIODevice::ReadOnly)) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        return false;
    }
    bool written = true;
    while (written && !input.atEnd()) {
        const QByteArray slice = input.read(256 * 1024);
        written = !slice.isEmpty() && PosixFile::writeAll(descriptor, slice.constData(), slice.size());
    }
    return ::close(descriptor) == 0 && written;
}

// The one item a restore makes, in its staging folder.
const QByteArray StagedItem = QByteArrayLiteral("item");

// Turns the downloaded copy into its restored form inside the staging folder:
// one item, StagedItem, whatever name the archive gave it.
FailureKind unpackInto(const QString &tempFile, const QString &password, const FolderHandle &staging)
{
    const QString extension = QFileInfo(tempFile).suffix();
    if (extension == QStringLiteral("bkp")) {
        QFile input(tempFile);
        if (!input.open(QIODevice::ReadOnly)) {
            return FailureKind::Other;
        }
        const std::optional<QByteArray> decrypted = DataAdditions::dataDecryptedWithPassword(input.readAll(), password);
        const std::optional<QByteArray> inflated =
            decrypted ? DataAdditions::zlibInflate(*decrypted) : std::optional<QByteArray>();
        if (!inflated) {
            return FailureKind::WrongPassword;
        }
        return writeNewFile(staging, StagedItem, *inflated) ? FailureKind::None : localFailure(errno);
    }
    if (extension == QStringLiteral("fic")) {
        return moveFileInto(tempFile, staging, StagedItem) ? FailureKind::None : localFailure(errno);
    }
    const FolderHandle unpacked = staging.folder(QByteArrayLiteral("unpacked"), true);
    FailureKind failure = FailureKind::Other;
    if (!unpacked.isValid()) {
        return localFailure(errno);
    }
    if (!FileManagerAdditions::unstuffFileIntoFolder(tempFile, password, unpacked, &failure)) {
        return failure;
    }
    // The archive holds the file under the name it had when packed; it comes
    // back under its stored name, which is the one the user sees.
    const std::optional<QList<QByteArray>> items = unpacked.names();
    if (!items || items->size() != 1 ||
        ::renameat(unpacked.descriptor(), items->constFirst().constData(), staging.descriptor(),
                   StagedItem.constData()) != 0) {
        return FailureKind::Other;
    }
    return FailureKind::None;
}

} // namespace

namespace RestoredItem {

FolderHandle containedParent(const QString &root, const QString &file)
{
    if (!QDir().mkpath(root)) {
        return {};
    }
    const QString relative = QDir(root).relativeFilePath(QFileInfo(file).absolutePath());
    if (relative == QStringLiteral("..") || relative.startsWith(QStringLiteral("../"))) {
        return {};
    }
    QList<QByteArray> names;
    for (const QString &component : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (component != QStringLiteral(".")) {
            names.append(QFile::encodeName(component));
        }
    }
    // The chosen folder itself may well be a link: the user named it. Below
    // it, a link planted there must not lead the restore elsewhere.
    return FolderHandle::open(root).folder(names, true);
}

FailureKind restoreInto(const FolderHandle &parent, const QByteArray &name, const QString &tempFile,
                        const QString &password)
{
    QByteArray stagingName;
    const FolderHandle staging = parent.makeUniqueFolder(QByteArrayLiteral(".norvi-restore-"), &stagingName);
    if (!staging.isValid()) {
        return localFailure(errno);
    }
    FailureKind failure = unpackInto(tempFile, password, staging);
    if (failure == FailureKind::None && !staging.moveReplacing(StagedItem, parent, name)) {
        failure = localFailure(errno);
    }
    parent.remove(stagingName);
    return failure;
}

} // namespace RestoredItem
