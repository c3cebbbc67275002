/*
 * Unpacks a zip archive read with libzip into a folder held open as a FolderHandle, in phases
 * driven by unstuffFileIntoFolder. plan checks every entry name and splits it into path components
 * before anything is touched; extract makes the folders needed and copies each file's data into a
 * uniquely named temporary file in its own folder; commit renames the temporaries onto their final
 * names in entry order. When extract or commit fails, rollback removes the temporaries not yet
 * renamed and then, newest first, the folders this run made, where they are empty. The Unpacker
 * keeps the kind of the last error it noted, which the caller reports.
 */
#include "FileManagerAdditions.h"

#include "archives/FolderHandle.h"
#include "archives/PosixFile.h"
#include "archives/ZipArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Data is copied in 256 KiB pieces, so memory use does not grow with an entry's size.
constexpr qsizetype ReadSliceSize = 256 * 1024;

// Closes an entry on every early return; extractFile releases it to see the result of closing.
struct ZipFileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

// An archive comes from the network: its names are taken apart here and
// anything that could point outside the destination is refused.
std::optional<QList<QByteArray>> componentsOfEntryName(const QByteArray &name)
{
    if (name.isEmpty() || name.startsWith('/')) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(name);
    // A name that does not decode as UTF-8 is refused outright.
    if (decoder.hasError()) {
        return std::nullopt;
    }
    QList<QByteArray> components;
    // Empty and "." parts are dropped: "a/./b//c.txt" gives a, b, c.txt; "a/../b" is refused; "./"
    // gives no components.
    for (const QByteArray &part : name.split('/')) {
        if (part == "..") {
            return std::nullopt;
        }
        if (!part.isEmpty() && part != ".") {
            components.append(part);
        }
    }
    return components;
}

class Unpacker
{
public:
    Unpacker(zip_t *archive, const FolderHandle &destination) : m_archive(archive), m_destination(destination) {}

    // Checks every name before anything is written.
    bool plan()
    {
        // A negative count means the entries cannot be listed, so nothing is unpacked.
        const zip_int64_t count = zip_get_num_entries(m_archive, 0);
        if (count < 0) {
            return false;
        }
        for (zip_uint64_t index = 0; index < zip_uint64_t(count); ++index) {
            const char *name = zip_get_name(m_archive, index, ZIP_FL_ENC_GUESS);
            if (!name) {
                return false;
            }
            const QByteArray storedName(name);
            std::optional<QList<QByteArray>> components = componentsOfEntryName(storedName);
            const bool isDirectory = storedName.endsWith('/');
            // No components is accepted only for a folder entry such as "./", which then stands
            // for the destination itself.
            if (!components || (components->isEmpty() && !isDirectory)) {
                return false;
            }
            // Entries keep archive order, and extraction and commit follow it.
            m_entries.push_back({index, std::move(*components), isDirectory});
        }
        return true;
    }

    // Reads every file into a temporary file beside its place.
    bool extract()
    {
        for (const Entry &entry : m_entries) {
            // A file "a/b/c.txt" lives in folder a, b under the name c.txt; a folder entry "a/b/"
            // uses all its components.
            const qsizetype depth = entry.isDirectory ? entry.components.size() : entry.components.size() - 1;
            const QList<QByteArray> folder = entry.components.first(depth);
            // Folders are made for file entries too, so an archive that lists only files still
            // unpacks.
            const FolderHandle directory = ensureDirectory(folder);
            if (!directory.isValid() || (!entry.isDirectory && !extractFile(entry, folder, directory))) {
                return false;
            }
        }
        return true;
    }

    bool commit()
    {
        // m_committed moves on one rename at a time, so rollback knows which temporaries still
        // exist; renameat replaces a file already at the final name in one step.
        for (; m_committed < m_pending.size(); ++m_committed) {
            const Pending &pending = m_pending[m_committed];
            // The folder is reached again from the destination by name, opened without following
            // links.
            const FolderHandle directory = m_destination.folder(pending.folder, false);
            if (!directory.isValid() || ::renameat(directory.descriptor(), pending.temporaryName.constData(),
                                                   directory.descriptor(), pending.finalName.constData()) != 0) {
                return false;
            }
        }
        return true;
    }

