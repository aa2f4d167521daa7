#!/usr/bin/python3
"""Makes the demo's movie files: the extras guide's page (assets/guide/app/main.swf) and the
storm cut-scene (assets/cut/storm_intro.swf). No movie player exists in this system, so each is
the smallest well-formed movie of its size: the uncompressed header (signature, version 8, file
length), the 1024 x 768 stage, 24 frames a second, one frame holding a background colour and
the end tag."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "..", "assets")


def bits(values, nbits):
    """Packs signed values of nbits bits each, after a 5-bit field holding nbits."""
    out = format(nbits, "05b")
    for v in values:
        out += format(v & ((1 << nbits) - 1), "0%db" % nbits)
    out += "0" * (-len(out) % 8)
    return bytes(int(out[i:i + 8], 2) for i in range(0, len(out), 8))


def tag(code, body):
    return struct.pack("<H", (code << 6) | len(body)) + body


def movie(colour):
    stage = bits([0, 1024 * 20, 0, 768 * 20], 16)  # twips
    body = stage + struct.pack("<HH", 24 << 8, 1)
    body += tag(9, bytes(colour))  # SetBackgroundColor
    body += tag(1, b"")  # ShowFrame
    body += tag(0, b"")  # End
    return b"FWS" + bytes([8]) + struct.pack("<I", 8 + len(body)) + body


def write(relative, data):
    path = os.path.join(ASSETS, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


write("guide/app/main.swf", movie((0x1c, 0x2b, 0x3c)))
write("cut/storm_intro.swf", movie((0x0d, 0x14, 0x22)))
