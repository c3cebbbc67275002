#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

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

    // Atomically, readable by the user only; the old file stays as it was
    // when this fails, and error says why.
    bool write(const QByteArray &bytes, QString *error = nullptr) const;

    // The same for any file: a temporary file beside it, then a rename. With
    // mode 0 the file keeps the permissions a new file gets.
    static bool writeAtomically(const QString &path, const QByteArray &bytes, int mode, QString *error = nullptr);
    // Moves the file to the first free numbered name; never replaces a file.
    // Returns the new path, empty when it could not be moved.
    static QString keepAside(const QString &path, const QString &suffix);

private:
    QString m_path;
    Check m_isUsable;
    QString m_suffix;
    QString m_keptAside;
};
