"""The Python module `tarven` with fontTools: pens get the glyphs' points,
a glyph drawn into a CFF font passes OpenType Sanitizer, and tarven.pack
gives the bytes that the program tarven writes.

Environment: TARVEN_BINARY (the packer), TARVEN_EXAMPLES (the example fonts).
"""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest

import tarven
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.transformPen import TransformPen

EXAMPLES = os.environ["TARVEN_EXAMPLES"]
TARVEN = os.environ["TARVEN_BINARY"]
NAMES = ["futural.tfn", "timesr.tfn", "scripts.tfn",
         "shapes-linear.tfn", "shapes-cubic.tfn", "shapes-new.tfn"]


def example(name):
    with open(os.path.join(EXAMPLES, name), "rb") as f:
        return f.read()


def packed_by_tarven(outline):
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.tfn")
        target = os.path.join(folder, "out.tpk")
        with open(source, "wb") as f:
            f.write(outline)
        subprocess.run([TARVEN, source, target], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=True)
        with open(target, "rb") as f:
            return f.read()


# The tests' own readers of the two grammars, apart from the library's.
def polylines(glyph):
    at, out = 0, []
    while at + 2 <= len(glyph):
        (count,) = struct.unpack_from("<h", glyph, at)
        at += 2
        if count <= 0:
            break
        out.append([tuple(glyph[at + 2 * i:at + 2 * i + 2]) for i in range(count)])
        at += 2 * count
    return out


def drawing_codes(glyph):
    at, out = 0, []
    while at < len(glyph) and glyph[at] != 0xFF:
        code = glyph[at]
        at += 1
        if code == 0xFE:
            continue
        count = 3 if code == 3 else 1
        points = [struct.unpack_from("<hh", glyph, at + 4 * i) for i in range(count)]
        at += 4 * count
        out.append((code, points))
    return out


def ended(calls, start, points_since_start, close):
    """The end of a contour: closePath where it comes back to its start and
    is to be closed, its line back to the start left to the close (unless it
    is all the contour has or starts at the start itself); endPath
    otherwise."""
    if not close:
        calls.append(("endPath", ()))
        return
    last, before = calls[-1], points_since_start[-2]
    if last[0] == "lineTo" and len(points_since_start) > 2 and before != start:
        calls.pop()
    calls.append(("closePath", ()))


def expected_recording(font_type, glyph, close_strokes=False):
    """What a RecordingPen should record for a glyph, from its bytes."""
    calls = []
    if font_type == "LINEAR_OUTLINE":
        for line in polylines(glyph):
            calls.append(("moveTo", (line[0],)))
            calls.extend(("lineTo", (p,)) for p in line[1:])
            back = len(line) > 1 and line[-1] == line[0]
            ended(calls, line[0], line, close_strokes and back)
        return calls
    start = None
    points = []  # the contour's points so far, the start first
    for code, step in drawing_codes(glyph):
        if code == 0 or start is None:
            if start is not None:
                ended(calls, start, points, len(points) > 1 and points[-1] == start)
            start = step[0] if code == 0 else (0, 0)
            points = [start]
            calls.append(("moveTo", (start,)))
            if code == 0:
                continue
        if code == 1:
            calls.append(("lineTo", (step[0],)))
        else:
            calls.append(("curveTo", tuple(step)))
        points.append(step[-1])
    if start is not None:
        ended(calls, start, points, len(points) > 1 and points[-1] == start)
    return calls


