#!/usr/bin/env python3
"""Writes small seed inputs of one fuzz target into a folder.

Usage: seeds.py KIND FOLDER   (KIND: archive zxml settings strings anim anm mvec hiscore saved_rows)
"""

import struct
import sys
import zlib
from pathlib import Path

SETTINGS = b"""<?xml version="1.0" encoding="UTF-8"?>
<settings>
    <windowtitle>Seed &amp; title</windowtitle>
    <publisher>Kestrio</publisher>
    <encryptionkey>a2VzdHJpby10aXJlbDU=</encryptionkey>
    <cheatcode>bm90IGEgY29kZQ==</cheatcode>
    <computerid>0123456789abcdef</computerid>
    <empty/>
</settings>
"""

STRINGS = b"""<?xml version="1.0" encoding="UTF-8"?>
<Workbook xmlns:ss="urn:quillmarsh:spreadsheet">
 <Worksheet ss:Name="strings">
  <Table>
   <Row><Cell><Data ss:Type="String">a</Data></Cell><Cell><Data ss:Type="String">A %1% and %b% &amp; &#x263A; &#65;</Data></Cell></Row>
   <Row><Cell><Data ss:Type="String">b</Data></Cell><Cell><Data ss:Type="String">100%% %2%%3%</Data></Cell></Row>
   <Row><Cell><Data ss:Type="String">FLASH_1</Data></Cell><Cell/></Row>
   <Row><Cell><Data ss:Type="String">flash2_3</Data></Cell><Cell><Data>%title%</Data></Cell></Row>
  </Table>
 </Worksheet>
</Workbook>
"""

ANIM = b"""<?xml version="1.0"?>
<sequence name="seed" source="seed.psd">
  <img name="seed.png" mask="seed_mask.png" regx="4" regy="5" w="64" h="32"/>
  <framelist>
    <frame x="0" y="0" w="16" h="16" regx="8" regy="8" name="first" alpha="0.5">
      <anchor name="hand" x="3" y="4"/>
    </frame>
    <frame x="16" y="0" w="16" h="16" xform="1 0 0 1 2 3"/>
    <frame x="32" y="0" w="32" h="32" regx="1"/>
  </framelist>
  <timeline name="main" frametime="40">
    <keyframe frame="1" name="start"/>
    <keyframe frame="2" time="100"/>
    <keyframe frame="3" time="pause" comment="hold"/>
    <keyframe lua="x = 1"/>
    <keyframe jumpto="start"/>
  </timeline>
  <timeline name="other">
    <keyframe switchtotimeline="main"/>
    <keyframe jumpto="nowhere"/>
  </timeline>
  <script luascript="return 1"/>
</sequence>
"""


HISCORE = b"""<user player="Ada" name="AdaAccount"/>
<score name="tirel5_story"><row rank="1" score="900" submit="0" guid="g1" name="Ada" gameData="" version="1.0"/><row rank="2" score="10" submit="1" guid="g2" name="Bo &amp; &lt;i&gt;" gameData="x" version=""/></score>
<medals user="Ada"><medal medalname="first_jewel" type="game" mode="" gameData="" submit="0"/></medals>
"""


def lstr(text):
    raw = text.encode()
    return struct.pack("<i", len(raw)) + raw


def anm(version, frames, script):
    out = b"ANIM" + struct.pack("<ii", 0, version) + lstr("seed") + lstr("seed.psd")
    out += b"IMGN" + struct.pack("<iiii", 1, 2, 64, 32)
    if version == 1:
        out += bytes(16)
    out += lstr("seed.png") + lstr("")
    out += b"FRMS" + struct.pack("<i", len(frames))
    for i, anchors in enumerate(frames):
        out += struct.pack("<iiiiii", 8, 8, i * 16, 0, 16, 16)
        if version > 1:
            out += struct.pack("<f", 0.75)
        out += struct.pack("<ffffff", 1, 0, 0, 1, 0, 0) + lstr("f%d" % i)
        out += struct.pack("<i", len(anchors))
        for name, x, y in anchors:
            out += struct.pack("<ii", x, y) + lstr(name)
    if script is not None:
        out += b"SCRP" + lstr(script)
    return out


