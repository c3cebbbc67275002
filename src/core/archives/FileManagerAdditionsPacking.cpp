#include "FileManagerAdditions.h"

#include "archives/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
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
    Packer(zip_t *archive, const QString &password, int compressionLevel)
        : m_archive(archive), m_password(password.toUtf8()), m_level(compressionLevel)
    {
    }

    bool addItem(const QByteArray &path, const QByteArray &name)
    {
        struct stat status;
        return ::stat(path.constData(), &status) == 0 && isPackable(status) && add(path, name, status);
    }

private:
    // Dangling links, sockets and pipes hold no data to keep; a pipe would
    // even block the packing for good.
    static bool isPackable(const struct stat &status) { return S_ISDIR(status.st_mode) || S_ISREG(status.st_mode); }

    bool add(const QByteArray &path, const QByteArray &name, const struct stat &status)
    {
        return S_ISDIR(status.st_mode) ? addDirectory(path, name, status) : addFile(path, name, status);
    }

    bool addFile(const QByteArray &path, const QByteArray &name, const struct stat &status)
    {
        // The file source reads the file only while the archive is written,
        // in slices, so a file of any size costs the same memory.
        zip_source_t *source = zip_source_file(m_archive, path.constData(), 0, 0);
        if (!source) {
            return false;
        }
        const zip_int64_t index = zip_file_add(m_archive, name.constData(), source, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        if (!setCompression(zip_uint64_t(index))) {
            return false;
        }
        if (!m_password.isEmpty() &&
            zip_file_set_encryption(m_archive, zip_uint64_t(index), ZIP_EM_AES_256, m_password.constData()) != 0) {
            return false;
        }
        return setAttributes(zip_uint64_t(index), status);
    }

    bool addDirectory(const QByteArray &path, const QByteArray &name, const struct stat &status)
    {
        // A link back to a folder being packed would never end.
        const std::pair<dev_t, ino_t> identity(status.st_dev, status.st_ino);
        if (std::find(m_ancestors.cbegin(), m_ancestors.cend(), identity) != m_ancestors.cend()) {
            return true;
        }
        const zip_int64_t index = zip_dir_add(m_archive, name.constData(), ZIP_FL_ENC_GUESS);
        if (index < 0 || !setAttributes(zip_uint64_t(index), status)) {
            return false;
        }
        std::vector<QByteArray> children;
        if (!readChildren(path, children)) {
            return false;
        }
        m_ancestors.push_back(identity);
        bool added = true;
        for (const QByteArray &child : children) {
            const QByteArray childPath = path + '/' + child;
            struct stat childStatus;
            if (::stat(childPath.constData(), &childStatus) != 0 || !isPackable(childStatus)) {
                continue;
            }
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
        std::sort(children.begin(), children.end());
        return true;
    }

    bool setCompression(zip_uint64_t index)
    {
        if (m_level == 0) {
            return zip_set_file_compression(m_archive, index, ZIP_CM_STORE, 0) == 0;
        }
        // libzip takes 1 to 9, and 0 for its default level.
        const zip_uint32_t level = m_level < 0 ? 0 : zip_uint32_t(std::min(m_level, 9));
        return zip_set_file_compression(m_archive, index, ZIP_CM_DEFLATE, level) == 0;
    }

    bool setAttributes(zip_uint64_t index, const struct stat &status)
    {
        return zip_file_set_external_attributes(m_archive, index, 0, ZIP_OPSYS_UNIX,
                                                zip_uint32_t(status.st_mode & 0xffff) << 16) == 0 &&
               zip_file_set_mtime(m_archive, index, status.st_mtime, 0) == 0;
    }

    zip_t *m_archive;
    QByteArray m_password;
    int m_level;
    std::vector<std::pair<dev_t, ino_t>> m_ancestors;
};

} // namespace

namespace FileManagerAdditions {

bool stuffFileAtPath(const QString &path, const QString &password, int compressionLevel, const QString &toPath)
{
    const QByteArray archivePath = QFile::encodeName(toPath);
    ::unlink(archivePath.constData());

    const QString source = QDir::cleanPath(path);
    const QByteArray name = QFile::encodeName(QFileInfo(source).fileName());
    if (name.isEmpty()) {
        return false;
    }
    int error = 0;
    ZipArchive archive(zip_open(archivePath.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        return false;
    }
    Packer packer(archive.get(), password, compressionLevel);
    if (!packer.addItem(QFile::encodeName(source), name)) {
        return false;
    }
    zip_t *written = archive.release();
    if (zip_close(written) != 0) {
        zip_discard(written);
        ::unlink(archivePath.constData());
        return false;
    }
    return true;
}

} // namespace FileManagerAdditions