class Module(unittest.TestCase):
    def test_version_and_fields(self):
        self.assertRegex(tarven.__version__, r"^\d+\.\d+\.\d+$")
        font = tarven.open(os.path.join(EXAMPLES, "futural.tfn"))
        self.assertEqual(font.type, "LINEAR_OUTLINE")
        self.assertFalse(font.packed)
        self.assertEqual((font.first_code, font.last_code), (32, 126))
        self.assertEqual(len(font), 95)
        self.assertIn(65, font)
        self.assertNotIn(127, font)
        self.assertEqual(list(font.codes()), list(range(32, 127)))
        self.assertTrue(font.strokes)
        self.assertFalse(tarven.open(example("shapes-cubic.tfn")).strokes)

    def test_pack_gives_the_programs_bytes(self):
        for name in NAMES:
            with self.subTest(name=name):
                outline = example(name)
                packed = tarven.pack(outline)
                self.assertEqual(packed, packed_by_tarven(outline))
                self.assertEqual(tarven.open(os.path.join(EXAMPLES, name)).pack(), packed)
                self.assertEqual(tarven.unpack(packed), outline)
                tarven.verify(outline, packed)
                self.assertTrue(tarven.open(bytearray(packed)).packed)

    def test_a_recording_pen_gets_the_glyphs_points(self):
        for name in NAMES[:5]:
            outline = tarven.open(example(name))
            packed = tarven.open(tarven.pack(example(name)))
            for code in outline.codes():
                with self.subTest(name=name, code=code):
                    for close in (False, True):
                        expected = expected_recording(outline.type, outline[code].raw, close)
                        for font in (outline, packed):
                            pen = RecordingPen()
                            font[code].draw(pen, close_strokes=close)
                            self.assertEqual(pen.value, expected)

    def test_a_cff_font_of_the_glyphs_passes_the_sanitizer(self):
        sanitizer = shutil.which("ots-sanitize")
        if sanitizer is None:
            self.skipTest("ots-sanitize is not installed (opentype-sanitizer)")
        source = tarven.open(tarven.pack(example("shapes-cubic.tfn")))
        scale = 1000 // source.height
        names = [".notdef"] + ["g%d" % code for code in source.codes()]
        charstrings = {".notdef": T2CharStringPen(0, None).getCharString()}
        for code in source.codes():
            pen = T2CharStringPen(source.width * scale, None)
            # Grid units, y downward, into font units, y upward.
            source[code].draw(TransformPen(pen, (scale, 0, 0, -scale, 0, source.height * scale)))
            charstrings["g%d" % code] = pen.getCharString()
        builder = FontBuilder(1000, isTTF=False)
        builder.setupGlyphOrder(names)
        builder.setupCharacterMap({code: "g%d" % code for code in source.codes()})
        builder.setupCFF("TarvenShapes", {"FullName": "Tarven Shapes"}, charstrings, {})
        builder.setupHorizontalMetrics({name: (source.width * scale, 0) for name in names})
        builder.setupHorizontalHeader(ascent=source.height * scale, descent=0)
        builder.setupNameTable({"familyName": "Tarven Shapes", "styleName": "Regular"})
        builder.setupOS2()
        builder.setupPost()
        with tempfile.TemporaryDirectory() as folder:
            made = os.path.join(folder, "shapes.otf")
            builder.save(made)
            run = subprocess.run([sanitizer, made, os.path.join(folder, "out.otf")],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_errors_are_exceptions(self):
        with self.assertRaises(tarven.Error) as raised:
            tarven.open(b"\xff\xff")
        self.assertEqual(raised.exception.result, "TARVEN_ERROR_TRUNCATED")
        with self.assertRaises(tarven.Error) as raised:
            tarven.open(os.path.join(EXAMPLES, "no-such-font.tfn"))
        self.assertEqual(raised.exception.result, "TARVEN_ERROR_CANNOT_READ")
        scrambled = tarven.open(example("shapes-new.tfn"))
        with self.assertRaises(tarven.NoDrawingError):
            scrambled[65].draw(RecordingPen())
        self.assertTrue(issubclass(tarven.NoDrawingError, tarven.Error))
        with self.assertRaises(KeyError):
            scrambled[64]
        with self.assertRaises(tarven.Error) as raised:
            tarven.open(tarven.pack(example("futural.tfn"))).pack()
        self.assertEqual(raised.exception.result, "TARVEN_ERROR_WRONG_KIND")
        with self.assertRaises(tarven.Error):
            tarven.verify(example("futural.tfn"), tarven.pack(example("timesr.tfn")))

    def test_an_exception_in_the_pen_goes_through(self):
        class Failing(RecordingPen):
            def lineTo(self, point):
                raise ValueError("no lines here")

        pen = Failing()
        with self.assertRaisesRegex(ValueError, "no lines here"):
            tarven.open(example("futural.tfn"))[65].draw(pen)
        self.assertEqual(pen.value[0][0], "moveTo")


if __name__ == "__main__":
    unittest.main()
