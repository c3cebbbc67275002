#!/usr/bin/python3
"""Lists the entries of a zip archive after checking that its local headers
agree with the central directory and that the entries follow one another
without gaps, up to the central directory.

  zip_entries.py ARCHIVE
One line per entry, fields separated by spaces: the name's bytes in hex, the
general purpose flags, the method ("aes-8" for a WinZip AES-256 AE-2 entry
holding deflated data), CRC, stored size, size and local header offset in
decimal, and the Unix mode in octal. Exits with status 1 and a message on
the first disagreement.
"""
import struct
import sys
import zipfile

LOCAL_SIGNATURE = 0x04034B50
WINZIP_AES = 99


def extra_fields(data):
    fields = {}
    while len(data) >= 4:
        ident, size = struct.unpack("<HH", data[:4])
        fields[ident] = data[4:4 + size]
        data = data[4 + size:]
    return fields


def fail(message):
    print(message)
    sys.exit(1)


def method_of(info, extra, where):
    if info.compress_type != WINZIP_AES:
        return str(info.compress_type)
    aes = extra.get(0x9901)
    if aes is None or len(aes) != 7 or aes[:5] != b"\x02\x00AE\x03":
        fail("%s: no AE-2 AES-256 field in the %s header" % (info.orig_filename, where))
    return "aes-%d" % struct.unpack("<H", aes[5:])[0]


def main():
    path = sys.argv[1]
    with zipfile.ZipFile(path) as archive, open(path, "rb") as raw:
        infos = archive.infolist()
        ends = [info.header_offset for info in infos[1:]] + [archive.start_dir]
        for info, end in zip(infos, ends):
            name = info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
            raw.seek(info.header_offset)
            (signature, _, flags, method, time, date, crc, stored, size, name_length,
             extra_length) = struct.unpack("<IHHHHHIIIHH", raw.read(30))
            local_name = raw.read(name_length)
            local_extra = extra_fields(raw.read(extra_length))
            if stored == 0xFFFFFFFF and size == 0xFFFFFFFF:
                if len(local_extra.get(1, b"")) != 16:
                    fail("%s: local ZIP64 field without both sizes" % info.orig_filename)
                size, stored = struct.unpack("<QQ", local_extra[1])
            local = (signature, local_name, flags, method, crc, stored, size, (date << 16) | time)
            central = (LOCAL_SIGNATURE, name, info.flag_bits, info.compress_type, info.CRC,
                       info.compress_size, info.file_size, archive_date_time(info))
            if local != central:
                fail("%s: local header %r, central entry %r" % (info.orig_filename, local, central))
            method_name = method_of(info, extra_fields(info.extra), "central")
            if method_of(info, local_extra, "local") != method_name:
                fail("%s: local and central AES fields differ" % info.orig_filename)
            if info.header_offset + 30 + name_length + extra_length + info.compress_size != end:
                fail("%s: data does not end where the next part begins" % info.orig_filename)
            print(name.hex(), info.flag_bits, method_name, info.CRC, info.compress_size, info.file_size,
                  info.header_offset, "%o" % (info.external_attr >> 16))


def archive_date_time(info):
    year, month, day, hour, minute, second = info.date_time
    return (((year - 1980) << 9 | month << 5 | day) << 16) | (hour << 11 | minute << 5 | second // 2)


if __name__ == "__main__":
    main()
