#pragma once

#include "archives/ZipOutputFile.h"

#include <QByteArray>

#include <memory>
#include <functional>
#include <optional>
#include <vector>

#include <sys/stat.h>

class WinZipAESEncryptor;

// Writes a zip archive front to back, one entry after the other. A file is
// read, deflated and encrypted in slices, so memory use does not grow with its
// size; the slices of a large file are deflated on every core. With a password
// every file is a WinZip AES-256 entry (AE-2), without one a plain entry;
// level 0 stores, 1-9 deflate, anything else deflates at 9. A file that a
// quick probe finds will not shrink, or that did not shrink, is stored.
// Names are taken as the file system's bytes and flagged UTF-8 when they are;
// entries keep the Unix permission bits and the modification date (local
// time, two-second steps), and get ZIP64 fields where sizes or offsets need
// them. Nothing is at the archive path until finish() succeeds.
class ZipWriter
{
public:
    // `cancelled` is asked before each slice of a file is read: true makes
    // the file being added fail there.
    ZipWriter(const QByteArray &archivePath, const QByteArray &password, int compressionLevel,
              std::function<bool()> cancelled = {});

    bool isOpen() const { return m_output.isOpen(); }
    // The errno of the first failure to write the archive, or to open a file
    // to pack; 0 without one.
    int outputError() const { return m_output.error(); }
    int sourceError() const { return m_sourceError; }

    // Whether the status is that of the archive being written, which must
    // never go into itself.
    bool isArchive(const struct stat &status) const { return m_output.isSameFile(status); }

    bool addDirectory(const QByteArray &name, const struct stat &status);

    // Adds the regular file at the path; false when it cannot be read to its end.
    bool addFile(const QByteArray &name, const QByteArray &path);

    // Writes the central directory and puts the archive in place.
    bool finish();

private:
    struct Entry {
        QByteArray name;
        quint16 versionNeeded = 0;
        quint16 flags = 0;
        quint16 method = 0; // the compression, also of an encrypted entry
        quint16 dosTime = 0;
        quint16 dosDate = 0;
        quint32 crc = 0;
        quint64 compressedSize = 0; // as stored, encryption included
        quint64 uncompressedSize = 0;
        quint64 offset = 0;
        quint32 externalAttributes = 0;
        bool encrypted = false;
    };
    static QByteArray localHeader(const Entry &entry, bool zip64);
    static QByteArray centralHeader(const Entry &entry, bool &zip64);
    Entry entryFor(const QByteArray &name, const struct stat &status) const;
    bool writeFile(Entry &entry, int descriptor, quint64 expectedSize);
    bool writeStored(Entry &entry, int descriptor, WinZipAESEncryptor *encryptor);
    bool writeDeflated(Entry &entry, int descriptor, WinZipAESEncryptor *encryptor);
    std::optional<QByteArray> readSlice(Entry &entry, int descriptor);
    bool store(Entry &entry, char *data, qsizetype length, WinZipAESEncryptor *encryptor);

    ZipOutputFile m_output;
    QByteArray m_password;
    int m_level;
    std::function<bool()> m_cancelled;
    std::vector<Entry> m_entries;
    int m_sourceError = 0;
};
