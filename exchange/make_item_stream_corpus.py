#!/usr/bin/env python3
"""Writes the seeds of exchange_item_stream_fuzz into item_stream_corpus/.

Each seed is an item stream as a packet or merge file carries it after its
header: definitions, the sender group, records, notices and the end item,
plus a few damaged ones. Run it again after changing the seeds."""
import os
import struct

TAG_TABLE, TAG_FIELD_ID, TAG_FIELD_NAME, TAG_FIELD_LENGTH = 10007, 10006, 10008, 10010
TAG_DEFS_END, TAG_END, TAG_SENDER_KEY, TAG_DELETED_ACTIVITY = 10041, 10059, 10114, 10052


def long(v):
    return struct.pack('<i', v)


def text(tag, data, positional=False):
    if len(data) <= 255:
        return bytes([1 if positional else 5]) + long(tag) + bytes([len(data)]) + data
    return bytes([2 if positional else 6]) + long(tag) + long(len(data)) + data


def num(tag, v, positional=False):
    return bytes([3 if positional else 7]) + long(tag) + long(v)


def stamp(tag, v, positional=False):
    return bytes([4 if positional else 8]) + long(tag) + long(v)


def datetime(tag, date, seconds, positional=False):
    return bytes([13 if positional else 14]) + long(tag) + long(date) + long(seconds)


def begin(kind):
    return bytes([9, kind])


END = bytes([10])


def short_stamp(v):
    return bytes([12]) + long(v)


def mark(code, a, b):
    return bytes([15, code]) + long(a) + long(b)


def field_def(table, field, name, length):
    return (begin(9) + num(TAG_TABLE, table) + num(TAG_FIELD_ID, field) + text(TAG_FIELD_NAME, name) +
            num(TAG_FIELD_LENGTH, length) + END)


packet = (field_def(1, 26, b'Company', 40) + field_def(1, 27, b'Contact', 40) + field_def(5, 26, b'Group', 30) +
          begin(18) + text(TAG_SENDER_KEY, b'A1B2C3D4E5F6') + END + num(TAG_DEFS_END, 0) +
          begin(1) + text(1, b'A1B2C3D4E5F6') + short_stamp(1767600000) + text(26, b'Valcrest Ltd') +
          stamp(2, 1767600000) + datetime(60, 20260105, 33000) + END +
          begin(11) + short_stamp(1767600100) +
          text(TAG_DELETED_ACTIVITY, b'ACT000000001' + b'SER000000001' + long(20260105)) + END +
          num(TAG_END, 0))
imported = (text(10083, b'Delimited text') + text(10084, b'txt') + text(10084, b'csv') +
            begin(0) + text(0, b'Smith', True) + text(1, b'', True) + num(2, 42, True) +
            datetime(3, 20260105, -1, True) + stamp(4, 5, True) + END + num(10032, 100))
seeds = {
    'packet': packet,
    'import_records': imported,
    'long_text': text(40, bytes(range(256)) * 5),
    'marks_and_skips': mark(3, 1, 2) + bytes([11]) + bytes(range(10)) + END + short_stamp(7),
    'every_group_kind': b''.join(begin(k) + END for k in (0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 17, 18)),
    'cut_in_payload': text(26, b'cut short here')[:-5],
    'cut_in_header': datetime(3, 20260105, 1)[:7],
    'bad_opcode': begin(1) + bytes([16]) + END,
    'negative_length': bytes([6]) + long(26) + long(-1) + b'x',
    'huge_length': bytes([6]) + long(26) + long(0x7FFFFFFF) + b'xyz',
    'negative_mark': mark(1, -1, 0),
}
folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'item_stream_corpus')
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)
