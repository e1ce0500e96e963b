#!/usr/bin/env python3
"""Writes the seeds of textimport_fuzz into textimport_corpus/: delimited
text as spreadsheets, the shell and Python's csv module write it."""
import csv
import io
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "textimport_corpus")

def python_csv(rows, **kw):
    buf = io.StringIO(newline="")
    csv.writer(buf, **kw).writerows(rows)
    return buf.getvalue().encode("cp1252")

SEEDS = {
    "crlf_quoted": python_csv([["Name", "Notes"], ['O"Brien', "a, b"], ["Two", "first\nsecond"]]),
    "tabs": python_csv([["a", "b", "c"], ["1", "", "3"]], delimiter="\t"),
    "lf_only": b"Name,City\nM\xfcller,\"K\xf6ln, Mitte\"\n\nSmith,Bath\n",
    "cr_only": b"a,b\rc,d\r",
    "ctrl_z": b"a\r\n\x1a\r\n\r\nb\r\n\x1a",
    "unclosed_quote": b"\"a,b\r\n\"x\"y,z\r\n\"\"\"\r\n",
    "no_line_end": b"x" * 70000 + b",y",
    "nul_bytes": b"a\x00b,c\r\n\x00\r\n",
    "many_lines": b"".join(b"%d,line %d,\x80\x8a\r\n" % (i, i) for i in range(150)),
    "empty": b"",
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
