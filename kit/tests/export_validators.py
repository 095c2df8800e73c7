"""The exports of tarven-kit checked by the tools that users and font
engineers trust: xmllint, Inkscape's Hershey Text extension, ufoLib2,
fontTools (with its merger and subsetter), the OpenType Sanitizer,
woff2_decompress, FontForge's validation, HarfBuzz's hb-view and
fontconfig's fc-scan.

    export_validators.py svg|ufo|opentype|consumers KIT SOURCE_DIR

Runs under Debian's own interpreter (/usr/bin/python3), whose packages serve
it. Exits 77 (a skip) when a tool is missing, 1 on the first fault.

The outline fonts are read by a model of their own here, not by the kit.
"""

import math
import os
import plistlib
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77

# Font units to the em of every export.
UNITS_PER_EM = 1000

LINEAR, CUBIC = 0, 1
MAGICS = {0xFFFFFFFF: LINEAR, 0xFDFFFFFF: CUBIC}


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def need(condition, message):
    if not condition:
        fail(message)


class Font:
    """An outline font: its header and each glyph as contours of points
    (x, y, on_curve) on the grid, y growing downward."""

    def __init__(self, path):
        data = open(path, "rb").read()
        magic, first, last, width, height = struct.unpack_from("<Ihhhh", data, 0)
        self.type = MAGICS[magic]
        self.first, self.last, self.width, self.height = first, last, width, height
        count = last - first + 2
        pointers = struct.unpack_from("<%dI" % count, data, 12)
        self.glyphs = []
        for k in range(count - 1):
            glyph = data[pointers[k]:pointers[k + 1]]
            self.glyphs.append(self._linear(glyph) if self.type == LINEAR else self._cubic(glyph))

    @staticmethod
    def _linear(glyph):
        """Polylines: lists of (x, y)."""
        polylines, at = [], 0
        while at + 2 <= len(glyph):
            (count,) = struct.unpack_from("<h", glyph, at)
            at += 2
            if count <= 0:
                break
            polylines.append([(glyph[at + 2 * i], glyph[at + 2 * i + 1]) for i in range(count)])
            at += 2 * count
        return polylines

    @staticmethod
    def _cubic(glyph):
        """Contours: lists of segments, the first ("move", p), then ("line", p)
        or ("curve", c1, c2, p). MARK codes draw nothing."""
        contours, at = [], 0
        while at < len(glyph):
            code = glyph[at]
            at += 1
            if code == 0xFF:
                break
            if code == 0xFE:
                continue
            points = {0: 1, 1: 1, 3: 3}[code]
            xy = [struct.unpack_from("<hh", glyph, at + 4 * i) for i in range(points)]
            at += 4 * points
            if code == 0:
                contours.append([("move", xy[0])])
            else:
                if not contours:
                    contours.append([("move", (0, 0))])
                contours[-1].append(("line", xy[0]) if code == 1 else ("curve",) + tuple(xy))
        return contours

    def codes(self):
        return range(self.first, self.last + 1)


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, **kw)


def export(kit, font, out, *options):
    result = run([kit, "export", font, out, "--force"] + list(options))
    need(result.returncode == 0, "export %s %s: %s" % (font, out, result.stderr))
    return result


def examples(source_dir):
    folder = os.path.join(source_dir, "examples")
    return [os.path.join(folder, name) for name in sorted(os.listdir(folder))
            if name.endswith(".tfn") and not name.startswith("shapes-new")]


def on_segments(contour):
    """A model contour's end points, in order."""
    return [segment[-1] for segment in contour]


# ---- SVG fonts ------------------------------------------------------------


