#!/usr/bin/env python3
"""Writes the seed files of ole_server_frame_fuzz (fuzz/server_frames: one
frame's body, kind first) and ole_client_answer_fuzz (fuzz/client_answers: a
byte that picks the call, then the answer's body after its call number)."""
import os
import struct

CALL, REPLY, CREATE, LOCK, RELEASE = 1, 2, 3, 4, 5
VT_EMPTY, VT_I2, VT_I4, VT_R8, VT_BSTR, VT_DISPATCH, VT_BOOL, VT_VARIANT, VT_UI1 = 0, 2, 3, 5, 8, 9, 11, 12, 17
VT_ARRAY, VT_BYREF = 0x2000, 0x4000
DISP_E_EXCEPTION = 0x80020009
FUZZ_CLASS = struct.pack("<IHH8B", 0x1F3A9C20, 0x5B7D, 0x4E11, 0x9A, 0x02, 0x6C, 0x44, 0x10, 0xD5, 0x7E, 0x31)
IID_DISPATCH = struct.pack("<IHH8B", 0x00020400, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)


def text(s):
    u = s.encode("utf-16-le")
    return struct.pack("<I", len(u) // 2) + u


def value(vt, data=b""):
    return struct.pack("<H", vt) + data


def obj(kind, ident):
    return bytes([kind]) + struct.pack("<Q", ident)


def array(data, lbound=0):
    return b"\x01" + struct.pack("<iI", lbound, len(data)) + data


def call(obj_id, member, args, named=(), flags=1, want=1):
    body = bytes([CALL]) + struct.pack("<QQiHIB", 9, obj_id, member, flags, 0x409, want)
    body += struct.pack("<II", len(args), len(named))
    body += b"".join(struct.pack("<i", n) for n in named)
    return body + b"".join(args)


SERVER = {
    "call_i4": call(1, 1, [value(VT_I4, struct.pack("<i", 7))]),
    "call_bstr_byref": call(1, 1, [value(VT_BSTR | VT_BYREF, text("abc")), value(VT_BSTR, text("hello"))]),
    "call_variant_byref": call(1, 1, [value(VT_VARIANT | VT_BYREF, value(VT_R8, struct.pack("<d", 2.5)))]),
    "call_array": call(1, 1, [value(VT_ARRAY | VT_UI1, array(b"xyz"))]),
    "call_object": call(1, 1, [value(VT_DISPATCH, obj(1, 5)), value(VT_DISPATCH, obj(2, 1))]),
    "call_exception": call(1, 2, []),
    "call_named_put": call(1, 3, [value(VT_I4, struct.pack("<i", 1))], named=(-3,), flags=4, want=0),
    "call_unknown_object": call(77, 1, []),
    "create": bytes([CREATE]) + struct.pack("<Q", 3) + FUZZ_CLASS + IID_DISPATCH,
    "lock": bytes([LOCK]) + struct.pack("<Q", 4) + FUZZ_CLASS + b"\x01",
    "unlock": bytes([LOCK]) + struct.pack("<Q", 4) + FUZZ_CLASS + b"\x00",
    "release": bytes([RELEASE]) + struct.pack("<QI", 1, 1),
    "reply_stray": bytes([REPLY]) + struct.pack("<Qi", 12345, 0),
}


def written(at, data):
    return struct.pack("<I", at) + data


CLIENT = {
    "invoke_result": b"\x00" + struct.pack("<iI", 0, 0) + b"\x01" + value(VT_BSTR, text("answer")) + struct.pack("<I", 0),
    "invoke_write_back": b"\x00" + struct.pack("<iI", 0, 0) + b"\x00" + struct.pack("<I", 7)
    + written(0, text("new")) + written(1, struct.pack("<i", 5)) + written(2, struct.pack("<h", -1))
    + written(3, struct.pack("<d", 0.25)) + written(4, obj(1, 8)) + written(5, array(b"\x01\x02"))
    + written(6, value(VT_I4, struct.pack("<i", 3))),
    "invoke_exception": b"\x00" + struct.pack("<II", DISP_E_EXCEPTION, 0) + struct.pack("<HI", 1, 0x80040201)
    + text("Source") + text("Description") + struct.pack("<I", 0xFFFFFFFF) + struct.pack("<I", 0),
    "invoke_failed": b"\x00" + struct.pack("<II", 0x80020003, 2),
    "invoke_object_result": b"\x00" + struct.pack("<iI", 0, 0) + b"\x01" + value(VT_DISPATCH, obj(1, 9))
    + struct.pack("<I", 0),
    "create": b"\x01" + struct.pack("<i", 0) + obj(1, 11),
    "create_failed": b"\x01" + struct.pack("<I", 0x80040154),
    "lock": b"\x02" + struct.pack("<i", 0),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for folder, seeds in (("server_frames", SERVER), ("client_answers", CLIENT)):
        os.makedirs(os.path.join(here, folder), exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(here, folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
