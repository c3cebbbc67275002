/*
 * Wraps a folder's descriptor so that folders are reached by name from one already open, with
 * links never followed at any step. A handle owns its descriptor alone: the destructor closes it
 * and keeps errno, and moving hands it over and leaves -1 behind. folder opens or makes one child,
 * the list form walks several from a duplicate of this handle, and holds, names, remove and
 * moveReplacing work on entries by name inside the folder.
 */
#include "FolderHandle.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FolderHandle::~FolderHandle()
{
    if (m_descriptor >= 0) {
        // errno is kept so a caller that checks errno after a failure still sees it when handles
        // go out of scope.
        const int error = errno;
        ::close(m_descriptor);
        errno = error;
    }
}

FolderHandle::FolderHandle(FolderHandle &&other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}

FolderHandle &FolderHandle::operator=(FolderHandle &&other) noexcept
{
    if (this != &other) {
        // The old descriptor moves into a temporary that closes it at the end of the block.
        FolderHandle old(std::exchange(m_descriptor, std::exchange(other.m_descriptor, -1)));
    }
    return *this;
}

FolderHandle FolderHandle::open(const QString &path)
{
    return FolderHandle(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

FolderHandle FolderHandle::folder(const QByteArray &name, bool create) const
{
    // Only a single plain name is allowed, so no step can leave the folder or pass through several
    // levels.
    if (m_descriptor < 0 || name.isEmpty() || name == "." || name == ".." || name.contains('/')) {
        errno = EINVAL;
        return {};
    }
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int descriptor = ::openat(m_descriptor, name.constData(), flags);
    // Made only when missing; EEXIST from a racing maker is fine, and the reopen refuses a link or
    // file put there.
    if (descriptor < 0 && errno == ENOENT && create &&
        (::mkdirat(m_descriptor, name.constData(), 0777) == 0 || errno == EEXIST)) {
        descriptor = ::openat(m_descriptor, name.constData(), flags);
    }
    return FolderHandle(descriptor);
}

FolderHandle FolderHandle::folder(const QList<QByteArray> &names, bool create) const
{
    // A duplicate, so even the empty list returns a handle of its own and this handle's descriptor
    // is never closed.
    FolderHandle current(m_descriptor < 0 ? -1 : ::fcntl(m_descriptor, F_DUPFD_CLOEXEC, 0));
    for (const QByteArray &name : names) {
        if (!current.isValid()) {
            break;
        }
        current = current.folder(name, create);
    }
    return current;
}

FolderHandle FolderHandle::makeUniqueFolder(const QByteArray &prefix, QByteArray *name) const
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A random 64-bit hex suffix; mode 0700 leaves the folder to its owner.
        const QByteArray candidate = prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        if (::mkdirat(m_descriptor, candidate.constData(), 0700) == 0) {
            *name = candidate;
            return folder(candidate, false);
        }
        // Any error other than a name clash stops at once; 100 clashes give an invalid handle.
        if (errno != EEXIST) {
            break;
        }
    }
    return {};
}

bool FolderHandle::holds(const QByteArray &name) const
{
    struct stat status;
    // True for any kind of entry, a dangling link included.
    return ::fstatat(m_descriptor, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<QList<QByteArray>> FolderHandle::names() const
{
    // A descriptor of its own: reading the entries moves its position.
    const int descriptor = ::openat(m_descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *directory = descriptor >= 0 ? ::fdopendir(descriptor) : nullptr;
    if (!directory) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        return std::nullopt;
    }
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.append(name);
        }
    }
    ::closedir(directory);
    return names;
}

bool FolderHandle::remove(const QByteArray &name) const
{
    struct stat status;
    // Looked at without following links, so a link is unlinked itself and never entered.
    if (::fstatat(m_descriptor, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        return ::unlinkat(m_descriptor, name.constData(), 0) == 0;
    }
    const FolderHandle inside = folder(name, false);
    const std::optional<QList<QByteArray>> contents = inside.isValid() ? inside.names() : std::nullopt;
    if (!contents) {
        return false;
    }
    // Depth first; the first failure stops, leaving what was already removed gone.
    for (const QByteArray &content : *contents) {
        if (!inside.remove(content)) {
            return false;
        }
    }
    return ::unlinkat(m_descriptor, name.constData(), AT_REMOVEDIR) == 0;
}

bool FolderHandle::moveReplacing(const QByteArray &name, const FolderHandle &to, const QByteArray &newName) const
{
    // A file takes the place of a file or a link at once, so the old content
    // stays whole until the new one is there.
    if (::renameat(m_descriptor, name.constData(), to.m_descriptor, newName.constData()) == 0) {
        return true;
    }
    // Other errors, such as a missing source, end the move.
    if (errno != ENOTEMPTY && errno != EEXIST && errno != EISDIR && errno != ENOTDIR) {
        return false;
    }
    // What is there is of another kind or a folder with content: swapped
    // where the file system can, removed first where it cannot.
    if (::renameat2(m_descriptor, name.constData(), to.m_descriptor, newName.constData(), RENAME_EXCHANGE) == 0) {
        return remove(name);
    }
    // Last resort: the target is removed, recursively for a folder, before the rename, so for a
    // moment nothing is there.
    return to.remove(newName) &&
           ::renameat(m_descriptor, name.constData(), to.m_descriptor, newName.constData()) == 0;
}
