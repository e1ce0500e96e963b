#!/usr/bin/env python3
"""Writes the seed files of win32_version_fuzz into fuzz/version: small 64-bit
ELF files with only a section table, holding version blocks good and bad."""
import os
import struct

MARK = 0x56323357
SIGNATURE = 0xFEEF04BD
SHT_PROGBITS, SHT_STRTAB = 1, 3


def block(strings, language=0x0409, code_page=1252, translations=1, signature=SIGNATURE, length=None):
    fixed = struct.pack("<13I", signature, 0x00010000, 0x00030000, 1, 0x00030000, 1, 0x3F, 0, 0x00040004, 2, 0, 0, 0)
    body = fixed + struct.pack("<IHH", translations, language, code_page) + strings
    size = 8 + len(body)
    return struct.pack("<II", size if length is None else length, MARK) + body


def elf(sections, ident_class=2, shstr_type=SHT_STRTAB):
    """sections: (name, type, bytes); a null section and the name table come first."""
    names = b"\0.shstrtab\0"
    offsets = []
    for name, _, _ in sections:
        offsets.append(len(names))
        names += name + b"\0"
    data = b""
    placed = []
    base = 64
    for payload in [names] + [s[2] for s in sections]:
        placed.append((base + len(data), len(payload)))
        data += payload
    shoff = base + len(data)
    headers = struct.pack("<IIQQQQIIQQ", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
    headers += struct.pack("<IIQQQQIIQQ", 1, shstr_type, 0, 0, placed[0][0], placed[0][1], 0, 0, 1, 0)
    for (name, kind, _), name_at, (at, size) in zip(sections, offsets, placed[1:]):
        headers += struct.pack("<IIQQQQIIQQ", name_at, kind, 2, 0, at, size, 0, 0, 8, 0)
    count = 2 + len(sections)
    ident = b"\x7fELF" + bytes([ident_class, 1, 1, 0]) + bytes(8)
    header = ident + struct.pack("<HHIQQQIHHHHHH", 3, 62, 1, 0, 0, shoff, 0, 64, 0, 0, 64, count, 1)
    return header + data + headers


STRINGS = b"InternalName\0dbfkeep\0FileVersion\0" b"3.0.0.1\0\0"
SEEDS = {
    "valid": elf([(b".text", SHT_PROGBITS, b"\xc3" * 16), (b"win32_version", SHT_PROGBITS, block(STRINGS))]),
    "no_translation": elf([(b"win32_version", SHT_PROGBITS, block(b"\0", translations=0, signature=0))]),
    "swedish": elf([(b"win32_version", SHT_PROGBITS, block(b"CompanyName\0Exempel AB\0\0", 0x041D, 1252))]),
    # The last value runs to the end of the block without its NUL.
    "unended_value": elf([(b"win32_version", SHT_PROGBITS, block(b"InternalName\0dbfk"))]),
    # The block says it is shorter than its section: the rest is not part of it.
    "short_length": elf([(b"win32_version", SHT_PROGBITS, block(STRINGS, length=68) + b"x" * 8)]),
    "length_past_section": elf([(b"win32_version", SHT_PROGBITS, block(STRINGS, length=4096))]),
    "no_section": elf([(b".text", SHT_PROGBITS, b"\xc3" * 16)]),
    "names_not_strtab": elf([(b"win32_version", SHT_PROGBITS, block(STRINGS))], shstr_type=SHT_PROGBITS),
    "elf32": elf([(b"win32_version", SHT_PROGBITS, block(STRINGS))], ident_class=1),
    "header_only": elf([(b"win32_version", SHT_PROGBITS, block(STRINGS))])[:64],
}

if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "version")
    os.makedirs(folder, exist_ok=True)
    for name, content in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
