"""The Python module `tarven` with fontTools: pens get the glyphs' points,
a glyph drawn into a CFF font passes OpenType Sanitizer, and tarven.pack
gives the bytes that the program tarven writes.

Environment: TARVEN_BINARY (the packer), TARVEN_EXAMPLES (the example fonts),
TARVEN_KIT (tarven-kit, where it is built).
"""

import io
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import unittest

import tarven
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.recordingPen import RecordingPen, replayRecording
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.transformPen import TransformPen

EXAMPLES = os.environ["TARVEN_EXAMPLES"]
TARVEN = os.environ["TARVEN_BINARY"]
KIT = os.environ.get("TARVEN_KIT")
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

    def test_progress_rises_to_the_end_and_a_stop_gives_nothing(self):
        outline = example("futural.tfn")
        packed = tarven.pack(outline)
        glyphs = len(tarven.open(outline))
        calls = [
            ("pack", lambda p: tarven.pack(outline, progress=p), packed, 2 * glyphs),
            ("unpack", lambda p: tarven.unpack(packed, progress=p), outline, glyphs),
            ("verify", lambda p: tarven.verify(outline, packed, progress=p), None, 2 * glyphs),
            ("Font.pack", lambda p: tarven.open(outline).pack(progress=p), packed, 2 * glyphs),
        ]
        for name, run, wanted, total in calls:
            with self.subTest(call=name):
                told = []
                self.assertEqual(run(lambda done, all: told.append((done, all))), wanted)
                self.assertEqual({all for _, all in told}, {total})
                dones = [done for done, _ in told]
                self.assertEqual(dones, sorted(set(dones)))
                self.assertEqual(dones[-1], total)
                for stop_at in (1, len(told) // 2):
                    seen = []

                    def stopping(done, all):
                        seen.append(done)
                        return len(seen) == stop_at

                    with self.assertRaises(tarven.StoppedError) as raised:
                        run(stopping)
                    self.assertEqual(raised.exception.result, "TARVEN_ERROR_STOPPED")
                    self.assertEqual(len(seen), stop_at)
                self.assertTrue(issubclass(tarven.StoppedError, tarven.Error))

                def failing(done, all):
                    raise ValueError("no progress here")

                with self.assertRaisesRegex(ValueError, "no progress here"):
                    run(failing)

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


class Strokes(unittest.TestCase):
    def test_futural_into_opentype_keeps_its_strokes_open(self):
        """futural through T2CharStringPen and FontBuilder: every stroke ends
        with endPath (none closed, as none is in the source) and the font
        passes OpenType Sanitizer."""
        sanitizer = shutil.which("ots-sanitize")
        if sanitizer is None:
            self.skipTest("ots-sanitize is not installed (opentype-sanitizer)")
        source = tarven.open(tarven.pack(example("futural.tfn")))
        self.assertTrue(source.strokes)
        scale = 1000 // source.height
        names = [".notdef"] + ["g%d" % code for code in source]
        charstrings = {".notdef": T2CharStringPen(0, None).getCharString()}
        contours = 0
        for code, glyph in source.items():
            recording = RecordingPen()
            glyph.draw(recording)
            ends = [call for call, _ in recording.value if call in ("closePath", "endPath")]
            self.assertNotIn("closePath", ends, "code %d" % code)
            moves = [call for call, _ in recording.value if call == "moveTo"]
            self.assertEqual(len(ends), len(moves))
            contours += len(ends)
            pen = T2CharStringPen(source.width * scale, None)
            replayRecording(recording.value,
                            TransformPen(pen, (scale, 0, 0, -scale, 0, source.height * scale)))
            charstrings["g%d" % code] = pen.getCharString()
        # The strokes of the source: every polyline of every glyph.
        outline = tarven.open(example("futural.tfn"))
        self.assertEqual(contours, sum(len(polylines(g.raw)) for _, g in outline.items()))
        builder = FontBuilder(1000, isTTF=False)
        builder.setupGlyphOrder(names)
        builder.setupCharacterMap({code: "g%d" % code for code in source})
        builder.setupCFF("TarvenFutural", {"FullName": "Tarven Futural"}, charstrings, {})
        builder.setupHorizontalMetrics({name: (source.width * scale, 0) for name in names})
        builder.setupHorizontalHeader(ascent=source.height * scale, descent=0)
        builder.setupNameTable({"familyName": "Tarven Futural", "styleName": "Regular"})
        builder.setupOS2()
        builder.setupPost()
        with tempfile.TemporaryDirectory() as folder:
            made = os.path.join(folder, "futural.otf")
            builder.save(made)
            run = subprocess.run([sanitizer, made, os.path.join(folder, "out.otf")],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_closed_outlines_do_not_repeat_their_start(self):
        font = tarven.open(example("shapes-cubic.tfn"))
        for code, glyph in font.items():
            pen = RecordingPen()
            glyph.draw(pen)
            calls = pen.value
            for i, (call, _) in enumerate(calls):
                if call != "closePath":
                    continue
                start = [args[0] for c, args in calls[:i] if c == "moveTo"][-1]
                last = calls[i - 1]
                if last[0] == "lineTo" and calls[i - 2][0] != "moveTo":
                    before = calls[i - 2][1][-1]
                    self.assertFalse(last[1][0] == start and before != start,
                                     "code %d repeats its start before closePath" % code)


class Fonts(unittest.TestCase):
    def test_a_font_is_a_mapping_of_codes_to_glyphs(self):
        with tarven.open(os.path.join(EXAMPLES, "shapes-linear.tfn")) as font:
            codes = list(font.codes())
            self.assertEqual(list(font), codes)
            self.assertEqual(len(font), len(codes))
            items = font.items()
            self.assertEqual([code for code, _ in items], codes)
            self.assertEqual([glyph.code for _, glyph in items], codes)
            self.assertEqual(items[0][1].raw, font[codes[0]].raw)
            glyph = font[codes[0]]
        self.assertTrue(font.closed)
        for use in (lambda: font[codes[0]], lambda: glyph.raw, font.pack,
                    lambda: glyph.draw(RecordingPen())):
            with self.assertRaisesRegex(ValueError, "closed"):
                use()
        font.close()

    def test_sources_paths_bytes_and_files(self):
        path = os.path.join(EXAMPLES, "futural.tfn")
        bytes_ = example("futural.tfn")
        with open(path, "rb") as f:
            from_file = tarven.open(f)
        sources = [path, pathlib.Path(path), bytes_, bytearray(bytes_),
                   memoryview(bytes_), io.BytesIO(bytes_)]
        for source in sources:
            with self.subTest(source=type(source).__name__):
                font = tarven.open(source)
                self.assertEqual(font[65].raw, from_file[65].raw)
                self.assertEqual(font.file_size, len(bytes_))
        for wrong in (3, 2.5, None, ["a"]):
            with self.subTest(wrong=wrong):
                with self.assertRaisesRegex(TypeError, "path .*bytes or a binary file object"):
                    tarven.open(wrong)
        with open(path, "r", encoding="latin-1") as text:
            with self.assertRaisesRegex(TypeError, "binary mode"):
                tarven.open(text)

    def test_a_streamed_file_object_is_read_as_glyphs_are_asked_for(self):
        """With stream=True the file is read where a glyph lies, from where it
        stood at the opening, and not before."""
        bytes_ = example("timesr.tfn")
        whole = tarven.open(bytes_)
        reads = []

        class Watched(io.BytesIO):
            def read(self, count=-1):
                reads.append((self.tell(), count))
                return super().read(count)

        stored = Watched(b"junk" + bytes_)
        stored.seek(4)
        font = tarven.open(stored, stream=True)
        self.assertEqual(font.file_size, len(bytes_))
        # The tables, not the glyphs: nothing read past the pointer table.
        tables_end = struct.unpack_from("<I", bytes_, 12)[0]
        self.assertLessEqual(max(at + count for at, count in reads), 4 + tables_end)
        for code in (65, 103, font.last_code):
            self.assertEqual(font[code].raw, whole[code].raw)
            pen, whole_pen = RecordingPen(), RecordingPen()
            font[code].draw(pen)
            whole[code].draw(whole_pen)
            self.assertEqual(pen.value, whole_pen.value)
        self.assertEqual(font.pack(), whole.pack())
        tarven.verify(bytes_, font.pack())
        # Threads that pack and read it at once wait for each other's reads,
        # never for each other's GIL.
        import threading
        results = []

        def work():
            for code in range(font.first_code, font.last_code + 1, 3):
                font[code].raw
                font[code].draw(RecordingPen())
            results.append(font.pack())

        workers = [threading.Thread(target=work) for _ in range(4)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join(120)
            self.assertFalse(worker.is_alive(), "the threads are stuck")
        self.assertEqual(results, [whole.pack()] * 4)
        # Changed under the font, the stream is what is read.
        stored.seek(4 + struct.unpack_from("<I", bytes_, 12 + 4 * (65 - font.first_code))[0])
        stored.write(b"\xff" * 8)
        self.assertNotEqual(font[65].raw, whole[65].raw)
        font.close()
        # A closed file cannot be read: the library's CANNOT_READ.
        gone = io.BytesIO(bytes_)
        font = tarven.open(gone, stream=True)
        gone.close()
        with self.assertRaises(tarven.Error) as caught:
            font[65].raw
        self.assertEqual(caught.exception.result, "TARVEN_ERROR_CANNOT_READ")
        # Without stream=True the file is read whole at the opening.
        gone = io.BytesIO(bytes_)
        font = tarven.open(gone)
        gone.close()
        self.assertEqual(font[65].raw, whole[65].raw)

    def test_pack_and_unpack_into_file_objects(self):
        outline = example("scripts.tfn")
        font = tarven.open(outline)
        packed = io.BytesIO()
        font.pack_to(packed)
        self.assertEqual(packed.getvalue(), font.pack())

        class Sipping(io.RawIOBase):
            """A raw file that takes at most 100 bytes at a time."""
            def __init__(self):
                self.taken = bytearray()
            def writable(self):
                return True
            def write(self, data):
                self.taken += bytes(data)[:100]
                return min(100, len(data))

        out = Sipping()
        self.assertEqual(tarven.open(packed.getvalue()).unpack_to(out), 0)
        self.assertEqual(bytes(out.taken), outline)

        class Full(io.RawIOBase):
            def writable(self):
                return True
            def write(self, data):
                raise OSError(28, "No space left on device")

        with self.assertRaisesRegex(OSError, "No space left"):
            font.pack_to(Full())
        with tempfile.TemporaryFile("w+") as text:
            with self.assertRaises(TypeError):
                tarven.open(packed.getvalue()).unpack_to(text)
        with self.assertRaises(tarven.Error) as caught:
            font.unpack_to(io.BytesIO())
        self.assertEqual(caught.exception.result, "TARVEN_ERROR_WRONG_KIND")

    def test_unpack_counts_its_warnings(self):
        packed = tarven.pack(example("futural.tfn"))
        unpacked = tarven.unpack(packed)
        self.assertIsInstance(unpacked, bytes)
        self.assertEqual(unpacked, example("futural.tfn"))
        self.assertEqual(unpacked.warnings, 0)
        self.assertEqual(tarven.open(packed).unpack().warnings, 0)

    def test_threads_work_on_one_font_at_once(self):
        """The library runs without the GIL: threads that pack one font and
        draw its glyphs at once each get what one thread gets."""
        import threading
        font = tarven.open(example("timesr.tfn"))
        expected_pack = font.pack()
        expected_drawing = []
        for _, glyph in font.items():
            pen = RecordingPen()
            glyph.draw(pen)
            expected_drawing.append(pen.value)
        self.assertEqual([value for _, value in font.recordings()], expected_drawing)
        self.assertEqual(font.recordings([66, 65]),
                         [(66, expected_drawing[66 - font.first_code]),
                          (65, expected_drawing[65 - font.first_code])])
        results = []

        def work():
            drawing = []
            for _, glyph in font.items():
                pen = RecordingPen()
                glyph.draw(pen)
                drawing.append(pen.value)
            results.append((font.pack(), drawing))
            self.assertEqual([value for _, value in font.recordings()], drawing)

        workers = [threading.Thread(target=work) for _ in range(4)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        self.assertEqual(results, [(expected_pack, expected_drawing)] * 4)


class Metrics(unittest.TestCase):
    def test_metrics_and_characters_agree_with_the_kits_export(self):
        """Advances, ink boxes and the character map of the kit's OpenType
        export, read back by fontTools, are those the module gives."""
        if KIT is None:
            self.skipTest("tarven-kit is not built")
        from fontTools.pens.boundsPen import BoundsPen
        from fontTools.ttLib import TTFont
        cases = [("futural.tfn", "latin1", None), ("shapes-cubic.tfn", "cp437", 3),
                 ("scripts.tfn", "none", 0)]
        for name, codepage, spacing in cases:
            with self.subTest(name=name, codepage=codepage):
                with tempfile.TemporaryDirectory() as folder:
                    made = os.path.join(folder, "out.otf")
                    # The strokes as they are drawn, not widened: their ink is
                    # the glyph's own box.
                    command = [KIT, "export", os.path.join(EXAMPLES, name), made, "-q",
                               "--codepage", codepage, "--strokes", "single"]
                    if spacing is not None:
                        command += ["--spacing", str(spacing)]
                    run = subprocess.run(command, capture_output=True, text=True)
                    self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                    otf = TTFont(made)
                    font = tarven.open(os.path.join(EXAMPLES, name))
                    # Font units to a grid unit, from the export's own table.
                    unit = struct.unpack_from(">H", otf["Trvn"].data, 12)[0]
                    cmap = otf.getBestCmap()
                    glyphs = otf.getGlyphSet()
                    for code, glyph in font.items():
                        point = tarven.code_to_unicode(code, codepage)
                        if point is None or point not in cmap:
                            continue
                        self.assertEqual(tarven.unicode_to_code(point, codepage), code)
                        metrics = glyph.metrics(spacing)
                        glyph_name = cmap[point]
                        advance = otf["hmtx"][glyph_name][0]
                        self.assertEqual(advance, metrics.export_advance * unit, "code %d" % code)
                        bounds = BoundsPen(glyphs)
                        glyphs[glyph_name].draw(bounds)
                        if not metrics.inked:
                            continue
                        x_min, y_min, x_max, y_max = bounds.bounds
                        shift = metrics.export_shift
                        self.assertAlmostEqual(x_min, (metrics.left + shift) * unit, delta=1)
                        self.assertAlmostEqual(x_max, (metrics.right + shift) * unit, delta=1)
                        self.assertAlmostEqual(y_max - y_min,
                                               (metrics.bottom - metrics.top) * unit, delta=1)

    def test_characters_of_each_code_page(self):
        cases = [(65, "latin1", 0x41), (233, "latin1", 0xE9), (1000, "latin1", 1000),
                 (-1, "latin1", None), (1, "cp437", 0x263A), (127, "cp437", 0x2302),
                 (130, "cp437", 0xE9), (256, "cp437", None), (0, "none", 0xF0000),
                 (-32768, "none", 0x100000)]
        for code, codepage, point in cases:
            with self.subTest(code=code, codepage=codepage):
                self.assertEqual(tarven.code_to_unicode(code, codepage), point)
                if point is not None:
                    self.assertEqual(tarven.unicode_to_code(point, codepage), code)
        self.assertIsNone(tarven.unicode_to_code(0x41, "none"))
        with self.assertRaisesRegex(ValueError, "code page"):
            tarven.code_to_unicode(65, "utf8")


class Stub(unittest.TestCase):
    def test_the_stub_names_what_the_module_has(self):
        import ast
        stub = os.path.join(os.path.dirname(__file__), "..", "..", "bindings", "python",
                            "tarven.pyi")
        with open(stub, encoding="utf-8") as f:
            tree = ast.parse(f.read())
        helpers = {"FontType", "Point", "Source", "Pen"}
        for node in tree.body:
            if isinstance(node, (ast.ClassDef, ast.FunctionDef)) and node.name not in helpers:
                self.assertTrue(hasattr(tarven, node.name), node.name)
                if isinstance(node, ast.ClassDef):
                    for member in node.body:
                        if isinstance(member, ast.FunctionDef):
                            self.assertTrue(hasattr(getattr(tarven, node.name), member.name),
                                            node.name + "." + member.name)
        public = {name for name in dir(tarven) if not name.startswith("_")}
        stubbed = {node.name for node in tree.body if isinstance(node, (ast.ClassDef,
                                                                         ast.FunctionDef))}
        self.assertEqual(public - stubbed, set())
        import pydoc
        text = pydoc.render_doc(tarven, renderer=pydoc.plaintext)
        self.assertNotIn("anonymous", text)
        self.assertNotIn("::", text)


class Building(unittest.TestCase):
    def test_a_font_from_scratch_packs_and_verifies(self):
        builder = tarven.Builder("LINEAR_OUTLINE", 65, 67, 16, 16)
        pen = builder.begin_glyph(65)  # a stroke round a square, and a dot
        pen.moveTo((2, 2))
        for point in ((12, 2), (12, 12), (2, 12), (2, 2)):
            pen.lineTo(point)
        pen.endPath()
        pen.moveTo((7, 7))
        pen.endPath()
        builder.end_glyph()
        builder.draw_glyph(66, lambda pen: (pen.moveTo((1, 1)), pen.lineTo((9, 14)),
                                            pen.endPath()))
        builder.set_glyph_bytes(67, bytes([1, 0, 3, 3, 0, 0]))
        with self.assertRaises(tarven.Error) as raised:
            builder.begin_glyph(65).lineTo((1, 1))
        self.assertEqual(raised.exception.result, "TARVEN_ERROR_BAD_DRAWING")
        with self.assertRaises(tarven.Error):
            builder.end_glyph()
        outline = builder.to_bytes()
        font = tarven.open(outline)
        recording = RecordingPen()
        font[65].draw(recording)
        self.assertEqual(recording.value, [
            ("moveTo", ((2, 2),)), ("lineTo", ((12, 2),)), ("lineTo", ((12, 12),)),
            ("lineTo", ((2, 12),)), ("lineTo", ((2, 2),)), ("endPath", ()),
            ("moveTo", ((7, 7),)), ("endPath", ())])
        self.assertEqual(font[67].raw, bytes([1, 0, 3, 3, 0, 0]))
        with tempfile.TemporaryDirectory() as folder:
            made = os.path.join(folder, "made.tfn")
            builder.write(made)
            with self.assertRaises(FileExistsError):
                builder.write(made)
            builder.write(pathlib.Path(made), replace=True)
            packed = os.path.join(folder, "made.tpk")
            run = subprocess.run([TARVEN, made, packed], stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stdout)
            with open(packed, "rb") as f:
                self.assertEqual(f.read(), tarven.pack(outline))
            if KIT is not None:
                run = subprocess.run([KIT, "verify", made, packed], capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_a_copy_through_pens_is_the_same_font(self):
        for name in ("futural.tfn", "shapes-cubic.tfn"):
            with self.subTest(name=name):
                source = tarven.open(example(name))
                builder = tarven.Builder(source.type, source.first_code, source.last_code,
                                         source.width, source.height)
                for code, glyph in source.items():
                    builder.draw_glyph(code, glyph.draw)
                copy = tarven.open(builder.to_bytes())
                for code, glyph in source.items():
                    drawn, copied = RecordingPen(), RecordingPen()
                    glyph.draw(drawn)
                    copy[code].draw(copied)
                    self.assertEqual(copied.value, drawn.value, "code %d" % code)
                if source.strokes:
                    self.assertEqual(builder.to_bytes(), example(name))

    def test_what_a_builder_refuses(self):
        with self.assertRaisesRegex(ValueError, "font type"):
            tarven.Builder("BITMAP", 65, 66, 8, 8)
        with self.assertRaises(tarven.Error) as raised:
            tarven.Builder("LINEAR_OUTLINE", 65, 66, 0, 8)
        self.assertEqual(raised.exception.result, "TARVEN_ERROR_BAD_HEADER")
        builder = tarven.Builder("CUBIC_OUTLINE", 65, 65, 8, 8)
        pen = builder.begin_glyph(65)
        pen.moveTo((1, 1))
        with self.assertRaisesRegex(ValueError, "three points"):
            pen.curveTo((1, 2), (3, 4))
        with self.assertRaises(tarven.Error):
            pen.lineTo((9, 9))


if __name__ == "__main__":
    unittest.main()