    // Removes what a failed unpacking left: its temporary files and the
    // folders it made, as long as they are empty.
    void rollback()
    {
        // Starts at m_committed: files already moved into place are kept.
        for (std::size_t i = m_committed; i < m_pending.size(); ++i) {
            const FolderHandle directory = m_destination.folder(m_pending[i].folder, false);
            ::unlinkat(directory.descriptor(), m_pending[i].temporaryName.constData(), 0);
        }
        // Newest first, so children go before their parents; AT_REMOVEDIR removes only empty
        // folders, so one holding committed files stays.
        for (auto it = m_createdDirectories.crbegin(); it != m_createdDirectories.crend(); ++it) {
            // All but the last component; for a top-level folder this is the empty list, the
            // destination itself.
            const FolderHandle parent = m_destination.folder(it->first(it->size() - 1), false);
            ::unlinkat(parent.descriptor(), it->constLast().constData(), AT_REMOVEDIR);
        }
    }

private:
    // An entry accepted by plan: its archive index, its checked components and whether its name
    // ended in '/'.
    struct Entry {
        zip_uint64_t index;
        QList<QByteArray> components;
        bool isDirectory;
    };
    // A temporary file waiting for commit; finalName is filled in once the file exists.
    struct Pending {
        QList<QByteArray> folder;
        QByteArray temporaryName;
        QByteArray finalName;
    };

    // Walks down from the destination, making missing folders. An existing
    // component must be a real folder: following a link could lead anywhere.
    FolderHandle ensureDirectory(const QList<QByteArray> &components)
    {
        // The empty list yields a handle of its own on the destination.
        FolderHandle directory = m_destination.folder(QList<QByteArray>(), false);
        for (qsizetype i = 0; i < components.size() && directory.isValid(); ++i) {
            // Asked before folder() so only folders this run made are recorded for rollback; a
            // link counts as existing and is then refused by the no-follow open.
            const bool existed = directory.holds(components.at(i));
            directory = directory.folder(components.at(i), true);
            if (directory.isValid() && !existed) {
                m_createdDirectories.push_back(components.first(i + 1));
            }
        }
        return directory;
    }

    int createTemporaryFile(const QList<QByteArray> &folder, const FolderHandle &directory)
    {
        QByteArray name;
        const int descriptor = PosixFile::createUniqueFile(directory.descriptor(), ".norvi-unpack-", name);
        if (descriptor >= 0) {
            // Recorded as soon as the file exists, so rollback removes it even when a later step
            // fails.
            m_pending.push_back({folder, name, {}});
        } else {
            noteWriteError(errno);
        }
        return descriptor;
    }

    bool extractFile(const Entry &entry, const QList<QByteArray> &folder, const FolderHandle &directory)
    {
        zip_stat_t status;
        zip_stat_init(&status);
        if (zip_stat_index(m_archive, entry.index, 0, &status) != 0) {
            return false;
        }
        // Set per entry before reading, so noteZipError judges errors by this entry's encryption.
        m_encrypted = (status.valid & ZIP_STAT_ENCRYPTION_METHOD) && status.encryption_method != ZIP_EM_NONE;
        ZipFile file(zip_fopen_index(m_archive, entry.index, 0));
        if (!file) {
            noteZipError(zip_get_error(m_archive));
            return false;
        }
        const int descriptor = createTemporaryFile(folder, directory);
        if (descriptor < 0) {
            return false;
        }
        m_pending.back().finalName = entry.components.constLast();
        bool written = copyEntry(file.get(), descriptor, status);
        // Closing is where a traditional entry read with a wrong password may
        // still report its CRC error.
        if (zip_fclose(file.release()) != 0) {
            // Only a copy that seemed to succeed becomes WrongPassword; a copy that had already
            // failed keeps its own noted kind.
            if (written) {
                m_failure = FailureKind::WrongPassword;
            }
            written = false;
        }
        // Attributes are applied only to data that was copied whole.
        written = written && applyAttributes(entry, descriptor, status);
        // A failed close counts, as it can report a write that failed late.
        if (::close(descriptor) != 0) {
            noteWriteError(errno);
            return false;
        }
        return written;
    }

