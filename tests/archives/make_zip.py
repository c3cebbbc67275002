#!/usr/bin/python3
"""Writes zip archives with hand-picked entry names, the kind no packer of
ours would make.

  make_zip.py OUT ENTRY...
ENTRY is a name (UTF-8), "hex:HEX" for raw name bytes, "hex-utf8:HEX" for raw
bytes marked as UTF-8, or "link:NAME=TARGET" for a symbolic-link entry.
Each file entry holds "content of " followed by its name bytes.
"""
import sys
import zipfile


def main():
    out, entries = sys.argv[1], sys.argv[2:]
    raw_names = {}
    with zipfile.ZipFile(out, "w") as archive:
        for number, entry in enumerate(entries):
            if entry.startswith("link:"):
                name, target = entry[len("link:"):].split("=", 1)
                info = zipfile.ZipInfo(name)
                info.create_system = 3
                info.external_attr = 0o120777 << 16
                archive.writestr(info, target.encode())
                continue
            flag = 0
            if entry.startswith("hex-utf8:") or entry.startswith("hex:"):
                kind, value = entry.split(":", 1)
                raw = bytes.fromhex(value)
                # A placeholder of the same length (at least four bytes),
                # swapped for the raw bytes below.
                name = ("~%d~" % number).ljust(len(raw), "Q")
                raw_names[name.encode()] = raw
                flag = 0x800 if kind == "hex-utf8" else 0
            else:
                name = entry
                raw = entry.encode()
            info = zipfile.ZipInfo(name)
            info.flag_bits |= flag
            archive.writestr(info, b"content of " + raw)
    if raw_names:
        with open(out, "rb") as handle:
            data = handle.read()
        for placeholder, raw in raw_names.items():
            data = data.replace(placeholder, raw)
        with open(out, "wb") as handle:
            handle.write(data)


if __name__ == "__main__":
    main()
