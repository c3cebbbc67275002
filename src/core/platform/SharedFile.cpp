/*
 * Reads a file that several programs share and writes it back without leaving it half written.
 * read and open check what they find. When the file cannot be read or fails the check, setAside
 * moves it to a free numbered name through keepAside and reports this on stderr, and keptAside
 * holds that name until the next read or open. Writes go to a temporary file beside the target,
 * which a rename puts in its place.
 */
#include "SharedFile.h"

#include "platform/Localization.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

SharedFile::SharedFile(const QString &path, Check isUsable, const QString &suffix)
    : m_path(path), m_isUsable(std::move(isUsable)), m_suffix(suffix)
{
}

QByteArray SharedFile::read()
{
    // Cleared first so that keptAside() reflects only this call.
    m_keptAside.clear();
    // A folder or a device in the file's place is none of ours to move.
    if (!QFileInfo(m_path).isFile()) {
        // A missing file is no damage: nothing is moved and nothing is reported.
        return {};
    }
    QFile file(m_path);
    QByteArray bytes;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable) {
        bytes = file.readAll();
        // A read error after opening counts as unreadable, the same as a failed check.
        readable = file.error() == QFileDevice::NoError;
    }
    file.close();
    if (readable && m_isUsable(bytes)) {
        return bytes;
    }
    setAside();
    return {};
}

bool SharedFile::open(QFile &file, const std::function<bool(QIODevice &file)> &isUsable)
{
    m_keptAside.clear();
    if (!QFileInfo(m_path).isFile()) {
        return false;
    }
    file.setFileName(m_path);
    // The error is tested after the check, so a read that fails inside isUsable also sends the
    // file aside.
    if (file.open(QIODevice::ReadOnly) && isUsable(file) && file.error() == QFileDevice::NoError) {
        return true;
    }
    file.close();
    setAside();
    return false;
}

void SharedFile::setAside()
{
    m_keptAside = keepAside(m_path, m_suffix);
    // Empty means the rename failed and the damaged file still sits at m_path.
    if (m_keptAside.isEmpty()) {
        std::fprintf(stderr, "%s\n",
                     qUtf8Printable(localized("The file %1 could not be read and could not be kept aside.").arg(m_path)));
    } else {
        std::fprintf(stderr, "%s\n",
                     qUtf8Printable(localized("The file %1 could not be read; it is kept as %2 and a new one is "
                                              "started.")
                                        .arg(m_path, m_keptAside)));
    }
    std::fflush(stderr);
}

bool SharedFile::write(const QByteArray &bytes, QString *error) const
{
    return writeAtomically(m_path, bytes, 0600, error);
}

bool SharedFile::writeStreamed(const std::function<bool(QIODevice &file)> &produce,
                               const std::function<bool(QIODevice &file)> &check, QString *error) const
{
    // Beside the file, so that the rename stays on one file system.
    QTemporaryFile file(m_path + QStringLiteral(".XXXXXX"));
    const auto failed = [&](const QString &reason) {
        if (error) {
            *error = reason;
        }
        return false;
    };
    if (!file.open()) {
        return failed(file.errorString());
    }
    // Permissions are set on the descriptor before any content is written.
    if (::fchmod(file.handle(), 0600) != 0) {
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!produce(file) || !file.flush()) {
        return failed(file.errorString());
    }
    // The check gives no reason, so the error names the file instead.
    if (!file.seek(0) || !check(file)) {
        return failed(localized("The file %1 could not be written.").arg(m_path));
    }
    // The content reaches the disk before the rename makes it visible under the real name.
    if (::fsync(file.handle()) != 0 ||
        ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(m_path).constData()) != 0) {
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // After the rename the temporary name no longer exists, so the destructor must not try to
    // remove anything by it.
    file.setAutoRemove(false);
    return true;
}

bool SharedFile::writeAtomically(const QString &path, const QByteArray &bytes, int mode, QString *error)
{
    QSaveFile file(path);
    const auto failed = [&](const QString &reason) {
        if (error) {
            *error = reason;
        }
        // Discards the temporary file and leaves the old file untouched.
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly)) {
        return failed(file.errorString());
    }
    if (mode != 0 && ::fchmod(file.handle(), mode_t(mode)) != 0) {
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (file.write(bytes) != bytes.size()) {
        return failed(file.errorString());
    }
    if (!file.commit()) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

QString SharedFile::keepAside(const QString &path, const QString &suffix)
{
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n < 10000; ++n) {
        // With suffix "bad" the names tried are "<path>.bad", "<path>.2.bad", "<path>.3.bad" and
        // so on, up to 9999.
        const QString candidate = n == 1 ? path + QLatin1Char('.') + suffix
                                         : QStringLiteral("%1.%2.%3").arg(path).arg(n).arg(suffix);
        // RENAME_NOREPLACE: an earlier kept copy is never overwritten, even
        // by a program that found another damage at the same moment.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(candidate).constData(),
                        RENAME_NOREPLACE) == 0) {
            return candidate;
        }
        // Any error other than an existing target, such as a vanished source, ends the search at
        // once.
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}
