/*
 * Writes a zip archive entry by entry into a ZipOutputFile and ends it with the central directory.
 * Each file is read in 1 MiB slices that update its CRC and size, is deflated whole or through
 * ChunkedDeflater, is optionally encrypted by a WinZipAESEncryptor, and is then appended. Its
 * local header goes out first with zero sizes and CRC and is overwritten once those are known.
 * Finished entries collect in m_entries, which finish() turns into central headers, adding the
 * ZIP64 end records when anything overflows, before it commits the file.
 */
#include "ZipWriter.h"

#include "archives/ChunkedDeflater.h"
#include "archives/DeflateChunks.h"
#include "archives/DeflateProbe.h"
#include "archives/WinZipAESEncryptor.h"

#include <QList>
#include <QStringBuilder>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include <libdeflate.h>

namespace {

constexpr quint32 LocalHeaderSignature = 0x04034b50;
constexpr quint32 CentralHeaderSignature = 0x02014b50;
constexpr quint32 Zip64EndSignature = 0x06064b50;
constexpr quint32 Zip64LocatorSignature = 0x07064b50;
constexpr quint32 EndSignature = 0x06054b50;

constexpr quint16 MadeByUnix = (3 << 8) | 63;
constexpr quint16 VersionStored = 10;
constexpr quint16 VersionDeflatedOrFolder = 20;
constexpr quint16 VersionZip64 = 45;
constexpr quint16 VersionWinZipAES = 51;

constexpr quint16 MethodStored = 0;
constexpr quint16 MethodDeflated = 8;
constexpr quint16 MethodWinZipAES = 99;

constexpr quint16 FlagEncrypted = 0x0001;
constexpr quint16 FlagDeflateMaximum = 0x0002;
constexpr quint16 FlagDeflateFast = 0x0004;
constexpr quint16 FlagUTF8 = 0x0800;

constexpr quint16 Zip64ExtraId = 0x0001;
constexpr quint16 WinZipAESExtraId = 0x9901;
constexpr quint16 AE2 = 2;
constexpr quint8 AES256 = 3;

constexpr quint32 Max32 = 0xffffffff;
constexpr quint16 Max16 = 0xffff;

// What is read at once, and the unit of a large file deflated on several
// cores: big enough that slices deflated apart lose nothing measurable.
constexpr qsizetype ReadSliceSize = 1024 * 1024;

// WinZip leaves out the CRC of AES entries this short: it would give their
// content away. Longer ones keep it, and unpacking checks it.
constexpr quint64 ShortestEntryWithCRC = 20;

void put16(QByteArray &bytes, quint16 value)
{
    char field[2];
    qToLittleEndian(value, field);
    bytes.append(field, 2);
}

void put32(QByteArray &bytes, quint32 value)
{
    char field[4];
    qToLittleEndian(value, field);
    bytes.append(field, 4);
}

void put64(QByteArray &bytes, quint64 value)
{
    char field[8];
    qToLittleEndian(value, field);
    bytes.append(field, 8);
}

quint32 field32(quint64 value)
{
    // Values of Max32 and above give the all-ones marker that sends readers to the ZIP64 field, so
    // the marker value itself also moves there.
    return value >= Max32 ? Max32 : quint32(value);
}

// The most a deflated and encrypted file of this size can take.
quint64 largestStoredSize(quint64 size)
{
    // For 1,000,000 bytes, 62 units of 16 KiB add 310 bytes; adding 6 and the 28 bytes of AES
    // overhead gives 1,000,344.
    return size + (size + 16383) / 16384 * 5 + 6 + WinZipAESEncryptor::Overhead;
}

bool isUTF8Beyond7Bits(const QByteArray &name)
{
    // Pure ASCII names get no UTF-8 flag; a name with high bytes gets it only when it decodes as
    // valid UTF-8.
    if (std::all_of(name.cbegin(), name.cend(), [](char c) { return (c & 0x80) == 0; })) {
        return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(name);
    return !decoder.hasError();
}

// Zip dates count from 1980 in local time and last until 2107.
void dosDateTime(time_t time, quint16 &dosTime, quint16 &dosDate)
{
    tm local{};
    // tm_year counts from 1900, so 80 is the first year zip can hold. Earlier or unconvertible
    // times become month 1, day 1 of that year, at midnight.
    if (!::localtime_r(&time, &local) || local.tm_year < 80) {
        dosTime = 0;
        dosDate = (1 << 5) | 1;
        return;
    }
    // Past the last year, the latest value is used: 23:59:58 on the last day of the last month.
    if (local.tm_year > 207) {
        dosTime = quint16((23 << 11) | (59 << 5) | 29);
        dosDate = quint16((127 << 9) | (12 << 5) | 31);
        return;
    }
    // Seconds are stored halved, so 14:30:45 becomes (14 << 11) | (30 << 5) | 22 and reads back as
    // 14:30:44.
    dosTime = quint16((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    dosDate = quint16(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

QByteArray winZipAESExtra(quint16 method)
{
    QByteArray extra;
    put16(extra, WinZipAESExtraId);
    // The 7 counts the data after this length field: version 2 bytes, "AE" 2, strength 1 and
    // method 2.
    put16(extra, 7);
    put16(extra, AE2);
    extra.append("AE", 2);
    extra.append(char(AES256));
    // The real compression method goes here, because the header's own method field says
    // MethodWinZipAES.
    put16(extra, method);
    return extra;
}

// A local header's ZIP64 field holds both sizes; a central one only those
// that do not fit, then the offset when that does not.
QByteArray zip64Extra(const QList<quint64> &values)
{
    QByteArray extra;
    put16(extra, Zip64ExtraId);
    put16(extra, quint16(values.size() * 8));
    for (quint64 value : values) {
        put64(extra, value);
    }
    return extra;
}

} // namespace

ZipWriter::ZipWriter(const QByteArray &archivePath, const QByteArray &password, int compressionLevel,
                     std::function<bool()> cancelled)
    : m_output(archivePath), m_password(password),
      m_level(compressionLevel >= 0 && compressionLevel <= 9 ? compressionLevel : 9), m_cancelled(std::move(cancelled))
{
}

QByteArray ZipWriter::localHeader(const Entry &entry, bool zip64)
{
    QByteArray extra = entry.encrypted ? winZipAESExtra(entry.method) : QByteArray();
    if (zip64) {
        extra += zip64Extra({entry.uncompressedSize, entry.compressedSize});
    }
    QByteArray header;
    put32(header, LocalHeaderSignature);
    put16(header, zip64 ? std::max(entry.versionNeeded, VersionZip64) : entry.versionNeeded);
    put16(header, entry.flags);
    put16(header, entry.encrypted ? MethodWinZipAES : entry.method);
    put16(header, entry.dosTime);
    put16(header, entry.dosDate);
    put32(header, entry.crc);
    // With ZIP64, both 32-bit size fields carry the marker and the real sizes sit in the extra
    // field. Without it, writeFile has checked that the sizes fit before the header is completed.
    put32(header, zip64 ? Max32 : quint32(entry.compressedSize));
    put32(header, zip64 ? Max32 : quint32(entry.uncompressedSize));
    put16(header, quint16(entry.name.size()));
    put16(header, quint16(extra.size()));
    return header + entry.name + extra;
}

QByteArray ZipWriter::centralHeader(const Entry &entry, bool &zip64)
{
    QList<quint64> large;
    // Only values that overflow go into the ZIP64 field, in this fixed order, matching the fields
    // that field32 turns into markers.
    for (quint64 value : {entry.uncompressedSize, entry.compressedSize, entry.offset}) {
        if (value >= Max32) {
            large.append(value);
        }
    }
    zip64 = !large.isEmpty();
    QByteArray extra = entry.encrypted ? winZipAESExtra(entry.method) : QByteArray();
    if (zip64) {
        extra += zip64Extra(large);
    }
    QByteArray header;
    put32(header, CentralHeaderSignature);
    put16(header, MadeByUnix);
    put16(header, zip64 ? std::max(entry.versionNeeded, VersionZip64) : entry.versionNeeded);
    put16(header, entry.flags);
    put16(header, entry.encrypted ? MethodWinZipAES : entry.method);
    put16(header, entry.dosTime);
    put16(header, entry.dosDate);
    put32(header, entry.crc);
    put32(header, field32(entry.compressedSize));
    put32(header, field32(entry.uncompressedSize));
    put16(header, quint16(entry.name.size()));
    put16(header, quint16(extra.size()));
    put16(header, 0); // comment
    put16(header, 0); // disk
    put16(header, 0); // internal attributes
    put32(header, entry.externalAttributes);
    put32(header, field32(entry.offset));
    return header + entry.name + extra;
}

ZipWriter::Entry ZipWriter::entryFor(const QByteArray &name, const struct stat &status) const
{
    Entry entry;
    entry.name = name;
    entry.flags = isUTF8Beyond7Bits(name) ? FlagUTF8 : 0;
    dosDateTime(status.st_mtime, entry.dosTime, entry.dosDate);
    // The Unix mode goes in the upper 16 bits of the external attributes.
    entry.externalAttributes = quint32(status.st_mode & 0xffff) << 16;
    // The entry starts where the output stands now, which is where its local header is about to be
    // appended.
    entry.offset = m_output.offset();
    return entry;
}

bool ZipWriter::addDirectory(const QByteArray &name, const struct stat &status)
{
    // The stored name gains a '/', so it must stay below 65535 bytes to fit the 16-bit length.
    if (name.size() >= Max16) {
        return false;
    }
    Entry entry = entryFor(name + '/', status);
    entry.versionNeeded = VersionDeflatedOrFolder;
    entry.method = MethodStored;
    if (!m_output.append(localHeader(entry, false))) {
        return false;
    }
    m_entries.push_back(entry);
    return true;
}

bool ZipWriter::addFile(const QByteArray &name, const QByteArray &path)
{
    if (name.size() > Max16) {
        return false;
    }
    // Not blocking on open: the path may have turned into a pipe meanwhile.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        m_sourceError = errno;
        return false;
    }
    struct stat status;
    bool written = false;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
        Entry entry = entryFor(name, status);
        // Only regular files are written; for anything else, the descriptor is closed and false is
        // returned without touching the output.
        written = writeFile(entry, descriptor, quint64(status.st_size));
    }
    ::close(descriptor);
    return written;
}

bool ZipWriter::writeFile(Entry &entry, int descriptor, quint64 expectedSize)
{
    entry.encrypted = !m_password.isEmpty();
    const bool deflated = m_level > 0 && DeflateProbe::isFileWorthDeflating(descriptor, expectedSize);
    entry.method = deflated ? MethodDeflated : MethodStored;
    if (deflated) {
        // Levels 1 and 2 set the fast flag, 8 and 9 the maximum flag, and 3 to 7 neither.
        entry.flags |= m_level < 3 ? FlagDeflateFast : m_level > 7 ? FlagDeflateMaximum : 0;
    }
    if (entry.encrypted) {
        entry.flags |= FlagEncrypted;
        entry.versionNeeded = VersionWinZipAES;
    } else {
        entry.versionNeeded = deflated ? VersionDeflatedOrFolder : VersionStored;
    }
    // The local header is written before the data and completed after it, so
    // its ZIP64 field has to be there from the start when it may be needed.
    const bool zip64 = largestStoredSize(expectedSize) >= Max32;
    if (!m_output.append(localHeader(entry, zip64))) {
        return false;
    }
    std::unique_ptr<WinZipAESEncryptor> encryptor;
    if (entry.encrypted) {
        encryptor = WinZipAESEncryptor::withPassword(m_password);
        if (!encryptor || !m_output.append(encryptor->header())) {
            return false;
        }
        // compressedSize counts everything between the local header and the next entry: the AES
        // header, the data and the authentication code.
        entry.compressedSize += quint64(encryptor->header().size());
    }
    if (!(deflated ? writeDeflated(entry, descriptor, encryptor.get())
                   : writeStored(entry, descriptor, encryptor.get()))) {
        return false;
    }
    if (encryptor) {
        const std::optional<QByteArray> code = encryptor->authenticationCode();
        if (!code || !m_output.append(*code)) {
            return false;
        }
        entry.compressedSize += quint64(code->size());
        if (entry.uncompressedSize < ShortestEntryWithCRC) {
            entry.crc = 0;
        }
    }
    // A file that grew past 4 GiB while it was read no longer fits its header.
    if (!zip64 && (entry.compressedSize >= Max32 || entry.uncompressedSize >= Max32)) {
        return false;
    }
    // The rewritten header has the same length as the first, because the name, the ZIP64 choice
    // and the AES extra are unchanged and only fixed-width fields differ.
    if (!m_output.overwrite(entry.offset, localHeader(entry, zip64))) {
        return false;
    }
    m_entries.push_back(entry);
    return true;
}

std::optional<QByteArray> ZipWriter::readSlice(Entry &entry, int descriptor)
{
    // Cancellation is checked before each slice, so a large file stops within 1 MiB of reading.
    if (m_cancelled && m_cancelled()) {
        return std::nullopt;
    }
    QByteArray slice(ReadSliceSize, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < slice.size()) {
        const ssize_t length = ::read(descriptor, slice.data() + filled, size_t(slice.size() - filled));
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length < 0) {
            return std::nullopt;
        }
        // End of file ends the loop early, so a slice shorter than ReadSliceSize means the file is
        // done.
        if (length == 0) {
            break;
        }
        filled += length;
    }
    slice.truncate(filled);
    // The CRC and uncompressed size are taken from the raw bytes here, so both write paths get
    // them without doing it themselves.
    entry.crc = libdeflate_crc32(entry.crc, slice.constData(), size_t(filled));
    entry.uncompressedSize += quint64(filled);
    return slice;
}

bool ZipWriter::writeStored(Entry &entry, int descriptor, WinZipAESEncryptor *encryptor)
{
    for (;;) {
        std::optional<QByteArray> slice = readSlice(entry, descriptor);
        if (!slice) {
            return false;
        }
        if (slice->isEmpty()) {
            return true;
        }
        if (!store(entry, slice->data(), slice->size(), encryptor)) {
            return false;
        }
    }
}

bool ZipWriter::writeDeflated(Entry &entry, int descriptor, WinZipAESEncryptor *encryptor)
{
    std::optional<QByteArray> slice = readSlice(entry, descriptor);
    // One slice is read ahead, so each deflater call knows whether its slice is the last. A short
    // first slice has already reached end of file, so no second read is made.
    std::optional<QByteArray> next = slice && slice->size() == ReadSliceSize ? readSlice(entry, descriptor)
                                                                             : std::optional<QByteArray>(QByteArray());
    if (!slice || !next) {
        return false;
    }
    if (next->isEmpty()) {
        // One slice holds the whole file: deflated here, and stored after all
        // when that is no smaller, as zip tools do.
        std::optional<QByteArray> piece = DeflateChunks::deflate(*slice, m_level, true);
        if (!piece) {
            return false;
        }
        // An empty file always ends up stored, since no deflated piece can be shorter than zero
        // bytes.
        if (piece->size() < slice->size()) {
            return store(entry, piece->data(), piece->size(), encryptor);
        }
        entry.method = MethodStored;
        // Level flags belong to deflating only; an encrypted entry keeps its AES version.
        entry.flags &= quint16(~(FlagDeflateFast | FlagDeflateMaximum));
        if (!entry.encrypted) {
            entry.versionNeeded = VersionStored;
        }
        return store(entry, slice->data(), slice->size(), encryptor);
    }
    // Each piece the deflater hands over goes through store, so it is encrypted and appended just
    // like stored data.
    ChunkedDeflater deflater(m_level, [this, &entry, encryptor](QByteArray &piece) {
        return store(entry, piece.data(), piece.size(), encryptor);
    });
    while (!slice->isEmpty()) {
        const bool last = next->isEmpty();
        if (!deflater.add(std::move(*slice), last)) {
            return false;
        }
        slice = std::move(next);
        // After the last slice, or a short one, nothing more is read, and the empty next ends the
        // loop on the following pass.
        next = !last && slice->size() == ReadSliceSize ? readSlice(entry, descriptor)
                                                       : std::optional<QByteArray>(QByteArray());
        if (!next) {
            return false;
        }
    }
    return deflater.finish();
}

bool ZipWriter::store(Entry &entry, char *data, qsizetype length, WinZipAESEncryptor *encryptor)
{
    // Encryption works in place, so the buffer passed in holds ciphertext afterwards.
    if (encryptor && !encryptor->encrypt(reinterpret_cast<unsigned char *>(data), size_t(length))) {
        return false;
    }
    entry.compressedSize += quint64(length);
    return m_output.append(data, length);
}

bool ZipWriter::finish()
{
    // The central directory starts right after the last entry's data.
    const quint64 directoryOffset = m_output.offset();
    bool anyZip64 = false;
    for (const Entry &entry : m_entries) {
        bool zip64 = false;
        if (!m_output.append(centralHeader(entry, zip64))) {
            return false;
        }
        anyZip64 = anyZip64 || zip64;
    }
    const quint64 directorySize = m_output.offset() - directoryOffset;
    const quint64 count = m_entries.size();
    QByteArray end;
    // The ZIP64 end record and its locator come first when any entry needed ZIP64, or when the
    // count, size or offset overflows the classic end record.
    if (anyZip64 || count >= Max16 || directoryOffset >= Max32 || directorySize >= Max32) {
        const quint64 zip64EndOffset = m_output.offset();
        put32(end, Zip64EndSignature);
        // 44 is 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8, the bytes of the fields that follow.
        put64(end, 44); // the size of the rest of this record
        put16(end, MadeByUnix);
        put16(end, VersionZip64);
        put32(end, 0); // this disk
        put32(end, 0); // the disk with the central directory
        put64(end, count);
        put64(end, count);
        put64(end, directorySize);
        put64(end, directoryOffset);
        put32(end, Zip64LocatorSignature);
        put32(end, 0); // the disk with the ZIP64 end record
        // The locator points back to the ZIP64 end record just built, at the offset taken before
        // it.
        put64(end, zip64EndOffset);
        put32(end, 1); // disks in all
    }
    put32(end, EndSignature);
    put16(end, 0);
    put16(end, 0);
    // Fields that overflow are saturated, which tells readers to use the ZIP64 values.
    put16(end, quint16(std::min<quint64>(count, Max16)));
    put16(end, quint16(std::min<quint64>(count, Max16)));
    put32(end, field32(directorySize));
    put32(end, field32(directoryOffset));
    put16(end, 0); // comment
    // commit runs only after the end record is appended; a failed append leaves the temporary file
    // for the destructor to remove.
    return m_output.append(end) && m_output.commit();
}