    bool copyEntry(zip_file_t *file, int descriptor, const zip_stat_t &status)
    {
        QByteArray buffer(ReadSliceSize, Qt::Uninitialized);
        zip_uint64_t total = 0;
        for (;;) {
            const zip_int64_t read = zip_fread(file, buffer.data(), zip_uint64_t(buffer.size()));
            if (read < 0) {
                noteZipError(zip_file_get_error(file));
                return false;
            }
            if (read == 0) {
                break;
            }
            if (!PosixFile::writeAll(descriptor, buffer.constData(), qsizetype(read))) {
                noteWriteError(errno);
                return false;
            }
            total += zip_uint64_t(read);
        }
        // When the archive records a size, a different byte count fails the entry without noting a
        // new kind.
        return !(status.valid & ZIP_STAT_SIZE) || total == status.size;
    }

    // Permission bits and the modification date as stored; the file type bits
    // are ignored, so a stored link comes back as a small plain file.
    bool applyAttributes(const Entry &entry, int descriptor, const zip_stat_t &status)
    {
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(m_archive, entry.index, 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX) {
            // The upper 16 bits hold the Unix mode; the mask drops type and special bits, so
            // 0100644 gives 0644.
            const mode_t permissions = mode_t(attributes >> 16) & 0777;
            // A stored mode of 0 leaves the file as created.
            if (permissions != 0 && ::fchmod(descriptor, permissions) != 0) {
                return false;
            }
        }
        if (status.valid & ZIP_STAT_MTIME) {
            // Access time becomes now; modification time is the stored one in whole seconds.
            const timespec times[2] = {{0, UTIME_NOW}, {status.mtime, 0}};
            if (::futimens(descriptor, times) != 0) {
                return false;
            }
        }
        return true;
    }

public:
    FailureKind failure() const { return m_failure; }

private:
    void noteZipError(zip_error_t *error)
    {
        const int code = zip_error_code_zip(error);
        // A traditional entry read with a wrong password that passed the
        // check byte turns into garbage: a CRC or inflate error. Only failing
        // to read the archive itself says nothing about the password.
        const bool garbled = m_encrypted && code != ZIP_ER_READ && code != ZIP_ER_MEMORY && code != ZIP_ER_SEEK;
        m_failure = code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD || garbled ? FailureKind::WrongPassword
                                                                                     : FailureKind::Other;
    }
    void noteWriteError(int error)
    {
        m_failure = error == ENOSPC || error == EDQUOT ? FailureKind::LocalDiskFull : FailureKind::Other;
    }

    zip_t *m_archive;
    const FolderHandle &m_destination;
    // Starts as Other, so a failure with no error noted is reported as Other.
    FailureKind m_failure = FailureKind::Other;
    bool m_encrypted = false; // the entry being read
    std::vector<Entry> m_entries;
    std::vector<QList<QByteArray>> m_createdDirectories;
    std::vector<Pending> m_pending;
    std::size_t m_committed = 0;
};

} // namespace

namespace FileManagerAdditions {

bool unstuffFileAtPath(const QString &path, const QString &password, const QString &inDirectory, FailureKind *failure)
{
    const FolderHandle destination =
        FolderHandle::open(inDirectory.isEmpty() ? QFileInfo(path).absolutePath() : inDirectory);
    if (!destination.isValid()) {
        if (failure) {
            *failure = FailureKind::Other;
        }
        return false;
    }
    return unstuffFileIntoFolder(path, password, destination, failure);
}

bool unstuffFileIntoFolder(const QString &path, const QString &password, const FolderHandle &folder,
                           FailureKind *failure)
{
    FailureKind ignored = FailureKind::None;
    FailureKind &kind = failure ? *failure : ignored;
    kind = FailureKind::Other;
    int error = 0;
    // Read-only; the open error code is not looked at.
    ZipArchive archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
    if (!archive) {
        return false;
    }
    // With no password none is set, so an encrypted entry fails to open, and noteZipError turns
    // that into WrongPassword.
    if (!password.isEmpty() && zip_set_default_password(archive.get(), password.toUtf8().constData()) != 0) {
        return false;
    }
    Unpacker unpacker(archive.get(), folder);
    // A rejected name fails before any folder or file is touched.
    if (!unpacker.plan()) {
        return false;
    }
    if (unpacker.extract() && unpacker.commit()) {
        kind = FailureKind::None;
        return true;
    }
    // The kind is read before rollback, whose removals could change nothing it holds but run last.
    kind = unpacker.failure();
    unpacker.rollback();
    return false;
}

} // namespace FileManagerAdditions
