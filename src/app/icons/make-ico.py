#!/usr/bin/env python3
"""Packs the rendered PNG sizes into tarnwick.ico for the Windows executable
(an ICO may hold PNG images directly; Windows Vista and later read them)."""
import struct
from pathlib import Path

here = Path(__file__).resolve().parent
sizes = [16, 24, 32, 48, 64, 256]
images = [(here / f"tarnwick-{s}.png").read_bytes() for s in sizes]
header = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
entries = b""
for size, data in zip(sizes, images):
    edge = 0 if size >= 256 else size  # 0 means 256
    entries += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
(here / "tarnwick.ico").write_bytes(header + entries + b"".join(images))