def glyph_box(x0, y0, x1, y1, colour=1):
    """A filled rectangle in 1/128 units, with one defined colour."""
    def pt(op, x, y):
        return struct.pack("<Bhh", op, x, y)
    return (struct.pack("<BBBB", 7, 200, 40, 40) + struct.pack("<BB", 2, colour) + pt(4, x0, y0)
            + pt(5, x1, y0) + pt(5, x1, y1) + struct.pack("<Bhhhh", 6, x0, y1 + 64, x0, y1)
            + pt(5, x0, y0) + b"\x08")


def mvec(glyphs, layer=False):
    programs = []
    for code, box in glyphs:
        program = glyph_box(*box)
        if layer:
            program = program[:-1] + b"\x01" + glyph_box(box[0] + 64, box[1] + 64, box[2] - 64, box[3] - 64)
        programs.append((code, box, program))
    out = b"MVC4" + struct.pack("<H", len(glyphs)) + bytes(6)
    offset = 12 + 18 * len(glyphs)
    table = b""
    body = b""
    for code, (x0, y0, x1, y1), program in programs:
        table += struct.pack("<Ihhhhhi", code, x0, x1, y0, y1, x1 + 128, offset + len(body))
        body += program
    return out + table + body


def kspk(entries, count=None, truncate=None):
    names = [n.encode() for n, _ in entries]
    offset = 8 + sum(9 + len(n) for n in names)
    out = b"KSPK" + struct.pack("<i", len(entries) if count is None else count)
    for raw, (_, data) in zip(names, entries):
        out += struct.pack("<B", len(raw)) + raw + struct.pack("<ii", offset, len(data))
        offset += len(data)
    out += b"".join(d for _, d in entries)
    return out[:truncate] if truncate else out


def zxml(text):
    packed = zlib.compress(text)
    return b"ZXML" + struct.pack("<II", len(packed), len(text)) + packed


def seeds(kind):
    if kind == "settings":
        return {"settings.xml": SETTINGS, "bom.xml": b"\xef\xbb\xbf" + SETTINGS.replace(b"\n", b"\r\n"),
                "packed.xml": zxml(SETTINGS)}
    if kind == "strings":
        return {"strings.xml": STRINGS, "packed.xml": zxml(STRINGS)}
    if kind == "zxml":
        return {"settings.zxml": zxml(SETTINGS), "strings.zxml": zxml(STRINGS), "anim.zxml": zxml(ANIM),
                "empty.zxml": zxml(b"")}
    if kind == "anim":
        return {"anim.xml": ANIM, "packed.xml": zxml(ANIM)}
    if kind == "anm":
        return {"v1.anm": anm(1, [[("hand", 1, 2)], []], None),
                "v2.anm": anm(2, [[], [("a", 3, 4), ("b", 5, 6)], []], "return 1"),
                "v0.anm": anm(0, [[]], "")}
    if kind == "mvec":
        return {"three.mvec": mvec([(32, (0, 0, 0, 0)), (65, (0, -1024, 768, 0)), (87, (0, -1280, 1024, 256))]),
                "layer.mvec": mvec([(66, (0, -1024, 768, 0)), (0x263A, (-128, -900, 900, 128))], layer=True)}
    if kind == "archive":
        files = [("a.txt", b"hello"), ("sub/B.XML", SETTINGS[:120]), ("empty", b"")]
        return {"three.ksp": kspk(files), "none.ksp": kspk([]),
                "cut.ksp": kspk(files, truncate=40), "overcount.ksp": kspk(files[:1], count=5)}
    if kind == "hiscore":
        # First byte 1: the rest is plain text the target enciphers; 0: the file's bytes as given.
        return {"tables.txt": b"\x01" + HISCORE, "empty.txt": b"\x01", "raw-short.bin": b"\x00" + bytes(16),
                "raw-odd.bin": b"\x00" + bytes(range(37))}
    if kind == "saved_rows":
        return {"spec.lua": b"game_spec = {block_amount = 0, scenes = {'airship1', 'airship2', '../x'}, "
                            b"current_scene = 'airship2'}\n",
                "diff.lua": b"diff = {{already_get = true}, {sprites = {{filename = 'scenes/airship1/crank.png'}}}}\n",
                "items.lua": b"game_items = {slots = {'crank', 'small_crate'}, count = 2}\n",
                "level.lua": b"lv_g = {visits = 3, seen = {deck = true}}\n",
                "number.lua": b"lv_g = 5\n"}
    raise SystemExit("seeds.py: unknown kind %s" % kind)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    folder = Path(argv[2])
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in seeds(argv[1]).items():
        (folder / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
