#!/usr/bin/env python3
"""Writes the seed list files of bedrock_plugin_list_fuzz into
plugin_list_corpus. The fuzz folder holds a.so ("alpha"), b.so ("beta") and
skip.so ("left out", which its owner leaves out), all last written at
2020-01-01 00:00 UTC; an entry's record is the owner's text."""
import os
import struct

MARK, VERSION = 0x4C504442, 1
TIME = 1577836800 * 10**7 + 116444736000000000  # 100 ns since 1601
SIZES = {"a.so": 5, "b.so": 4, "skip.so": 8}


def count(n, long_form=False):
    return struct.pack("<HI", 0xFFFF, n) if long_form or n >= 0xFFFF else struct.pack("<H", n)


def text(s):
    b = s.encode("latin-1")
    if len(b) < 0xFF:
        return bytes([len(b)]) + b
    if len(b) < 0xFFFF:
        return b"\xff" + struct.pack("<H", len(b)) + b
    return b"\xff\xff\xff" + struct.pack("<I", len(b)) + b


def entry(name, record=None, size=None, time=TIME):
    size = SIZES.get(name, 1) if size is None else size
    out = text(name) + struct.pack("<5I", size, 0, time & 0xFFFFFFFF, time >> 32, 0 if record is None else 1)
    if record is not None:
        owner = record if isinstance(record, bytes) else text(record)
        out += struct.pack("<I", len(owner)) + owner
    return out


def list_file(entries, n=None, long_count=False, version=VERSION):
    return struct.pack("<II", MARK, version) + count(len(entries) if n is None else n, long_count) + b"".join(entries)


VALID = list_file([entry("a.so", "alpha"), entry("b.so", "cached beta"), entry("skip.so")])
SEEDS = {
    "valid": VALID,
    "empty": list_file([]),
    "stale_size": list_file([entry("a.so", "old alpha", size=3), entry("b.so", "beta")]),
    "stale_time": list_file([entry("a.so", "old alpha", time=TIME - 1)]),
    "other_version": list_file([entry("a.so", "alpha")], version=2),
    "cut_record": VALID[:40],
    "unreadable_record": list_file([entry("a.so", b""), entry("b.so", b"\x09beta")]),
    "long_count": list_file([entry("b.so", "beta")], long_count=True),
    "count_past_end": list_file([entry("a.so", "alpha")], n=0xFFFFFFFF),
    "long_name": list_file([entry("n" * 300 + ".so", "nobody"), entry("a.so", "alpha")]),
    "twice": list_file([entry("a.so", "first"), entry("a.so", "second")]),
    "skip_listed": list_file([entry("skip.so", "listed after all")]),
    "gone_file": list_file([entry("c.so", "gone")]),
}

if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "plugin_list_corpus")
    os.makedirs(folder, exist_ok=True)
    for name, content in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