def check_svg(kit, source_dir, work):
    from xml.etree import ElementTree
    if shutil.which("xmllint") is None or not os.path.exists(HERSHEY):
        return SKIP
    for path in examples(source_dir):
        out = os.path.join(work, os.path.basename(path) + ".svg")
        export(kit, path, out)
        lint = run(["xmllint", "--noout", out])
        need(lint.returncode == 0 and lint.stderr == "", "xmllint %s: %s" % (out, lint.stderr))
        font = Font(path)
        svg = ElementTree.parse(out).getroot()
        ns = {"s": "http://www.w3.org/2000/svg"}
        glyphs = svg.findall(".//s:glyph", ns)
        need(len(glyphs) == len(font.glyphs), "%s: %d glyphs" % (out, len(glyphs)))
        for glyph, drawn in zip(glyphs, font.glyphs):
            d = glyph.get("d", "")
            if font.type == LINEAR:
                need("Z" not in d, "%s: a closed stroke in %s" % (out, glyph.get("glyph-name")))
                need(d.count("M") == len(drawn), "%s: strokes of %s" % (out, glyph.get("glyph-name")))
                numbers = d.replace("M", " ").replace("L", " ").split()
                need(len(numbers) == 2 * sum(len(p) for p in drawn), "points of %s" % glyph.get("glyph-name"))
            else:
                need(d.count("Z") == len(drawn), "%s: outlines of %s" % (out, glyph.get("glyph-name")))
        if font.type == LINEAR:
            # Widened: closed paths only, one for each outline's contour.
            widened = os.path.join(work, os.path.basename(path) + "-outline.svg")
            export(kit, path, widened, "--strokes", "outline")
            lint = run(["xmllint", "--noout", widened])
            need(lint.returncode == 0 and lint.stderr == "", "xmllint %s: %s" % (widened, lint.stderr))
            for glyph, drawn in zip(ElementTree.parse(widened).getroot().findall(".//s:glyph", ns),
                                    font.glyphs):
                d = glyph.get("d", "")
                need(bool(d) == bool(drawn) and d.count("M") == d.count("Z"),
                     "%s: %s not closed outlines" % (widened, glyph.get("glyph-name")))

    # A line of text through Inkscape's Hershey Text extension, with the
    # font given by its file.
    futural = os.path.join(work, "futural.svg")
    export(kit, os.path.join(source_dir, "examples", "futural.tfn"), futural)
    text = "Hello"
    page = os.path.join(work, "page.svg")
    with open(page, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="400" height="100" '
                'viewBox="0 0 400 100"><text x="10" y="50" style="font-size:20px">%s</text>'
                '</svg>' % text)
    result = run([sys.executable, HERSHEY, "--fontface=other", "--otherfont=" + futural, page],
                 cwd=os.path.dirname(HERSHEY))
    need(result.returncode == 0, "hershey.py: " + result.stderr)
    rendered = ElementTree.fromstring(result.stdout)
    paths = [p.get("d") for p in rendered.iter("{http://www.w3.org/2000/svg}path")]
    font = Font(os.path.join(source_dir, "examples", "futural.tfn"))
    need(len(paths) == len(text), "hershey.py drew %d glyphs for %r" % (len(paths), text))
    for character, d in zip(text, paths):
        drawn = font.glyphs[ord(character) - font.first]
        need("Z" not in d.upper(), "hershey.py closed the stroke of %r" % character)
        need(d.count("M") == len(drawn), "strokes of %r" % character)
        numbers = d.replace("M", " ").replace("L", " ").split()
        need(len(numbers) == 2 * sum(len(p) for p in drawn),
             "hershey.py drew %d numbers for %r, the font has %d points"
             % (len(numbers), character, sum(len(p) for p in drawn)))
    return 0


HERSHEY = "/usr/share/inkscape/extensions/hershey.py"


# ---- UFO ------------------------------------------------------------------


