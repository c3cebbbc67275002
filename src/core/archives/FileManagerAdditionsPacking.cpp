/*
 * Packs a file or a folder tree into a zip archive through ZipWriter, walking the source as raw
 * file-system bytes. stuffFileAtPath removes whatever is at the destination, opens a writer and
 * hands the cleaned source path and its last name to a Packer. The Packer stats each item, passes
 * over what cannot be packed and goes into folders in sorted name order, naming each entry by
 * joining names with '/'. It keeps the chain of folders being walked, by device and inode, so a
 * link leading back up ends nowhere. Success needs every add and the writer's finish; otherwise
 * the writer's recorded errno values pick the failure kind.
 */
#include "FileManagerAdditions.h"

#include "platform/StringAdditionsFileSystem.h"

#include "archives/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Paths are handled as the file system's own bytes so that names which are
// not valid text still pack.
class Packer
{
public:
    explicit Packer(ZipWriter &writer) : m_writer(writer) {}

    bool addItem(const QByteArray &path, const QByteArray &name)
    {
        struct stat status;
        // stat follows links, so a link is packed as what it leads to; for the top item a failed
        // stat or an unpackable type fails the whole packing, while the same case in a child is
        // only skipped.
        return ::stat(path.constData(), &status) == 0 && isPackable(status) && add(path, name, status);
    }

private:
    // Dangling links, sockets and pipes hold no data to keep; a pipe would
    // even block the packing for good. The archive being written never goes
    // into itself.
    bool isPackable(const struct stat &status) const
    {
        return (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)) && !m_writer.isArchive(status);
    }

    bool add(const QByteArray &path, const QByteArray &name, const struct stat &status)
    {
        // A regular file goes to the writer under its entry name and is read from its path.
        return S_ISDIR(status.st_mode) ? addDirectory(path, name, status) : m_writer.addFile(name, path);
    }

    bool addDirectory(const QByteArray &path, const QByteArray &name, const struct stat &status)
    {
        // A link back to a folder being packed would never end.
        const std::pair<dev_t, ino_t> identity(status.st_dev, status.st_ino);
        // Only the folders on the current chain are checked, so one folder reached through two
        // sibling links is packed twice; a loop is left out and the packing goes on.
        if (std::find(m_ancestors.cbegin(), m_ancestors.cend(), identity) != m_ancestors.cend()) {
            return true;
        }
        // The folder's own entry is written before any of its children.
        if (!m_writer.addDirectory(name, status)) {
            return false;
        }
        std::vector<QByteArray> children;
        // An unreadable folder ends the whole packing with failure.
        if (!readChildren(path, children)) {
            return false;
        }
        // Pushed only once the children are read and popped after the loop, so the chain always
        // holds exactly the folders whose contents are being added.
        m_ancestors.push_back(identity);
        bool added = true;
        for (const QByteArray &child : children) {
            const QByteArray childPath = path + '/' + child;
            struct stat childStatus;
            // Children that vanished, dangling links, sockets and pipes are passed over rather
            // than failing the folder.
            if (::stat(childPath.constData(), &childStatus) != 0 || !isPackable(childStatus)) {
                continue;
            }
            // Entry names grow by one level per folder: source "Docs", subfolder "img", file
            // "a.txt" gives "Docs/img/a.txt".
            if (!add(childPath, name + '/' + child, childStatus)) {
                added = false;
                break;
            }
        }
        m_ancestors.pop_back();
        return added;
    }

    static bool readChildren(const QByteArray &path, std::vector<QByteArray> &children)
    {
        DIR *directory = ::opendir(path.constData());
        if (!directory) {
            return false;
        }
        while (const dirent *entry = ::readdir(directory)) {
            const QByteArray child(entry->d_name);
            if (child != "." && child != "..") {
                children.push_back(child);
            }
        }
        ::closedir(directory);
        // Sorting by raw bytes keeps the entry order the same whatever order readdir returns.
        std::sort(children.begin(), children.end());
        return true;
    }

    ZipWriter &m_writer;
    // Device and inode of each folder from the source down to the one being packed.
    std::vector<std::pair<dev_t, ino_t>> m_ancestors;
};

} // namespace

namespace FileManagerAdditions {

bool stuffFileAtPath(const QString &path, const QString &password, int compressionLevel, const QString &toPath,
                     FailureKind *failure, const std::function<bool()> &cancelled)
{
    FailureKind ignored = FailureKind::None;
    FailureKind &kind = failure ? *failure : ignored;
    // Failure is assumed until the end, so every early return reports Other; a null failure
    // pointer writes into a local instead.
    kind = FailureKind::Other;
    // The old archive is removed before anything else, even when the packing later fails.
    const QByteArray archivePath = StringAdditions::fileSystemRepresentation(toPath);
    ::unlink(archivePath.constData());

    const QString source = QDir::cleanPath(path);
    // cleanPath drops a trailing slash, so "/a/b/" gives "b"; "/" gives an empty name and fails.
    const QByteArray name = StringAdditions::fileSystemRepresentation(QFileInfo(source).fileName());
    if (name.isEmpty()) {
        return false;
    }
    ZipWriter writer(archivePath, password.toUtf8(), compressionLevel, cancelled);
    // Short-circuit order: nothing is added unless the writer opened, and finish runs only after
    // the whole tree was added.
    if (writer.isOpen() && Packer(writer).addItem(StringAdditions::fileSystemRepresentation(source), name) &&
        writer.finish()) {
        kind = FailureKind::None;
        return true;
    }
    // A full disk is checked first, so it wins when both an output and a source error were
    // recorded.
    if (writer.outputError() == ENOSPC || writer.outputError() == EDQUOT) {
        kind = FailureKind::LocalDiskFull;
    } else if (writer.sourceError() == EACCES || writer.sourceError() == EPERM) {
        kind = FailureKind::LocalPermissionDenied;
    }
    return false;
}

} // namespace FileManagerAdditions
