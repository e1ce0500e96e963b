#!/usr/bin/env python3
"""Writes the seed files of win32_message_fuzz (fuzz/messages: whole datagrams)
and win32_dde_fuzz (fuzz/dde: a selector byte and a DDE payload)."""
import os
import struct

POST, SEND, REPLY = 1, 2, 3
WM_CREATE, WM_SETTEXT, WM_GETTEXT, WM_WININICHANGE, WM_TIMER = 0x01, 0x0C, 0x0D, 0x1A, 0x113
WM_DDE_FIRST = 0x3E0
ACK, DATA, POKE, EXECUTE = 0x3E4, 0x3E5, 0x3E7, 0x3E8


def datagram(kind, message, wparam=0, lparam=0x1234, payload=b"", result=0):
    return struct.pack("<IQiiQIQqq", kind, 7, 4242, 4243, 0x10, message, wparam, lparam, result) + payload


def block(data, pid=4242, handle=0x5000):
    return struct.pack("<iQQ", pid, handle, len(data)) + data


def number(v):
    return b"r" + struct.pack("<Q", v)


def pair(low, high):
    return b"P" + low + high


MESSAGES = {
    "settext": datagram(POST, WM_SETTEXT, payload=b"TNew title\0"),
    "settext_bare": datagram(SEND, WM_SETTEXT),
    "wininichange": datagram(SEND, WM_WININICHANGE, payload=b"TWindows"),
    "gettext": datagram(SEND, WM_GETTEXT, wparam=64),
    "gettext_text": datagram(SEND, WM_GETTEXT, wparam=4, payload=b"Tx"),
    "gettext_posted": datagram(POST, WM_GETTEXT, wparam=64),
    "create": datagram(SEND, WM_CREATE),
    "timer": datagram(POST, WM_TIMER, wparam=5),
    "execute": datagram(POST, EXECUTE, payload=b"B" + block(b"[Open(\"x\")]\0")),
    "data": datagram(POST, DATA, payload=pair(b"b" + block(b"\x00\x30\x01\x00abc\0"), number(0xC001))),
    "ack_execute": datagram(POST, ACK, payload=pair(number(0x8000), b"b" + block(b"[Go]\0", pid=0))),
    "ack_sent": datagram(SEND, ACK, lparam=0x0002_0001),
    "answer": datagram(REPLY, WM_GETTEXT, payload=b"A longer title than the buffer", result=30),
}

DDE = {
    "execute": bytes([EXECUTE - WM_DDE_FIRST]) + b"B" + block(b"[Go]\0"),
    "execute_sent": bytes([0x80 | (EXECUTE - WM_DDE_FIRST)]) + b"B" + block(b"[Go]\0"),
    "poke": bytes([POKE - WM_DDE_FIRST]) + pair(b"b" + block(b"\x00\x20\x01\x00value\0"), number(0xC002)),
    "data_number": bytes([DATA - WM_DDE_FIRST]) + pair(number(0x1234), number(7)),
    "ack": bytes([ACK - WM_DDE_FIRST]) + pair(number(0x8000), number(0xC003)),
    "cut": bytes([DATA - WM_DDE_FIRST]) + b"Pb" + block(b"abcdef")[:22],
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for folder, seeds in (("messages", MESSAGES), ("dde", DDE)):
        os.makedirs(os.path.join(here, folder), exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(here, folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