def check_ufo(kit, source_dir, work):
    import ufoLib2
    for path in examples(source_dir):
        out = os.path.join(work, os.path.basename(path) + ".ufo")
        export(kit, path, out)
        ufo = ufoLib2.Font.open(out, validate=True)
        font = Font(path)
        lib = ufo.lib
        unit = lib["org.tarven.kit.unitsPerGridUnit"]
        baseline = lib["org.tarven.kit.baseline"]
        need(lib["org.tarven.kit.gridWidth"] == font.width
             and lib["org.tarven.kit.gridHeight"] == font.height, out + ": grid")
        need(ufo.info.unitsPerEm == UNITS_PER_EM, out + ": units per em")
        by_code = {g.lib["org.tarven.kit.code"]: g for g in ufo if "org.tarven.kit.code" in g.lib}
        need(sorted(by_code) == list(font.codes()), out + ": codes")
        for code, drawn in zip(font.codes(), font.glyphs):
            glyph = by_code[code]
            shift = glyph.lib["org.tarven.kit.shift"]

            def grid(point):
                return ((point.x // unit) - shift, baseline - point.y // unit)

            need(all(p.x % unit == 0 and p.y % unit == 0 for c in glyph.contours for p in c),
                 "%s: code %d off the grid" % (out, code))
            need(len(glyph.contours) == len(drawn), "%s: contours of code %d" % (out, code))
            for contour, source in zip(glyph.contours, drawn):
                points = [grid(p) for p in contour]
                if font.type == LINEAR:
                    need(contour.open and contour[0].type == "move",
                         "%s: code %d: a stroke that is not open" % (out, code))
                    need(points == list(source), "%s: code %d: points" % (out, code))
                else:
                    expected = [source[0][1]]
                    for segment in source[1:]:
                        expected.extend(segment[1:])
                    need(points == expected, "%s: code %d: points" % (out, code))
        if font.type == LINEAR:
            need(lib["org.tarven.kit.strokes"] == "open", out + ": strokes not marked open")
            check_ufo_outline(kit, path, font, work)
    return 0


def check_ufo_outline(kit, path, source, work):
    """--strokes outline: closed contours that cover every stroke at nearly
    half the pen's width, marked in the lib; fontmake compiles them."""
    import ufoLib2
    out = os.path.join(work, os.path.basename(path) + "-outline.ufo")
    export(kit, path, out, "--strokes", "outline", "--pen", "1.5")
    ufo = ufoLib2.Font.open(out, validate=True)
    need(ufo.lib["org.tarven.kit.strokes"] == "outline", out + ": strokes not marked outline")
    unit = ufo.lib["org.tarven.kit.unitsPerGridUnit"]
    baseline = ufo.lib["org.tarven.kit.baseline"]
    by_code = {g.lib["org.tarven.kit.code"]: g for g in ufo if "org.tarven.kit.code" in g.lib}
    reach = 0.9 * 1.5 * unit / 2
    for code, drawn in zip(source.codes(), source.glyphs):
        glyph = by_code[code]
        shift = glyph.lib["org.tarven.kit.shift"]
        need(all(not c.open and all(p.type == "line" for p in c) for c in glyph.contours),
             "%s: code %d: an open contour" % (out, code))
        polygons = [[(p.x, p.y) for p in c] for c in glyph.contours]
        for polyline in drawn:
            for point in polyline:
                x, y = to_font(point, unit, baseline, shift)
                for angle in range(0, 360, 90):
                    px = x + reach * math.cos(math.radians(angle)) + 0.01
                    py = y + reach * math.sin(math.radians(angle)) + 0.01
                    need(winding(polygons, px, py) != 0,
                         "%s: code %d leaves (%g, %g) uncovered" % (out, code, px, py))
    if shutil.which("fontmake") is not None and os.path.basename(path) == "futural.tfn":
        compiled = os.path.join(work, "fontmake")
        result = run(["fontmake", "-u", out, "-o", "otf", "--output-dir", compiled])
        need(result.returncode == 0, "fontmake %s: %s" % (out, result.stderr[-2000:]))
        if shutil.which("ots-sanitize") is not None:
            sanitize(os.path.join(compiled, os.listdir(compiled)[0]))


# ---- OpenType, TrueType, WOFF2 --------------------------------------------


def sanitize(path):
    result = run(["ots-sanitize", path, os.devnull])
    need(result.returncode == 0, "ots-sanitize %s: %s%s" % (path, result.stdout, result.stderr))


def ttx_without_warnings(path, work):
    result = run([sys.executable, "-m", "fontTools.ttx", "-q", "-o",
                  os.path.join(work, "dump.ttx"), path])
    need(result.returncode == 0 and result.stderr == "",
         "ttx %s: %s" % (path, result.stderr))


def contours_of(font, name):
    """A glyph's contours through fontTools: lists of (operator, points)."""
    from fontTools.pens.recordingPen import RecordingPen
    pen = RecordingPen()
    font.getGlyphSet()[name].draw(pen)
    contours = []
    for operator, points in pen.value:
        if operator == "moveTo":
            contours.append([points[0]])
        elif operator in ("lineTo", "curveTo", "qCurveTo"):
            contours[-1].append((operator, points))
    return contours


def placement(font):
    """The unit, baseline and shifts of an export, from its table Trvn."""
    data = font["Trvn"].data
    (version, kind, first, last, width, height, unit, baseline, strokes,
     curves) = struct.unpack_from(">HHhhHHHhBB", data, 0)
    shifts = [struct.unpack_from(">hB", data, 18 + 3 * k)[0] for k in range(last - first + 1)]
    return unit, baseline, shifts


def to_font(point, unit, baseline, shift):
    return ((point[0] + shift) * unit, (baseline - point[1]) * unit)


def check_open_strokes(path, source):
    """Each stroke a contour of its own points in order, and nothing else:
    every segment once, with no way back (the closing line is what
    renderers imply)."""
    from fontTools.ttLib import TTFont
    font = TTFont(path)
    unit, baseline, shifts = placement(font)
    order = font.getGlyphOrder()
    for k, polylines in enumerate(source.glyphs):
        want = [[to_font(p, unit, baseline, shifts[k]) for p in polyline] for polyline in polylines]
        got = []
        for contour in contours_of(font, order[k + 1]):
            need(all(segment[0] == "lineTo" for segment in contour[1:]), path + ": a curve")
            got.append([tuple(contour[0])] + [tuple(segment[1][-1]) for segment in contour[1:]])
        need(got == want, "%s: glyph %s is not its strokes once each" % (path, order[k + 1]))


def default_pen(source):
    """The pen of the default outline: render's strokes against the grid."""
    unit = math.floor(48 / max(source.width - 1, source.height - 1, 1) * 10000 + 1e-6) / 10000
    return 1.6 / unit


def check_single_strokes(path, source, work):
    """Every segment of every stroke exactly twice, once each way, and
    nothing else."""
    from fontTools.ttLib import TTFont
    font = TTFont(path)
    unit, baseline, shifts = placement(font)
    cmap = font.getBestCmap()
    order = font.getGlyphOrder()
    for k, polylines in enumerate(source.glyphs):
        name = order[k + 1]
        want = {}
        for polyline in polylines:
            points = [to_font(p, unit, baseline, shifts[k]) for p in polyline]
            for a, b in zip(points, points[1:]):
                want[(a, b)] = want.get((a, b), 0) + 1
                want[(b, a)] = want.get((b, a), 0) + 1
        got = {}
        for contour in contours_of(font, name):
            points = [contour[0]] + [segment[1][-1] for segment in contour[1:]]
            need(all(segment[0] == "lineTo" for segment in contour[1:]), path + ": a curve")
            if len(points) == 1:
                continue
            closed = points + [points[0]]
            for a, b in zip(closed, closed[1:]):
                got[(a, b)] = got.get((a, b), 0) + 1
        need(got == want, "%s: glyph %s does not hold each segment twice" % (path, name))
    # Every code's character, and the no-break space the font lacks.
    need(len(set(cmap) - {0xA0}) == len(source.glyphs), path + ": character map")


def winding(contours, x, y):
    """The winding number of the closed polygons around (x, y)."""
    total = 0
    for polygon in contours:
        for (x0, y0), (x1, y1) in zip(polygon, polygon[1:] + polygon[:1]):
            if y0 <= y < y1 and (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0) > 0:
                total += 1
            elif y1 <= y < y0 and (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0) < 0:
                total -= 1
    return total


def check_outline_cover(path, source, pen, work):
    """Every point of every stroke lies inside the outline, with room of
    nearly half the pen's width around it."""
    from fontTools.ttLib import TTFont
    font = TTFont(path)
    unit, baseline, shifts = placement(font)
    order = font.getGlyphOrder()
    reach = 0.9 * pen * unit / 2
    for k, polylines in enumerate(source.glyphs):
        polygons = [[contour[0]] + [segment[1][-1] for segment in contour[1:]]
                    for contour in contours_of(font, order[k + 1])]
        for polyline in polylines:
            for point in polyline:
                x, y = to_font(point, unit, baseline, shifts[k])
                for angle in range(0, 360, 45):
                    px = x + reach * math.cos(math.radians(angle)) + 0.01
                    py = y + reach * math.sin(math.radians(angle)) + 0.01
                    need(winding(polygons, px, py) != 0,
                         "%s: glyph %s leaves (%g, %g) uncovered" % (path, order[k + 1], px, py))


def cubic_at(p, t):
    u = 1 - t
    return tuple(u * u * u * p[0][i] + 3 * u * u * t * p[1][i] + 3 * u * t * t * p[2][i]
                 + t * t * t * p[3][i] for i in range(2))


def check_tolerance(path, source, tolerance):
    """Every quadratic curve of the TrueType export lies within the tolerance
    of the cubic it stands for: each of its points near some point of the
    cubic."""
    from fontTools.ttLib import TTFont
    font = TTFont(path)
    unit, baseline, shifts = placement(font)
    order = font.getGlyphOrder()
    limit = tolerance * unit
    measured = 0
    worst = 0.0
    for k, contours in enumerate(source.glyphs):
        exported = contours_of(font, order[k + 1])
        need(len(exported) == len(contours), "%s: contours of %s" % (path, order[k + 1]))
        for contour, drawn in zip(contours, exported):
            current = to_font(contour[0][1], unit, baseline, shifts[k])
            quadratics = [s for s in drawn[1:]]
            at = 0
            for segment in contour[1:]:
                end = to_font(segment[-1], unit, baseline, shifts[k])
                if segment[0] == "line":
                    need(quadratics[at] == ("lineTo", (end,)), "%s: a line" % path)
                    at += 1
                    current = end
                    continue
                cubic = [current] + [to_font(p, unit, baseline, shifts[k]) for p in segment[1:]]
                dense = [cubic_at(cubic, i / 400) for i in range(401)]
                start = current
                while True:
                    operator, points = quadratics[at]
                    at += 1
                    need(operator == "qCurveTo", "%s: a curve became %s" % (path, operator))
                    for control, piece_end in zip(points[:-1], [points[-1]]):
                        for i in range(33):
                            s = i / 32
                            q = ((1 - s) ** 2 * start[0] + 2 * (1 - s) * s * control[0] + s * s * piece_end[0],
                                 (1 - s) ** 2 * start[1] + 2 * (1 - s) * s * control[1] + s * s * piece_end[1])
                            distance = min(math.hypot(q[0] - c[0], q[1] - c[1]) for c in dense)
                            worst = max(worst, distance)
                            need(distance <= limit + 1e-6,
                                 "%s: %s strays %.3f units from its cubic (tolerance %.3f)"
                                 % (path, order[k + 1], distance, limit))
                        start = piece_end
                    measured += 1
                    if tuple(start) == tuple(end):
                        break
                current = end
    return measured, worst / unit


def outlines(path):
    from fontTools.ttLib import TTFont
    font = TTFont(path)
    return {name: contours_of(font, name) for name in font.getGlyphOrder()}


def check_opentype(kit, source_dir, work):
    for tool in ("ots-sanitize", "woff2_decompress"):
        if shutil.which(tool) is None:
            return SKIP
    import fontTools  # noqa: F401
    for path in examples(source_dir):
        source = Font(path)
        stem = os.path.join(work, os.path.basename(path)[:-4])
        ways = [("otf", []), ("ttf", []), ("woff2", [])]
        if source.type == LINEAR:
            for extension in ("otf", "ttf"):
                ways += [(extension, ["--strokes", "single"]), (extension, ["--strokes", "open"]),
                         (extension, ["--strokes", "outline", "--pen", "1.5"])]
        for extension, options in ways:
            out = "%s%s.%s" % (stem, "-".join([""] + options[1::2]), extension)
            export(kit, path, out, *options)
            sanitize(out)
            ttx_without_warnings(out, work)
            if source.type != LINEAR or extension == "woff2":
                continue
            if not options:
                check_outline_cover(out, source, default_pen(source), work)
            elif options[1] == "single":
                check_single_strokes(out, source, work)
            elif options[1] == "open":
                check_open_strokes(out, source)
            else:
                check_outline_cover(out, source, 1.5, work)
        # WOFF2 holds the TrueType font: decompressed, the same outlines.
        decompressed = stem + ".from-woff2.ttf"
        shutil.copy(stem + ".woff2", stem + ".copy.woff2")
        result = run(["woff2_decompress", stem + ".copy.woff2"])
        need(result.returncode == 0, "woff2_decompress: " + result.stderr + result.stdout)
        os.replace(stem + ".copy.ttf", decompressed)
        sanitize(decompressed)
        need(outlines(decompressed) == outlines(stem + ".ttf"),
             path + ": the WOFF2 font's outlines differ from the TrueType export's")
        if source.type == CUBIC:
            for tolerance in (0.1, 0.0625, 1.0):
                out = "%s-%g.ttf" % (stem, tolerance)
                export(kit, path, out, "--tolerance", str(tolerance))
                measured, worst = check_tolerance(out, source, tolerance)
                need(measured > 0, path + ": no curves measured")
                print("%s: %d quadratic curves within %g grid units (farthest %.4f)"
                      % (os.path.basename(path), measured, tolerance, worst))
    return 0


# ---- What the programs that open the exports make of them ------------------


def write_font(path, magic, first, width, height, glyphs):
    """An outline font of the given glyphs' bytes."""
    header = struct.pack("<Ihhhh", magic, first, first + len(glyphs) - 1, width, height)
    at = len(header) + 4 * (len(glyphs) + 1)
    pointers = []
    for glyph in glyphs:
        pointers.append(at)
        at += len(glyph)
    pointers.append(at)
    with open(path, "wb") as f:
        f.write(header + struct.pack("<%dI" % len(pointers), *pointers) + b"".join(glyphs))


def ink(png):
    """The ink of a picture: darkness summed over its pixels, in pixels."""
    from PIL import Image
    picture = Image.open(png).convert("L")
    return sum((255 - v) * n for v, n in enumerate(picture.histogram())) / 255


def hb_view(font, text, size, out):
    result = run(["hb-view", font, text, "--font-size=%g" % size, "-o", out])
    need(result.returncode == 0, "hb-view %s: %s" % (font, result.stderr))
    return ink(out)


CHROMIUM = shutil.which("chromium")


def browser_ink(font, text, size, work):
    """The ink of a line of text in the font (WOFF2) as headless Chromium
    shows a page of it."""
    page = os.path.join(work, "page.html")
    with open(page, "w") as f:
        f.write('<!DOCTYPE html><html><head><style>@font-face{font-family:F;src:url("%s") '
                'format("woff2")} body{margin:0;background:#fff} p{font:%gpx F,serif;'
                'margin:10px;color:#000;white-space:pre}</style></head><body><p>%s</p></body></html>'
                % (os.path.basename(font), size, text))
    shot = os.path.join(work, "page.png")
    if os.path.exists(shot):
        os.remove(shot)
    result = run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                  "--user-data-dir=" + os.path.join(work, "chromium"), "--window-size=900,160",
                  "--screenshot=" + shot, "file://" + page])
    need(os.path.exists(shot), "chromium: " + result.stderr[-2000:])
    return ink(shot)


