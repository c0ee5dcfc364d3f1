#!/usr/bin/env python3
"""Writes IconData.cpp: the toolkit's icon paths in JUCE's binary path format and its two tick
images as PNG. The shapes are drawn here as plain geometry; run it again after changing one,
then clang-format the file it wrote."""

import math
import struct
import sys
import zlib


class PathData:
    def __init__(self, non_zero=True):
        self.data = bytearray(b"n" if non_zero else b"z")

    def _points(self, command, *coords):
        self.data += command
        for c in coords:
            self.data += struct.pack("<f", c)

    def move(self, x, y):
        self._points(b"m", x, y)

    def line(self, x, y):
        self._points(b"l", x, y)

    def cubic(self, *coords):
        self._points(b"b", *coords)

    def close(self):
        self.data += b"c"

    def polygon(self, points):
        self.move(*points[0])
        for p in points[1:]:
            self.line(*p)
        self.close()

    def rect(self, x, y, w, h):
        self.polygon([(x, y), (x + w, y), (x + w, y + h), (x, y + h)])

    def circle(self, cx, cy, r, clockwise=True):
        k = 0.5523 * r
        pts = [(cx, cy - r), (cx + r, cy), (cx, cy + r), (cx - r, cy)]
        if not clockwise:
            pts = [pts[0], pts[3], pts[2], pts[1]]
        self.move(*pts[0])
        for i in range(4):
            a, b = pts[i], pts[(i + 1) % 4]
            ta = (a[0] - cx, a[1] - cy)
            tb = (b[0] - cx, b[1] - cy)
            sign = 1 if clockwise else -1
            c1 = (a[0] - sign * ta[1] / r * k, a[1] + sign * ta[0] / r * k)
            c2 = (b[0] + sign * tb[1] / r * k, b[1] - sign * tb[0] / r * k)
            self.cubic(c1[0], c1[1], c2[0], c2[1], b[0], b[1])
        self.close()

    def ring(self, cx, cy, r_outer, r_inner):
        self.circle(cx, cy, r_outer, True)
        self.circle(cx, cy, r_inner, False)

    def band(self, points, thickness):
        """A polyline thickened vertically into a closed shape."""
        half = thickness / 2
        upper = [(x, y - half) for x, y in points]
        lower = [(x, y + half) for x, y in reversed(points)]
        self.polygon(upper + lower)

    def finish(self):
        return bytes(self.data + b"e")


def wave(x0, x1, y, amplitude, cycles, steps=24, shape=math.sin):
    return [(x0 + (x1 - x0) * i / steps, y - amplitude * shape(2 * math.pi * cycles * i / steps)) for i in range(steps + 1)]


def triangle_wave(phase):
    return 2 / math.pi * math.asin(math.sin(phase))


