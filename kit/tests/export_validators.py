"""The exports of tarven-kit checked by the tools that users and font
engineers trust: xmllint, Inkscape's Hershey Text extension, ufoLib2,
fontTools, the OpenType Sanitizer and woff2_decompress.

    export_validators.py svg|ufo|opentype KIT SOURCE_DIR

Runs under Debian's own interpreter (/usr/bin/python3), whose packages serve
it. Exits 77 (a skip) when a tool is missing, 1 on the first fault.

The outline fonts are read by a model of their own here, not by the kit.
"""

import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77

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
        need(ufo.info.unitsPerEm == unit * font.height, out + ": units per em")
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
    return 0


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
    need(len(cmap) == len(source.glyphs), path + ": character map")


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
            ways += [("otf", ["--strokes", "outline", "--pen", "1.5"]),
                     ("ttf", ["--strokes", "outline", "--pen", "1.5"])]
        for extension, options in ways:
            out = "%s%s.%s" % (stem, "-outline" if options else "", extension)
            export(kit, path, out, *options)
            sanitize(out)
            ttx_without_warnings(out, work)
            if source.type == LINEAR and not options and extension != "woff2":
                check_single_strokes(out, source, work)
            if options:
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


def main():
    check, kit, source_dir = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="tarven-export-")
    try:
        try:
            status = {"svg": check_svg, "ufo": check_ufo, "opentype": check_opentype}[check](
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
