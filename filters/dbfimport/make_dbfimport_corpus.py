#!/usr/bin/env python3
"""Writes the seeds of dbfimport_fuzz into dbfimport_corpus/: each seed is
the table's length (two bytes, least significant first), the table, then
its memo file."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "dbfimport_corpus")

def table(fields, rows, version=0x83, count=None):
    length = 1 + sum(f[2] for f in fields)
    head = struct.pack("<B3BIHH20x", version, 96, 2, 29, len(rows) if count is None else count,
                       32 + 32 * len(fields) + 1, length)
    for name, kind, size in fields:
        head += struct.pack("<11sc4xBB14x", name, kind, size & 0xFF, size >> 8 if kind == b"C" else 0)
    body = b"".join(rows)
    return head + b"\r" + body + b"\x1a"

def row(fields, values, deleted=False):
    out = b"*" if deleted else b" "
    for (name, kind, size), value in zip(fields, values):
        out += value.ljust(size)[:size]
    return out

def plain_memo(texts):
    out = struct.pack("<I508x", len(texts) + 1)
    for t in texts:
        block = t + b"\x1a\x1a"
        out += block.ljust((len(block) + 511) // 512 * 512, b"\0")
    return out

def block_memo(size, texts):
    out = struct.pack("<I16xH", len(texts) + 1, size).ljust(size, b"\0")
    for t in texts:
        block = b"\xff\xff\x08\x00" + struct.pack("<I", len(t) + 8) + t
        out += block.ljust((len(block) + size - 1) // size * size, b"\0")
    return out

def seed(tbl, memo=b""):
    return struct.pack("<H", len(tbl)) + tbl + memo

FIELDS = [(b"NAME", b"C", 20), (b"AMOUNT", b"N", 8), (b"BORN", b"D", 8), (b"NOTES", b"M", 10)]
ROWS = [row(FIELDS, [b"Smith", b"   12.50", b"19960229", b"         1"]),
        row(FIELDS, [b"Gone", b"1", b"19991301", b"2"], deleted=True),
        row(FIELDS, [b"M\x81ller", b"", b"        ", b"2"])]

SEEDS = {
    "plain_memo": seed(table(FIELDS, ROWS), plain_memo([b"first memo", b"K\x94ln"])),
    "block_memo": seed(table(FIELDS, ROWS, 0x8B), block_memo(1024, [b"first", b"second"])),
    "no_memo": seed(table(FIELDS, ROWS)),
    "long_field": seed(table([(b"LONG", b"C", 300)], [row([(b"LONG", b"C", 300)], [b"x" * 300])])),
    "cut_records": seed(table(FIELDS, ROWS, count=9)[:-30]),
    "huge_block": seed(table(FIELDS, [row(FIELDS, [b"a", b"", b"", b"9999999999"])]), plain_memo([b"x"])),
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
