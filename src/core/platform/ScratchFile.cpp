/*
 * Stores appended byte pieces in a temporary file that is opened on the first append. append
 * returns the offset of each piece, read needs that offset and the piece's size, and clear drops
 * the file so the next append opens a new one.
 */
#include "ScratchFile.h"

#include "platform/ApplicationAdditions.h"

#include <QDir>
#include <QTemporaryFile>

ScratchFile::ScratchFile(const QString &prefix, const QString &folder) : m_template(fileTemplate(prefix, folder)) {}

QString ScratchFile::fileTemplate(const QString &prefix, const QString &folder)
{
    // Falls back from the given folder to the program's scratch folder, then to the system
    // temporary folder.
    QString place = folder.isEmpty() ? ApplicationAdditions::tempDirectory() : folder;
    if (place.isEmpty()) {
        place = QDir::tempPath();
    }
    return place + u'/' + prefix + QStringLiteral(".XXXXXX");
}

ScratchFile::~ScratchFile() = default;

qint64 ScratchFile::append(const QByteArray &bytes)
{
    if (!m_file) {
        auto file = std::make_unique<QTemporaryFile>(m_template);
        // On failure m_file stays empty, so a later append tries again.
        if (!file->open()) {
            return -1;
        }
        m_file = std::move(file);
    }
    const qint64 at = m_file->size();
    if (!m_file->seek(at) || m_file->write(bytes) != bytes.size() || !m_file->flush()) {
        return -1;
    }
    return at;
}

QByteArray ScratchFile::read(qint64 at, qint64 size) const
{
    if (!m_file || !m_file->seek(at)) {
        return {};
    }
    QByteArray bytes = m_file->read(size);
    // A short read gives empty, never a partial piece.
    return bytes.size() == size ? bytes : QByteArray();
}

void ScratchFile::clear()
{
    m_file.reset();
}