def icons():
    out = {}

    p = PathData()
    p.ring(50, 50, 45, 37)
    for a in (-90, -45, 0, 45, 90):
        r = math.radians(a - 90)
        p.circle(50 + 22 * math.cos(r), 50 + 22 * math.sin(r) + 8, 5)
    p.rect(42, 80, 16, 6)
    out["midi"] = p

    p = PathData()
    p.polygon([(5, 85), (95, 15), (95, 85)])
    out["gain"] = p

    p = PathData()
    p.band(wave(5, 95, 50, 30, 1.5), 10)
    out["pitch"] = p

    p = PathData()
    p.polygon([(50, 0), (60, 40), (100, 50), (60, 60), (50, 100), (40, 60), (0, 50), (40, 40)])
    p.circle(82, 18, 8)
    out["fx"] = p

    p = PathData()
    p.rect(10, 5, 10, 90)
    p.polygon([(30, 25), (90, 50), (30, 75)])
    out["sample-start"] = p

    p = PathData()
    p.polygon([(5, 90), (95, 10), (95, 25), (22, 90)])
    p.polygon([(5, 10), (95, 90), (78, 90), (5, 25)])
    out["group-fade"] = p

    p = PathData()
    p.polygon([(5, 35), (30, 35), (60, 8), (60, 92), (30, 65), (5, 65)])
    p.band([(72, 30), (80, 50), (72, 70)], 6)
    p.band([(84, 18), (96, 50), (84, 82)], 6)
    out["speaker"] = p

    p = PathData()
    for i, h in enumerate((30, 70, 95, 60, 40, 20, 10)):
        p.rect(5 + i * 13, 100 - h, 9, h)
    out["fft"] = p

    p = PathData()
    p.ring(35, 50, 32, 24)
    p.ring(65, 50, 32, 24)
    out["stereo"] = p

    p = PathData()
    p.rect(20, 20, 60, 60)
    for i in range(4):
        o = 26 + i * 14
        p.rect(o, 5, 6, 12)
        p.rect(o, 83, 6, 12)
        p.rect(5, o, 12, 6)
        p.rect(83, o, 12, 6)
    out["cpu"] = p

    p = PathData()
    p.ring(50, 50, 45, 35)
    p.polygon([(50, 20), (58, 42), (80, 50), (58, 58), (50, 80), (42, 58), (20, 50), (42, 42)])
    out["master-effects"] = p

    p = PathData()
    p.polygon([(35, 15), (45, 23), (20, 50), (45, 77), (35, 85), (2, 50)])
    p.polygon([(65, 15), (98, 50), (65, 85), (55, 77), (80, 50), (55, 23)])
    p.polygon([(56, 10), (64, 12), (44, 90), (36, 88)])
    out["script"] = p

    p = PathData()
    for i in range(3):
        p.rect(10 + i * 8, 10 + i * 25, 80 - i * 16, 18)
    p.circle(85, 85, 10)
    out["polyphonic-effects"] = p

    p = PathData()
    p.rect(5, 88, 90, 7)
    p.polygon([(50, 5), (80, 40), (58, 40), (58, 82), (42, 82), (42, 40), (20, 40)])
    out["voice-start-modulator"] = p

    p = PathData()
    p.band(wave(5, 95, 50, 32, 2, 32, triangle_wave), 9)
    out["time-variant-modulator"] = p

    p = PathData()
    p.polygon([(0, 95), (20, 5), (40, 45), (75, 45), (100, 95), (90, 95), (70, 55), (45, 55), (20, 30), (10, 95)])
    out["envelope"] = p

    p = PathData()
    p.ring(40, 40, 30, 22)
    p.polygon([(58, 63), (63, 58), (95, 90), (90, 95)])
    out["search"] = p

    def star(radius_in):
        pts = []
        for i in range(10):
            r = 50 if i % 2 == 0 else radius_in
            a = math.radians(-90 + 36 * i)
            pts.append((50 + r * math.cos(a), 52 + r * math.sin(a)))
        return pts

    p = PathData()
    p.polygon(star(20))
    out["favorite-on"] = p

    p = PathData()
    outer = star(20)
    inner = [(50 + (x - 50) * 0.7, 52 + (y - 52) * 0.7) for x, y in outer]
    p.polygon(outer)
    p.polygon(list(reversed(inner)))
    out["favorite-off"] = p

    p = PathData()
    p.polygon([(10, 20), (20, 10), (50, 40), (80, 10), (90, 20), (60, 50), (90, 80), (80, 90), (50, 60), (20, 90), (10, 80), (40, 50)])
    out["close"] = p

    p = PathData()
    p.ring(50, 50, 50, 30)
    p.circle(50, 50, 15)
    out["cable-pin"] = p

    # The knob's pointer ring: a thick ring whose edges meet in a corner at the lower right.
    p = PathData()
    p.move(30.45, 30)
    p.cubic(23.74, 36.97, 12.65, 37.31, 5.587, 30.7)
    p.cubic(-1.543, 24.03, -1.896, 12.81, 4.8, 5.645)
    p.cubic(11.5, -1.516, 22.72, -1.918, 29.85, 4.749)
    p.cubic(36.98, 11.42, 37.34, 22.64, 30.64, 29.81)
    p.cubic(30.62, 29.82, 30.61, 29.84, 30.6, 29.85)
    p.line(29.22, 23.21)
    p.cubic(31.57, 18.31, 30.61, 12.27, 26.45, 8.382)
    p.cubic(21.32, 3.582, 13.24, 3.871, 8.418, 9.028)
    p.cubic(3.597, 14.18, 3.851, 22.27, 8.985, 27.07)
    p.cubic(13.02, 30.85, 18.89, 31.47, 23.56, 29.05)
    p.line(30.45, 30)
    p.close()
    out["knob-ring"] = p

    return {k: v.finish() for k, v in out.items()}


def png(width, height, pixel):
    rows = b""
    for y in range(height):
        rows += b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def tick_box(ticked):
    def pixel(x, y):
        edge = x in (1, 16) or y in (1, 16)
        inside = 1 <= x <= 16 and 1 <= y <= 16
        if ticked and inside and (abs((x - 4) - (y - 9)) <= 1 and 4 <= x <= 8 or abs((x - 8) + (y - 13)) <= 1 and 8 <= x <= 14):
            return (0xFF, 0xFF, 0xFF, 0xFF)
        if edge and inside:
            return (0xFF, 0xFF, 0xFF, 0xB0)
        return (0, 0, 0, 0x40 if inside else 0)

    return pixel


def symbol(name):
    parts = name.split("-")
    return parts[0] + "".join(p.capitalize() for p in parts[1:])


def array(name, data):
    body = ",".join(str(b) for b in data)
    lines = []
    while body:
        cut = body[:100]
        if len(body) > 100:
            cut = cut[: cut.rfind(",") + 1]
        lines.append("    " + cut)
        body = body[len(cut):]
    return "const unsigned char %s[] = {\n%s\n};\nconst size_t %sSize = sizeof (%s);\n" % (name, "\n".join(lines), name, name)


def main(target):
    parts = ['// Written by make_icon_data.py.\n#include "ui/toolkit/lookandfeel/icons/IconData.h"\n\nnamespace norvo::IconData\n{\n']
    for name, data in icons().items():
        parts.append(array(symbol(name), data))
    parts.append(array("tickOn", png(18, 18, tick_box(True))))
    parts.append(array("tickOff", png(18, 18, tick_box(False))))
    parts.append("} // namespace norvo::IconData\n")
    with open(target, "w") as f:
        f.write("\n".join(parts))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "IconData.cpp")
