#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QTemporaryFile;

// A file without a name in the program's scratch folder, for what memory
// should not hold: pieces are appended and read back from where they went.
// Nothing can take it away while it lives, and nothing of it is left when it
// goes or the program ends. Made on the first piece.
class ScratchFile
{
public:
    // folder: where it goes; empty for the program's scratch folder.
    explicit ScratchFile(const QString &prefix, const QString &folder = QString());
    ~ScratchFile();

    // The QTemporaryFile template of a scratch file of that prefix; folder:
    // where it goes, empty for the program's scratch folder.
    static QString fileTemplate(const QString &prefix, const QString &folder = QString());

    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    // Where the bytes went; -1 when they could not be written.
    qint64 append(const QByteArray &bytes);
    // The size bytes written at; empty when they cannot be read back.
    QByteArray read(qint64 at, qint64 size) const;
    // Lets everything written go, and its space on the disk.
    void clear();

private:
    QString m_template;
    std::unique_ptr<QTemporaryFile> m_file;
};
