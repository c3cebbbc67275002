/*
 * Byte-buffer encodings built on zlib and OpenSSL. The zlib functions drive one z_stream in a loop
 * and feed input and output in slices of at most 1 GiB, because zlib counts in 32 bits. The
 * password container pads the data, adds a zero check region and a length field, and runs
 * AES-128-CBC with padding off over the whole buffer. Decryption undoes these steps and uses the
 * zero check bytes to reject a wrong password.
 */
#include "DataAdditions.h"

#include "archives/OpenSSLDigest.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// zlib counts in 32-bit units; larger buffers are fed in slices of this size.
constexpr qsizetype SliceSize = qsizetype(1) << 30;

// Sizes in bytes: AES-128 works with 16-byte keys, IVs and blocks.
constexpr int IVLength = 16;
constexpr int BlockLength = 16;
constexpr int KeyLength = 16;
constexpr int LengthFieldLength = 4;
// The zero bytes just before the length field that a wrong password garbles.
constexpr int CheckLength = 12;
// The smallest possible container is the IV plus one encrypted block, 32 bytes in all.
constexpr qsizetype MinimumContainerLength = IVLength + BlockLength;

uInt sliceOf(qsizetype available)
{
    // For example, 3 GiB left gives a 1 GiB slice, and 100 bytes left give 100.
    return uInt(std::min(available, SliceSize));
}

// Moves the next slice of input into the stream once it has used up the last one.
void feedInput(z_stream &stream, const QByteArray &data, qsizetype &consumed)
{
    // Input is refilled only once zlib has used up the slice it was given, so no byte is skipped
    // or fed twice; consumed records how much of data has been handed over so far.
    if (stream.avail_in == 0 && consumed < data.size()) {
        // zlib's next_in is not a const pointer, hence the const_cast; inflate and deflate only
        // read through it.
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData() + consumed));
        stream.avail_in = sliceOf(data.size() - consumed);
        consumed += stream.avail_in;
    }
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

// The first 16 bytes of SHA-1 of the password's UTF-8 bytes.
QByteArray keyForPassword(const QString &password)
{
    return openSSLDigest(password.toUtf8(), EVP_sha1()).left(KeyLength);
}

// AES-128-CBC over whole blocks, without any block-filling scheme.
std::optional<QByteArray> aes128cbc(bool encrypt, const QByteArray &key, const QByteArray &iv, const char *input,
                                    qsizetype length)
{
    // A key of any length other than 16 bytes gives none before OpenSSL is called.
    if (key.size() != KeyLength) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    // Padding is turned off because the caller sizes the input to whole blocks and stores its own
    // length field.
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                          reinterpret_cast<const unsigned char *>(key.constData()),
                          reinterpret_cast<const unsigned char *>(iv.constData()), encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return std::nullopt;
    }
    QByteArray output(length, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    const auto *in = reinterpret_cast<const unsigned char *>(input);
    // libcrypto counts in int: slices keep containers above 2 GiB working.
    for (qsizetype done = 0; done < length;) {
        // For example, 2.5 GiB go through as 1 GiB, 1 GiB and 0.5 GiB. With whole blocks and no
        // padding, each slice must come out exactly as long as it went in.
        const int slice = int(std::min(length - done, SliceSize));
        int written = 0;
        if (EVP_CipherUpdate(context.get(), out + done, &written, in + done, slice) != 1 || written != slice) {
            return std::nullopt;
        }
        done += slice;
    }
    int finalWritten = 0;
    // With padding off the final call writes nothing; a failure or any bytes written here mean the
    // input was not whole blocks.
    if (EVP_CipherFinal_ex(context.get(), out + length, &finalWritten) != 1 || finalWritten != 0) {
        return std::nullopt;
    }
    return output;
}

} // namespace

