#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QFile;
class QIODevice;

// One file that several programs of the user write. Read it and write it
// back while FileLock::stores() is held; the change to merge is the caller's.
class SharedFile
{
public:
    // Whether bytes that were read are a usable file of this kind.
    using Check = std::function<bool(const QByteArray &bytes)>;

    // A file that fails the check is kept aside as "<path>.<suffix>", or
    // "<path>.<n>.<suffix>" when earlier copies are there.
    SharedFile(const QString &path, Check isUsable, const QString &suffix);

    const QString &path() const { return m_path; }

    // The bytes of the file; empty when it is missing, or when it failed the
    // check and was moved aside (keptAside() then says where; the user is
    // told on stderr, once, by the program that found it).
    QByteArray read();
    QString keptAside() const { return m_keptAside; }
    // As read(), for a file too large to hold in memory: isUsable reads it
    // from the open file. True when it is there and usable; file is then
    // still open, to be read again.
    bool open(QFile &file, const std::function<bool(QIODevice &file)> &isUsable);

    // Atomically, readable by the user only; the old file stays as it was
    // when this fails, and error says why.
    bool write(const QByteArray &bytes, QString *error = nullptr) const;

    // As write(), for a file too large to hold in memory: produce writes it
    // and check reads it back from its start before it takes the old
    // file's place.
    bool writeStreamed(const std::function<bool(QIODevice &file)> &produce,
                       const std::function<bool(QIODevice &file)> &check, QString *error = nullptr) const;

    // The same for any file: a temporary file beside it, then a rename. With
    // mode 0 the file keeps the permissions a new file gets.
    static bool writeAtomically(const QString &path, const QByteArray &bytes, int mode, QString *error = nullptr);
    // Moves the file to the first free numbered name; never replaces a file.
    // Returns the new path, empty when it could not be moved.
    static QString keepAside(const QString &path, const QString &suffix);

private:
    // Moves the unusable file aside and tells the user.
    void setAside();

    QString m_path;
    Check m_isUsable;
    QString m_suffix;
    QString m_keptAside;
};
