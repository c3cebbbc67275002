#!/usr/bin/python3
"""Stand-alone reference for the "bkp" container, kept apart from the C++ code.

Layout: 16-byte IV, then AES-128-CBC (key: first 16 bytes of SHA-1 of the
password's UTF-8 bytes) of a plain block of 16 * (n // 16) + 32 bytes: the n
data bytes, zero bytes, and n as a big-endian 32-bit number in the last four.

  bkp_reference.py encrypt PASSWORD DIR           every DIR/*.data -> DIR/*.bkp
  bkp_reference.py encrypt-deflated PASSWORD DIR  the same after zlib compression
  bkp_reference.py decrypt PASSWORD DIR           every DIR/*.bkp -> DIR/*.plain,
                                                  or DIR/*.refused when it does not fit
Decryption is strict: exact length, every filling byte zero.
"""
import hashlib
import os
import pathlib
import subprocess
import sys
import zlib


def aes_cbc(encrypt, key, iv, data):
    try:
        from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    except ImportError:
        command = ["openssl", "enc", "-aes-128-cbc", "-nopad", "-K", key.hex(), "-iv", iv.hex()]
        if not encrypt:
            command.append("-d")
        return subprocess.run(command, input=data, stdout=subprocess.PIPE, check=True).stdout
    cipher = Cipher(algorithms.AES(key), modes.CBC(iv))
    worker = cipher.encryptor() if encrypt else cipher.decryptor()
    return worker.update(data) + worker.finalize()


def key_for(password):
    return hashlib.sha1(password.encode("utf-8")).digest()[:16]


def encrypt(password, data):
    n = len(data)
    size = 16 * (n // 16) + 32
    plain = data + bytes(size - n - 4) + n.to_bytes(4, "big")
    iv = os.urandom(16)
    return iv + aes_cbc(True, key_for(password), iv, plain)


def decrypt(password, container):
    if len(container) < 48 or (len(container) - 16) % 16:
        return None
    plain = aes_cbc(False, key_for(password), container[:16], container[16:])
    n = int.from_bytes(plain[-4:], "big")
    if len(plain) != 16 * (n // 16) + 32 or any(plain[n:-4]):
        return None
    return plain[:n]


def main():
    mode, password, folder = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
    if mode in ("encrypt", "encrypt-deflated"):
        for source in sorted(folder.glob("*.data")):
            data = source.read_bytes()
            if mode == "encrypt-deflated":
                data = zlib.compress(data, 9)
            source.with_suffix(".bkp").write_bytes(encrypt(password, data))
    elif mode == "decrypt":
        for source in sorted(folder.glob("*.bkp")):
            data = decrypt(password, source.read_bytes())
            if data is None:
                source.with_suffix(".refused").write_bytes(b"")
            else:
                source.with_suffix(".plain").write_bytes(data)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