namespace DataAdditions {

std::optional<QByteArray> zlibDeflate(const QByteArray &data, int level)
{
    // An empty buffer is refused rather than encoded, so the caller gets none for it.
    if (data.isEmpty()) {
        return std::nullopt;
    }
    z_stream stream{};
    if (deflateInit(&stream, level) != Z_OK) {
        return std::nullopt;
    }
    // The bound makes one buffer enough; the loop still grows it should zlib need more.
    QByteArray output(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    qsizetype consumed = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        feedInput(stream, data, consumed);
        // The buffer grows only when it is completely full, by 16 KiB at a time.
        if (qsizetype(stream.total_out) == output.size()) {
            output.resize(output.size() + 16384);
        }
        stream.next_out = reinterpret_cast<Bytef *>(output.data() + stream.total_out);
        stream.avail_out = sliceOf(output.size() - qsizetype(stream.total_out));
        // Z_FINISH is asked for once the last input slice has been handed over. zlib returns Z_OK
        // while output remains and Z_STREAM_END when done; any other result also ends the loop.
        const bool lastSlice = consumed == data.size();
        result = deflate(&stream, lastSlice ? Z_FINISH : Z_NO_FLUSH);
    }
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    // Anything other than Z_STREAM_END counts as a failure, for example Z_STREAM_ERROR for a bad
    // level. deflateEnd has already run, so the stream is released either way.
    if (result != Z_STREAM_END) {
        return std::nullopt;
    }
    output.truncate(written);
    return output;
}

std::optional<QByteArray> zlibInflate(const QByteArray &data)
{
    if (data.isEmpty()) {
        return std::nullopt;
    }
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return std::nullopt;
    }
    // The buffer starts at 1.5 times the input, with at least 64 bytes: 10 bytes in give 64, and
    // 1000 give 1500.
    QByteArray output(std::max<qsizetype>(data.size() + data.size() / 2, 64), Qt::Uninitialized);
    qsizetype consumed = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        feedInput(stream, data, consumed);
        if (qsizetype(stream.total_out) == output.size()) {
            // Doubling keeps highly compressed streams from costing one copy per slice.
            output.resize(output.size() * 2);
        }
        stream.next_out = reinterpret_cast<Bytef *>(output.data() + stream.total_out);
        stream.avail_out = sliceOf(output.size() - qsizetype(stream.total_out));
        // A stream that stops before its end eventually makes no progress, and inflate then
        // returns Z_BUF_ERROR, which ends the loop as a failure.
        result = inflate(&stream, Z_SYNC_FLUSH);
    }
    const qsizetype written = qsizetype(stream.total_out);
    inflateEnd(&stream);
    if (result != Z_STREAM_END) {
        return std::nullopt;
    }
    output.truncate(written);
    return output;
}

std::optional<QByteArray> dataEncryptedWithPassword(const QByteArray &data, const QString &password)
{
    const qsizetype length = data.size();
    // The length must fit the 32-bit field, so data of 4 GiB or more is refused.
    if (quint64(length) > std::numeric_limits<quint32>::max()) {
        return std::nullopt;
    }
    // An IV from the system's random source: one derived from the clock would
    // repeat for every container made within the same second.
    QByteArray iv(IVLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), IVLength) != 1) {
        return std::nullopt;
    }
    // The plaintext is one to two blocks longer than the data, which always leaves room for the 12
    // check bytes and the 4 length bytes. For 20 bytes: 16*1+32 = 48, with data at 0-19, zeros up
    // to 43 and the length at 44-47.
    const qsizetype plainLength = BlockLength * (length / BlockLength) + 2 * BlockLength;
    QByteArray plain(plainLength, '\0');
    std::copy(data.cbegin(), data.cend(), plain.begin());
    for (int i = 0; i < LengthFieldLength; ++i) {
        // The length is stored big-endian: byte i from the end holds bits 8i to 8i+7, so a length
        // of 20 ends in 00 00 00 14.
        plain[plainLength - 1 - i] = char((quint32(length) >> (8 * i)) & 0xff);
    }
    const std::optional<QByteArray> cipher =
        aes128cbc(true, keyForPassword(password), iv, plain.constData(), plain.size());
    if (!cipher) {
        return std::nullopt;
    }
    // The IV is prepended unencrypted, because decryption reads it back from the first 16 bytes.
    return iv + *cipher;
}

std::optional<QByteArray> dataDecryptedWithPassword(const QByteArray &data, const QString &password)
{
    // Anything shorter than 32 bytes, or whose part after the IV is not whole blocks, cannot be a
    // container.
    if (data.size() < MinimumContainerLength || (data.size() - IVLength) % BlockLength != 0) {
        return std::nullopt;
    }
    const QByteArray iv = data.first(IVLength);
    std::optional<QByteArray> plain =
        aes128cbc(false, keyForPassword(password), iv, data.constData() + IVLength, data.size() - IVLength);
    if (!plain) {
        return std::nullopt;
    }
    const qsizetype plainLength = plain->size();
    // The 12 bytes before the length field must decrypt to zeros. With a wrong key they come out
    // as other bytes, so this check rejects the password.
    const char *check = plain->constData() + plainLength - LengthFieldLength - CheckLength;
    if (std::any_of(check, check + CheckLength, [](char byte) { return byte != '\0'; })) {
        return std::nullopt;
    }
    quint32 length = 0;
    for (int i = 0; i < LengthFieldLength; ++i) {
        // The four length bytes are read back big-endian, the first byte being the most
        // significant.
        length = (length << 8) | quint8(plain->at(plainLength - LengthFieldLength + i));
    }
    // The data always ends at least one block before the end of the plaintext, so a length
    // reaching into the last block means the container is malformed.
    if (qsizetype(length) > plainLength - BlockLength) {
        return std::nullopt;
    }
    plain->truncate(length);
    return plain;
}

QString hexadecimalString(const QByteArray &data)
{
    // toHex gives lowercase digits, two per byte: the bytes 0x0a and 0xff give "0aff".
    return QString::fromLatin1(data.toHex());
}

} // namespace DataAdditions