def names_of(path):
    from fontTools.ttLib import TTFont
    return {record.nameID: record.toUnicode() for record in TTFont(path)["name"].names}


def fc_names(path):
    result = run(["fc-scan", "--format", "%{family}|%{style}|%{postscriptname}\\n", path])
    need(result.returncode == 0, "fc-scan %s: %s" % (path, result.stderr))
    return result.stdout.strip()


def check_consumers(kit, source_dir, work):
    for tool in ("ots-sanitize", "hb-view", "fc-scan"):
        if shutil.which(tool) is None:
            return SKIP
    import fontforge
    from PIL import Image  # noqa: F401
    from fontTools.ttLib import TTFont
    from fontTools.ttLib.tables.O_S_2f_2 import intersectUnicodeRanges
    from fontTools.pens.boundsPen import BoundsPen
    futural = os.path.join(source_dir, "examples", "futural.tfn")
    linear = [os.path.join(source_dir, "examples", name + ".tfn")
              for name in ("futural", "timesr", "scripts", "shapes-linear")]

    # Text set by HarfBuzz in the default export has the ink of the kit's own
    # text; out-and-back strokes have none, which is why they are not the
    # default for these formats.
    text = "Hello World"
    for path in linear:
        source = Font(path)
        height = 64
        drawn = os.path.join(work, "render.png")
        result = run([kit, "render", path, drawn, "--text", text, "--spacing",
                      str(max(1, (source.width + 5) // 10)), "--height", str(height), "--force"])
        need(result.returncode == 0, "render: " + result.stderr)
        want = ink(drawn)
        need(want > 0, path + ": render drew nothing")
        # render draws the grid's frame (height - 1 grid units) `height`
        # pixels high; the em is UNITS_PER_EM font units, `unit` to a grid unit.
        probe = os.path.join(work, "probe.otf")
        export(kit, path, probe)
        unit = placement(TTFont(probe))[0]
        size = height * UNITS_PER_EM / (unit * (source.height - 1))
        # HarfBuzz reads no WOFF2: the TrueType font it holds is checked.
        for extension in ("otf", "ttf"):
            out = os.path.join(work, "text." + extension)
            export(kit, path, out)
            got = hb_view(out, text, size, os.path.join(work, "hb.png"))
            need(abs(got - want) <= 0.1 * want,
                 "%s: hb-view draws %.0f pixels of ink, render %.0f" % (out, got, want))
        out = os.path.join(work, "single.otf")
        export(kit, path, out, "--strokes", "single")
        need(hb_view(out, text, size, os.path.join(work, "hb.png")) == 0,
             out + ": out-and-back strokes filled")
        # A character the font lacks shows the .notdef box.
        export(kit, path, os.path.join(work, "text.otf"))
        need(hb_view(os.path.join(work, "text.otf"), "\u20ac", size,
                     os.path.join(work, "hb.png")) > 0, path + ": .notdef draws nothing")
        # The WOFF2 font in a browser's page (which takes a character the
        # font lacks from another font).
        if CHROMIUM is not None and all(ord(c) in source.codes() for c in text):
            for strokes in ("outline", "single"):
                out = os.path.join(work, "web-%s.woff2" % strokes)
                export(kit, path, out, "--strokes", strokes)
                got = browser_ink(out, text, size, work)
                if strokes == "outline":
                    need(abs(got - want) <= 0.15 * want,
                         "%s: the browser draws %.0f pixels of ink, render %.0f" % (out, got, want))
                else:
                    # Nearly nothing: a few pixels where rounding parts a
                    # stroke from its way back.
                    need(got <= 0.01 * want,
                         "%s: the browser fills out-and-back strokes of %s: %.0f pixels"
                         % (out, path, got))

    # Each stroke form has names of its own, so that font lists show three
    # fonts; the four-style model and the typographic names.
    listed = {}
    unique = set()
    for strokes, family in (("outline", "futural"), ("single", "futural Single"),
                            ("open", "futural Open")):
        for extension in ("otf", "ttf", "woff2"):
            out = os.path.join(work, "%s.%s" % (strokes, extension))
            export(kit, futural, out, "--strokes", strokes)
            names = names_of(out)
            need(names[1] == family and names[2] == "Regular", "%s: names %r" % (out, names))
            listed.setdefault(strokes, set()).add(fc_names(out))
            unique.add(names[3])
    need(all(len(v) == 1 for v in listed.values()), "fc-scan: %r" % listed)
    need(len(set.union(*listed.values())) == 3, "fc-scan lists %r" % listed)
    need(len(unique) == 3, "unique IDs %r" % unique)

    styles = [
        # style, weight, width, name IDs 1 and 2, 16 and 17, fsSelection
        ("Regular", 400, 5, "futural", "Regular", None, 0x40),
        ("Bold", 700, 5, "futural", "Bold", None, 0x20),
        ("Italic", 400, 5, "futural", "Italic", None, 0x01),
        ("Bold Italic", 700, 5, "futural", "Bold Italic", None, 0x21),
        ("Light", 300, 5, "futural Light", "Regular", "Light", 0x40),
        ("Thin Italic", 100, 5, "futural Thin", "Italic", "Thin Italic", 0x01),
        ("Medium", 500, 5, "futural Medium", "Regular", "Medium", 0x40),
        ("Extra Bold", 800, 5, "futural Extra Bold", "Regular", "Extra Bold", 0x40),
        ("Black", 900, 5, "futural Black", "Regular", "Black", 0x40),
        ("SemiBold Condensed", 600, 3, "futural SemiBold Condensed", "Regular",
         "SemiBold Condensed", 0x40),
        ("Bold Condensed", 700, 3, "futural Condensed", "Bold", "Bold Condensed", 0x20),
        ("Regular Italic", 400, 5, "futural", "Italic", "Regular Italic", 0x01),
    ]
    for style, weight, width, family, subfamily, typographic, selection in styles:
        out = os.path.join(work, "style.otf")
        export(kit, futural, out, "--style", style)
        font = TTFont(out)
        os2 = font["OS/2"]
        names = names_of(out)
        need((os2.usWeightClass, os2.usWidthClass) == (weight, width),
             "%s: weight %d, width %d" % (style, os2.usWeightClass, os2.usWidthClass))
        need(os2.fsSelection & 0x61 == selection, "%s: fsSelection %#x" % (style, os2.fsSelection))
        need((names[1], names[2]) == (family, subfamily), "%s: names %r" % (style, names))
        need(names.get(16) == (None if typographic is None else "futural")
             and names.get(17) == typographic, "%s: typographic names %r" % (style, names))
        top = font["CFF "].cff.topDictIndex[0]
        need(top.FullName == names[4] == "futural " + style and top.FamilyName == "futural"
             and top.Notice and top.Weight, "%s: the CFF names" % style)
        need(fc_names(out).split("|")[1].split(",")[0] == style,
             "%s: fc-scan %s" % (style, fc_names(out)))

    # The metrics from the ink of H and x, the ranges from the characters,
    # the no-break space on the space.
    for path in linear:
        for extension in ("otf", "ttf"):
            out = os.path.join(work, "metrics." + extension)
            export(kit, path, out)
            font = TTFont(out)
            os2 = font["OS/2"]
            cmap = font.getBestCmap()
            glyphs = font.getGlyphSet()

            def top(character):
                pen = BoundsPen(glyphs)
                glyphs[cmap[ord(character)]].draw(pen)
                return pen.bounds[3]
            if ord("H") in cmap and top("H") is not None:
                need(os2.sCapHeight == top("H") < font["hhea"].ascent,
                     "%s: cap height %d" % (out, os2.sCapHeight))
            if ord("x") in cmap:
                need(os2.sxHeight == top("x") > 0, "%s: x height %d" % (out, os2.sxHeight))
            bits = os2.getUnicodeRanges()
            need(bits == intersectUnicodeRanges(cmap) and bits,
                 "%s: Unicode ranges %r" % (out, bits))
            if 0x20 in cmap:
                need(cmap.get(0xA0) == cmap[0x20], out + ": no U+00A0 on the space")
            # .notdef is a box.
            pen = BoundsPen(glyphs)
            glyphs[".notdef"].draw(pen)
            need(pen.bounds is not None and pen.bounds[3] > pen.bounds[1], out + ": .notdef")

    # Every export of a font without ink, or of no glyphs, is sound.
    empty = {
        "none-linear": (0xFFFFFFFF, []),
        "none-cubic": (0xFDFFFFFF, []),
        "blank-linear": (0xFFFFFFFF, [b"\0\0"] * 3),
        "blank-cubic": (0xFDFFFFFF, [b"\xff"] * 3),
        "empty-slots": (0xFFFFFFFF, [b""] * 2),
    }
    for name, (magic, glyphs) in empty.items():
        path = os.path.join(work, name + ".tfn")
        write_font(path, magic, 65, 8, 8, glyphs)
        for extension in ("otf", "ttf", "woff2"):
            for strokes in ("outline", "single", "open"):
                out = os.path.join(work, "%s-%s.%s" % (name, strokes, extension))
                export(kit, path, out, "--strokes", strokes)
                sanitize(out)
                TTFont(out).getGlyphSet()

    # FontForge finds nothing to mend in the default exports of strokes: no
    # open contours, crossings or wrong directions. (Outline fonts keep
    # their contours as the source has them.)
    for path in linear:
        for extension in ("otf", "ttf"):
            out = os.path.join(work, "forge." + extension)
            export(kit, path, out)
            font = fontforge.open(out)
            faults = {g.glyphname: g.validate(True) & ~0x1 for g in font.glyphs()}
            font.close()
            faults = {name: flags for name, flags in faults.items() if flags}
            need(not faults, "%s: FontForge finds %r" % (out, faults))

    # Outlines imported from TrueType (outer contours clockwise) run
    # counter-clockwise in CFF, as FontForge wants them, and clockwise in
    # TrueType; the export still imports back byte for byte.
    dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    sources = [os.path.join(source_dir, "examples", "shapes-cubic.tfn")]
    if os.path.exists(dejavu):
        imported = os.path.join(work, "dejavu.tfn")
        result = run([kit, "import", dejavu, imported, "--first", "32", "--last", "126", "-q"])
        need(result.returncode == 0, "import: " + result.stderr)
        sources.append(imported)
    for path in sources:
        for extension in ("otf", "ttf"):
            out = os.path.join(work, "direction." + extension)
            export(kit, path, out)
            font = fontforge.open(out)
            wrong = [g.glyphname for g in font.glyphs() if g.validate(True) & 0x8]
            font.close()
            need(not wrong, "%s: FontForge finds contours the wrong way in %r" % (out, wrong))
        if path == sources[-1] and len(sources) > 1:
            back = os.path.join(work, "back.tfn")
            result = run([kit, "import", os.path.join(work, "direction.otf"), back, "-q"])
            need(result.returncode == 0 and open(back, "rb").read() == open(path, "rb").read(),
                 path + ": the OpenType export does not import back byte for byte")

    # fontTools' subsetter and merger take the exports.
    for extension in ("otf", "ttf", "woff2"):
        whole = os.path.join(work, "whole." + extension)
        export(kit, futural, whole)
        part = os.path.join(work, "part." + extension)
        result = run([sys.executable, "-m", "fontTools.subset", whole, "--text=Hello",
                      "--output-file=" + part] + (["--flavor=woff2"] if extension == "woff2" else []))
        need(result.returncode == 0, "subset %s: %s" % (whole, result.stderr))
        sanitize(part)
        need(set(TTFont(part).getBestCmap()) == set(map(ord, "Helo")), part + ": characters")
    fonts = []
    for strokes in ("outline", "single"):
        out = os.path.join(work, "merge-%s.ttf" % strokes)
        export(kit, futural, out, "--strokes", strokes, "--codepage", "latin1")
        fonts.append(out)
    merged = os.path.join(work, "merged.ttf")
    result = run([sys.executable, "-m", "fontTools.merge", "--output-file=" + merged] + fonts)
    need(result.returncode == 0, "merge: " + result.stderr)
    sanitize(merged)

    # One em for every export, and one unit to the grid unit for fonts of one
    # grid height whatever their widths (futural 31 wide, timesr 34, both 33
    # high), so that fontTools merges them and they set at one size;
    # futural's capitals stand about as tall as ordinary fonts' do.
    units = {}
    for path in examples(source_dir):
        for extension in ("otf", "ttf", "woff2"):
            out = os.path.join(work, "em." + extension)
            export(kit, path, out)
            font = TTFont(out)
            need(font["head"].unitsPerEm == UNITS_PER_EM,
                 "%s: %d units per em" % (out, font["head"].unitsPerEm))
            units.setdefault(Font(path).height, set()).add(placement(font)[0])
    need(all(len(unit) == 1 for unit in units.values()), "units by grid height: %r" % units)
    timesr = os.path.join(source_dir, "examples", "timesr.tfn")
    for extension in ("otf", "ttf"):
        family = []
        for path in (futural, timesr):
            out = os.path.join(work, "%s.%s" % (os.path.basename(path)[:-4], extension))
            export(kit, path, out)
            family.append(out)
        merged = os.path.join(work, "family." + extension)
        result = run([sys.executable, "-m", "fontTools.merge", "--output-file=" + merged] + family)
        need(result.returncode == 0, "merge %r: %s" % (family, result.stderr))
        sanitize(merged)
        need(TTFont(merged)["head"].unitsPerEm == UNITS_PER_EM, merged + ": units per em")
        cap = TTFont(family[0])["OS/2"].sCapHeight / UNITS_PER_EM
        need(0.68 <= cap <= 0.76, "%s: cap height %.3f em" % (family[0], cap))

    # A grid of one row still has a line above and below its baseline.
    row = os.path.join(work, "row.tfn")
    write_font(row, 0xFFFFFFFF, 65, 8, 1, [struct.pack("<h4Bh", 2, 0, 0, 7, 0, 0)])
    for extension in ("otf", "ttf", "woff2"):
        out = os.path.join(work, "row." + extension)
        export(kit, row, out)
        sanitize(out)
        font = TTFont(out)
        hhea, os2 = font["hhea"], font["OS/2"]
        need(hhea.ascent > 0 > hhea.descent and os2.sTypoAscender > 0 > os2.sTypoDescender
             and os2.usWinAscent > 0 and os2.usWinDescent > 0,
             "%s: ascent %d, descent %d" % (out, hhea.ascent, hhea.descent))
    out = os.path.join(work, "row.ufo")
    export(kit, row, out)
    with open(os.path.join(out, "fontinfo.plist"), "rb") as f:
        info = plistlib.load(f)
    need(info["unitsPerEm"] == UNITS_PER_EM and info["ascender"] > 0 > info["descender"],
         "%s: %r" % (out, info))
    out = os.path.join(work, "row.svg")
    export(kit, row, out)
    from xml.etree import ElementTree
    face = ElementTree.parse(out).getroot().find(".//{http://www.w3.org/2000/svg}font-face")
    need(int(face.get("units-per-em")) == UNITS_PER_EM
         and int(face.get("ascent")) > 0 and int(face.get("descent")) != 0,
         "%s: font-face %r" % (out, face.attrib))
    return 0


def main():
    check, kit, source_dir = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="tarven-export-")
    try:
        try:
            status = {"svg": check_svg, "ufo": check_ufo, "opentype": check_opentype,
                      "consumers": check_consumers}[check](
                kit, source_dir, work)
        except ImportError as missing:
            print("skipped: %s" % missing)
            status = SKIP
        if status == SKIP:
            print("skipped: a validator is not installed (scripts/install-deps installs them)")
        sys.exit(status)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
