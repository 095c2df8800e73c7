// The package under Node: every answer checked against the native programs
// (tarven-kit info, render, unpack, verify; tarven), on the examples and on
// seeded random fonts.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");

const native = require("../../../tests/web/support/native.js");
const { randomFont, outlineFont } = require("../../../tests/web/support/fonts.js");

const packageDir = path.resolve(process.env.TARVEN_JS || path.join(__dirname, "../../../build-web/js"));
const examples = path.resolve(__dirname, "../../../examples");

const exampleFonts = fs.readdirSync(examples).filter((name) => name.endsWith(".tfn")).sort()
  .map((name) => ({ name, bytes: fs.readFileSync(path.join(examples, name)) }));
const randomFonts = ["LINEAR_OUTLINE", "CUBIC_OUTLINE", "CUBIC_OUTLINE_NEW"].flatMap((type, t) =>
  [1, 2].map((seed) => ({ name: `random-${t}-${seed}.tfn`, bytes: randomFont(type, 1000 * t + seed, 60) })));
const fonts = [...exampleFonts, ...randomFonts];

let tarven;
test.before(async () => {
  tarven = await require(packageDir).load();
});

// A pen that writes down its calls.
function recording() {
  const calls = [];
  return {
    calls,
    moveTo: (...p) => calls.push(["moveTo", ...p]),
    lineTo: (...p) => calls.push(["lineTo", ...p]),
    curveTo: (...p) => calls.push(["curveTo", ...p]),
    closePath: () => calls.push(["closePath"]),
    endPath: () => calls.push(["endPath"]),
  };
}

test("the package folder is what package.json names", () => {
  const pkg = JSON.parse(fs.readFileSync(path.join(packageDir, "package.json"), "utf8"));
  for (const file of [pkg.main, pkg.types, ...pkg.files]) {
    assert.ok(fs.existsSync(path.join(packageDir, file)), file);
  }
  const cmake = fs.readFileSync(path.resolve(__dirname, "../../../CMakeLists.txt"), "utf8");
  assert.equal(pkg.version, /project\(tarven VERSION ([^ ]+)/.exec(cmake)[1]);
});

for (const { name, bytes } of fonts) {
  test(`${name}: fields, pack, unpack and verify as the programs`, () => {
    const font = tarven.open(bytes);
    try {
      assert.deepEqual(font.fields(name), native.info(name, bytes));
      const packed = font.pack();
      assert.ok(Buffer.from(packed).equals(native.pack(name, bytes)), "packed as tarven packs");
      const packedFont = tarven.open(packed);
      assert.equal(packedFont.packed, true);
      assert.deepEqual(packedFont.fields("p.tpk"), native.info("p.tpk", packed));
      const unpacked = packedFont.unpack();
      assert.ok(Buffer.from(unpacked.bytes).equals(bytes), "unpacked into the original");
      assert.equal(unpacked.warnings, native.unpack("p.tpk", packed).warnings.length);
      // The packed font's glyphs drawn as render draws them, decoded.
      if (packedFont.drawable) {
        assert.equal(packedFont.sheet({ title: "p.tpk" }).svg, native.render("p.tpk", packed));
      }
      packedFont.close();
      assert.deepEqual(tarven.verify(bytes, packed), { ok: true });
      // Every glyph reads the same from both files.
      for (let code = font.firstCode; code <= font.lastCode; code += 7) {
        assert.ok(Buffer.from(tarven.open(packed).glyphBytes(code)).equals(Buffer.from(font.glyphBytes(code))));
      }
    } finally {
      font.close();
    }
  });
}

for (const { name, bytes } of fonts) {
  test(`${name}: the sheet and a line as tarven-kit render draws them`, () => {
    const font = tarven.open(bytes);
    try {
      if (!font.drawable) {
        const refusal = native.failure((n) => ["render", n, "x.svg"], name, bytes);
        assert.throws(() => font.sheet({ title: name }), (e) => `${name}: ${e.message}` === refusal);
        assert.throws(() => font.glyphPath(font.firstCode), { name: "TarvenError", kind: "NO_DRAWING" });
        return;
      }
      assert.equal(font.sheet({ title: name }).svg, native.render(name, bytes));
      const first = font.firstCode + 3;
      const last = Math.min(font.lastCode, first + 40);
      for (const codepage of ["latin1", "cp437"]) {
        assert.equal(font.sheet({ title: name, first, last, codepage }).svg,
          native.render(name, bytes, ["--first", String(first), "--last", String(last), "--codepage", codepage]));
      }
      // The sheet in pieces is the sheet.
      const options = { title: name, first, last };
      const layout = font.sheetLayout(options);
      let pieces = layout.head;
      for (let from = first; from <= last; from += 5) pieces += font.sheetCells(options, from, Math.min(last, from + 4)).svg;
      assert.equal(pieces + "</svg>\n", font.sheet(options).svg);
      for (const [text, spacing] of [["Hello, World", null], ["AVA\nWAY", 2]]) {
        const args = text.split("\n").flatMap((line) => ["--text", line]);
        if (spacing !== null) args.push("--spacing", String(spacing));
        assert.equal(font.text(text, { spacing }).svg, native.render(name, bytes, args));
      }
    } finally {
      font.close();
    }
  });
}

test("glyphs as pen calls and as SVG path data", () => {
  const linear = tarven.open(outlineFont({
    type: "LINEAR_OUTLINE", firstCode: 65, width: 10, height: 10,
    glyphs: [Uint8Array.from([2, 0, 1, 2, 3, 4, 1, 0, 5, 5, 0, 0])],
  }));
  const pen = recording();
  linear.drawGlyph(65, pen);
  assert.deepEqual(pen.calls, [["moveTo", 1, 2], ["lineTo", 3, 4], ["endPath"], ["moveTo", 5, 5], ["endPath"]]);
  assert.equal(linear.glyphPath(65), "M1 2L3 4M5 5");
  assert.throws(() => linear.glyphPath(66), { name: "TarvenError", kind: "NO_SUCH_GLYPH" });

  // MOVE_TO 1 2, LINE_TO 3 4, CURVE_TO (5 6) (7 8) (9 1), MOVE_TO 2 2,
  // LINE_TO 6 2, LINE_TO 2 2, END_GLYPH: a contour ends closed where it
  // comes back to its start, the line back left to the close.
  const point = (x, y) => [x, 0, y, 0];
  const cubic = tarven.open(outlineFont({
    type: "CUBIC_OUTLINE", firstCode: 0, width: 10, height: 10,
    glyphs: [Uint8Array.from([0, ...point(1, 2), 1, ...point(3, 4), 3, ...point(5, 6), ...point(7, 8),
      ...point(9, 1), 0, ...point(2, 2), 1, ...point(6, 2), 1, ...point(2, 2), 0xff]),
    // A line before any MOVE_TO starts at (0, 0).
    Uint8Array.from([1, ...point(4, 4), 0xff]),
    // The stream ends early.
    Uint8Array.from([0, ...point(4, 4), 1])],
  }));
  const curves = recording();
  cubic.drawGlyph(0, curves);
  assert.deepEqual(curves.calls, [["moveTo", 1, 2], ["lineTo", 3, 4], ["curveTo", 5, 6, 7, 8, 9, 1],
    ["endPath"], ["moveTo", 2, 2], ["lineTo", 6, 2], ["closePath"]]);
  assert.equal(cubic.glyphPath(0), "M1 2L3 4C5 6 7 8 9 1M2 2L6 2Z");
  assert.equal(cubic.strokes, false);
  const start = recording();
  cubic.drawGlyph(1, start);
  assert.deepEqual(start.calls, [["moveTo", 0, 0], ["lineTo", 4, 4], ["endPath"]]);
  // A glyph that does not read is not drawn at all.
  const early = recording();
  assert.throws(() => cubic.drawGlyph(2, early), { name: "TarvenError", kind: "BAD_GLYPH" });
  assert.deepEqual(early.calls, []);
});

// Damaged files: the same message as tarven-kit info gives, without its
// "tarven-kit: " and with the name before it.
test("damaged fonts are refused with tarven-kit's messages", () => {
  const good = exampleFonts.find((f) => f.name === "futural.tfn").bytes;
  const withBytes = (at, values) => {
    const copy = Buffer.from(good);
    copy.set(values, at);
    return copy;
  };
  const cases = {
    "empty.tfn": Buffer.alloc(0),
    "short.tfn": good.subarray(0, 20),
    "magic.tfn": withBytes(0, [1, 2, 3, 4]),
    "grid.tfn": withBytes(8, [0, 0]),
    "range.tfn": withBytes(4, [0x50, 0, 0x10, 0]),
    "pointers.tfn": withBytes(16, [0xff, 0xff, 0xff, 0x7f]),
  };
  for (const [name, bytes] of Object.entries(cases)) {
    const expected = native.failure((n) => ["info", n], name, bytes);
    assert.throws(() => tarven.open(bytes).fields(name), (e) => {
      assert.equal(`${name}: ${e.message}`, expected);
      assert.equal(e.name, "TarvenError");
      return true;
    }, name);
  }
  // Glyphs that do not decode: every bit of a packed CUBIC_OUTLINE font's
  // glyphs turned over.
  const packed = Buffer.from(tarven.pack(exampleFonts.find((f) => f.name === "shapes-cubic.tfn").bytes));
  for (let at = packed.readUInt32LE(12); at < packed.length; ++at) packed[at] ^= 0xff;
  const expected = native.failure((n) => ["unpack", n, "out.tfn"], "bad.tpk", packed);
  assert.throws(() => tarven.unpack(packed), (e) => `bad.tpk: ${e.message}` === expected);
});

test("an outline font the packer refuses", () => {
  // MOVE_TO a point off the grid of 4 x 4.
  const bytes = outlineFont({ type: "CUBIC_OUTLINE", firstCode: 0, width: 4, height: 4,
    glyphs: [Uint8Array.from([0, 9, 0, 9, 0, 0xff])] });
  const expected = native.failure((n) => ["pack", n], "off.tfn", bytes);
  assert.throws(() => tarven.pack(bytes), (e) => `off.tfn: ${e.message}` === expected);
  assert.equal(tarven.open(bytes).fields("off.tfn").packer_refusal, native.info("off.tfn", bytes).packer_refusal);
});

test("verify names the file at fault", () => {
  const { bytes } = exampleFonts[0];
  const packed = tarven.pack(bytes);
  const other = tarven.pack(exampleFonts[1].bytes);
  const outcome = tarven.verify(bytes, other);
  assert.equal(outcome.ok, false);
  assert.equal(outcome.kind, "MISMATCH");
  assert.equal(tarven.version, JSON.parse(fs.readFileSync(path.join(packageDir, "package.json"), "utf8")).version);
  const dir = native.folder();
  fs.writeFileSync(path.join(dir, "a.tfn"), bytes);
  fs.writeFileSync(path.join(dir, "b.tpk"), other);
  const run = native.kit(dir, ["verify", "a.tfn", "b.tpk"]);
  assert.ok(run.stderr.includes(outcome.message), run.stderr);
  assert.equal(tarven.verify(bytes, packed).ok, true);
});

test("a closed font and wrong arguments say so", () => {
  const font = tarven.open(exampleFonts[0].bytes);
  font.close();
  assert.throws(() => font.fields(), { name: "TarvenError" });
  assert.throws(() => tarven.open("not bytes"), TypeError);
  const again = tarven.open(new Uint8Array(exampleFonts[0].bytes).buffer.slice(0));
  assert.throws(() => again.sheet({ codepage: "koi8" }), TypeError);
  assert.throws(() => again.sheet({ first: 1.5 }), TypeError);
  again.close();
});

test("codes are taken as they are: outside the font NO_SUCH_GLYPH, outside any font a RangeError", () => {
  const font = tarven.open(exampleFonts.find((f) => f.name === "futural.tfn").bytes);
  const newFont = tarven.open(exampleFonts.find((f) => f.name === "shapes-new.tfn").bytes);
  try {
    const cases = [
      [() => font.glyphPath(2 ** 32 + 65), RangeError],
      [() => font.glyphBytes(2 ** 53 - 1), RangeError],
      [() => font.drawGlyph(-32769, recording()), RangeError],
      [() => font.sheet({ first: -1e9, last: 1e9 }), RangeError],
      [() => font.sheet({ first: 90, last: 65 }), RangeError],
      [() => font.sheetLayout({ first: 32768 }), RangeError],
      [() => font.sheetCells({}, 65, 2 ** 32 + 70), RangeError],
      [() => font.text("A", { spacing: -2 }), RangeError],
      [() => font.glyphPath(200), "NO_SUCH_GLYPH"],
      [() => font.glyphPath(-32768), "NO_SUCH_GLYPH"],
      [() => font.sheet({ first: 0, last: 65 }), "NO_SUCH_GLYPH"],
      [() => font.sheetLayout({ first: 100, last: 127 }), "NO_SUCH_GLYPH"],
      [() => newFont.sheet(), "NO_DRAWING"],
      [() => newFont.sheetLayout(), "NO_DRAWING"],
      [() => newFont.text("A"), "NO_DRAWING"],
      [() => newFont.glyphPath(newFont.firstCode), "NO_DRAWING"],
      [() => font.glyphMetrics(2 ** 32 + 65), RangeError],
      [() => font.glyphMetrics(65, { spacing: 257 }), RangeError],
      [() => font.glyphMetrics(200), "NO_SUCH_GLYPH"],
      [() => newFont.glyphMetrics(newFont.firstCode), "NO_DRAWING"],
      [() => tarven.codeToUnicode(2 ** 32 + 65), RangeError],
      [() => tarven.unicodeToCode(0x110000), RangeError],
      [() => tarven.unicodeToCode(-1, "none"), RangeError],
      [() => tarven.codeToUnicode(65, "utf8"), TypeError],
    ];
    for (const [call, expected] of cases) {
      assert.throws(call, (error) => {
        if (typeof expected === "string") {
          assert.equal(error.name, "TarvenError", call.toString());
          assert.equal(error.kind, expected, `${call}: ${error.message}`);
        } else {
          assert.ok(error instanceof expected, `${call}: ${error}`);
        }
        return true;
      }, call.toString());
    }
    assert.equal(font.sheet({ first: 65, last: 65 }).svg.includes('data-code="65"'), true);
  } finally {
    font.close();
    newFont.close();
  }
});

test("a font built from scratch by pen calls and bytes: tarven packs it and verify accepts it", () => {
  const builder = tarven.builder({ type: "CUBIC_OUTLINE", firstCode: 65, lastCode: 68, width: 32, height: 32 });
  try {
    builder.glyph(65, (pen) => {
      pen.moveTo(2, 30);
      pen.lineTo(16, 2);
      pen.lineTo(30, 30);
      pen.closePath();
      pen.moveTo(9, 18);
      pen.curveTo(12, 14, 20, 14, 23, 18);
      pen.endPath();
    });
    builder.glyphBytes(66, tarven.open(outlineFont({ type: "CUBIC_OUTLINE", firstCode: 0, width: 32, height: 32,
      glyphs: [Uint8Array.from([0, 4, 0, 4, 0, 1, 20, 0, 20, 0, 0xff])] })).glyphBytes(0));
    // A refused call leaves the glyph as it was.
    assert.throws(() => builder.glyph(65, (pen) => pen.moveTo(40, 1)), { name: "TarvenError", kind: "BAD_DRAWING" });
    assert.throws(() => builder.glyph(69, () => {}), { name: "TarvenError", kind: "NO_SUCH_GLYPH" });
    assert.throws(() => builder.glyph(2 ** 32 + 65, () => {}), RangeError);
    assert.throws(() => builder.glyph(65, (pen) => pen.lineTo(2 ** 32 + 1, 1)), RangeError);
    assert.throws(() => builder.glyph(65, (pen) => pen.lineTo(1.5, 1)), TypeError);
    const bytes = builder.toBytes();
    const font = tarven.open(bytes);
    // A closed contour does not repeat its start before the close.
    assert.equal(font.glyphPath(65), "M2 30L16 2L30 30ZM9 18C12 14 20 14 23 18");
    assert.equal(font.glyphPath(66), "M4 4L20 20");
    assert.deepEqual([...font.codes()], [65, 66, 67, 68]);
    assert.deepEqual([...font].map(([code, glyph]) => [code, glyph.length]),
      [65, 66, 67, 68].map((code) => [code, font.glyphBytes(code).length]));
    assert.equal(font.glyphBytes(67).length, 0);
    font.close();
    // The programs take it as any font.
    const packed = native.pack("built.tfn", bytes);
    const dir = native.folder();
    fs.writeFileSync(path.join(dir, "built.tfn"), bytes);
    fs.writeFileSync(path.join(dir, "built.tpk"), packed);
    const run = native.kit(dir, ["verify", "built.tfn", "built.tpk"]);
    assert.equal(run.status, 0, run.stderr);
    assert.equal(native.info("built.tfn", bytes).glyphs, 4);
  } finally {
    builder.close();
  }
  assert.throws(() => builder.toBytes(), { name: "TarvenError" });
  assert.throws(() => tarven.builder({ type: "CUBIC_OUTLINE", firstCode: 65, lastCode: 63, width: 32, height: 32 }),
    { name: "TarvenError" });
  assert.throws(() => tarven.builder({ type: "BITMAP", firstCode: 65, lastCode: 66, width: 32, height: 32 }), TypeError);
});

for (const { name, bytes } of exampleFonts) {
  test(`${name}: rebuilt from its own pen calls (or bytes), glyph by glyph, it draws the same`, () => {
    const font = tarven.open(bytes);
    const builder = tarven.builder({ type: font.type, firstCode: font.firstCode, lastCode: font.lastCode,
      width: font.width, height: font.height });
    try {
      for (const [code, glyph] of font) {
        if (font.drawable) builder.glyph(code, (pen) => font.drawGlyph(code, pen));
        else builder.glyphBytes(code, glyph);
      }
      const rebuilt = tarven.open(builder.toBytes());
      for (const code of font.codes()) {
        if (font.drawable) assert.equal(rebuilt.glyphPath(code), font.glyphPath(code), `code ${code}`);
        else assert.ok(Buffer.from(rebuilt.glyphBytes(code)).equals(Buffer.from(font.glyphBytes(code))));
      }
      rebuilt.close();
    } finally {
      builder.close();
      font.close();
    }
  });
}

// The glyphs of `tarven-kit export NAME out.svg ARGS` (an SVG font): each
// code point with its advance and the points of its path, and the font's
// unit (font units to a grid unit).
function exportedSvgFont(name, bytes, args) {
  const dir = native.place(name, bytes);
  const run = native.kit(dir, ["export", name, "out.svg", "-q", ...args]);
  if (run.status !== 0) throw new Error(run.stderr);
  const svg = fs.readFileSync(path.join(dir, "out.svg"), "utf8");
  const unit = Number(/<font id="[^"]*" horiz-adv-x="(\d+)"/.exec(svg)[1]);
  const entities = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };
  const glyphs = [];
  for (const [, attributes] of svg.matchAll(/<glyph ([^>]*)\/>/g)) {
    const unicode = /unicode="([^"]*)"/.exec(attributes);
    if (!unicode) continue;
    const character = unicode[1].replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (_, e) =>
      e[0] !== "#" ? entities[e] : String.fromCodePoint(e[1] === "x" ? parseInt(e.slice(2), 16) : Number(e.slice(1))));
    assert.equal([...character].length, 1, attributes);
    const d = /d="([^"]*)"/.exec(attributes);
    const numbers = d ? d[1].match(/-?\d+/g).map(Number) : [];
    const points = [];
    for (let i = 0; i < numbers.length; i += 2) points.push([numbers[i], numbers[i + 1]]);
    glyphs.push({
      codePoint: character.codePointAt(0),
      advance: Number(/horiz-adv-x="(\d+)"/.exec(attributes)[1]),
      curved: d !== null && d[1].includes("C"),
      points,
    });
  }
  return { glyphs, unit };
}

// A font whose curves reach between grid lines: its ink boxes are not
// whole numbers, and the advances of text and of export differ.
function fractionalFont() {
  const builder = tarven.builder({ type: "CUBIC_OUTLINE", firstCode: 65, lastCode: 68, width: 16, height: 16 });
  try {
    builder.glyph(65, (pen) => { pen.moveTo(2, 2); pen.curveTo(11, 2, 11, 9, 2, 9); pen.closePath(); });
    builder.glyph(66, (pen) => { pen.moveTo(10, 3); pen.curveTo(1, 3, 1, 12, 10, 12); pen.closePath(); });
    builder.glyph(67, (pen) => { pen.moveTo(3, 3); pen.lineTo(9, 3); pen.lineTo(9, 13); pen.closePath(); });
    return { name: "fractional.tfn", bytes: builder.toBytes() };
  } finally {
    builder.close();
  }
}

const fontNamed = (name) => name === "fractional.tfn" ? fractionalFont() : exampleFonts.find((f) => f.name === name);

test("glyph metrics and the character map agree with tarven-kit export", () => {
  const cases = [
    ["fractional.tfn", "latin1", 2],
    ["futural.tfn", "latin1", null],
    ["shapes-linear.tfn", "cp437", 0],
    ["shapes-cubic.tfn", "cp437", 3],
    ["timesr.tfn", "latin1", 7],
    ["scripts.tfn", "none", 1],
  ];
  for (const [name, codepage, spacing] of cases) {
    const { bytes } = fontNamed(name);
    const args = ["--codepage", codepage];
    if (spacing !== null) args.push("--spacing", String(spacing));
    const exported = exportedSvgFont(name, bytes, args);
    const font = tarven.open(bytes);
    try {
      const unit = exported.unit / font.width;
      const seen = new Set();
      for (const glyph of exported.glyphs) {
        const code = tarven.unicodeToCode(glyph.codePoint, codepage);
        const where = `${name} U+${glyph.codePoint.toString(16)}`;
        assert.notEqual(code, null, where);
        assert.equal(tarven.codeToUnicode(code, codepage), glyph.codePoint, where);
        seen.add(code);
        const m = font.glyphMetrics(code, { spacing });
        assert.equal(m.exportAdvance * unit, glyph.advance, where);
        assert.equal(m.inked, glyph.points.length > 0, where);
        if (!m.inked) {
          assert.deepEqual([m.left, m.top, m.right, m.bottom, m.exportShift], [0, 0, 0, 0, 0], where);
          assert.equal(m.textAdvance, font.width / 2, where);
          continue;
        }
        assert.equal(m.exportShift, -Math.floor(m.left), where);
        assert.equal(m.textAdvance, m.right - m.left + (spacing === null ? Math.max(1, Math.floor((font.width + 5) / 10)) : spacing), where);
        const xs = glyph.points.map(([x]) => x / unit - m.exportShift);
        // The SVG font's y grows upward from its baseline: its extent is the box's height.
        const ys = glyph.points.map(([, y]) => y / unit);
        if (glyph.curved) {
          // Control points may stand outside the ink, never inside its box's edges.
          assert.ok(Math.min(...xs) <= m.left + 1e-9 && Math.max(...xs) >= m.right - 1e-9, where);
          assert.ok(Math.max(...ys) - Math.min(...ys) >= m.bottom - m.top - 1e-9, where);
        } else {
          assert.deepEqual([Math.min(...xs), Math.max(...xs)], [m.left, m.right], where);
          assert.equal(Math.max(...ys) - Math.min(...ys), m.bottom - m.top, where);
        }
      }
      // Every code with a character in the code page was exported.
      for (const code of font.codes()) {
        const point = tarven.codeToUnicode(code, codepage);
        if (point !== null && point >= 0x20) assert.ok(seen.has(code), `${name} code ${code}`);
      }
    } finally {
      font.close();
    }
  }
});

test("a line set with the text advances is where tarven-kit render --text puts its glyphs", () => {
  for (const [name, spacing] of [["fractional.tfn", 1], ["futural.tfn", 2], ["timesr.tfn", 0], ["shapes-cubic.tfn", 5]]) {
    const { bytes } = fontNamed(name);
    const font = tarven.open(bytes);
    try {
      const codes = [...font.codes()].filter((code) => code >= 33 && code < 127 &&
        font.glyphMetrics(code).inked).slice(0, 30);
      // Each glyph also after each other one.
      if (codes.length < 5) codes.push(...codes, ...codes.slice().reverse());
      const line = String.fromCodePoint(...codes.map((code) => tarven.codeToUnicode(code)));
      const svg = native.render(name, bytes, ["--text", line, "--spacing", String(spacing)]);
      const placed = [...svg.matchAll(/data-code="(-?\d+)" transform="translate\(([-0-9.]+) [-0-9.]+\) scale\(([0-9.]+)\)/g)]
        .map(([, code, x, scale]) => ({ code: Number(code), x: Number(x), scale: Number(scale) }));
      assert.deepEqual(placed.map((p) => p.code), codes, name);
      // Each glyph's ink starts at the pen; the pen moves on by the advance.
      let pen = placed[0].x + font.glyphMetrics(codes[0]).left * placed[0].scale;
      for (let i = 0; i < codes.length; ++i) {
        const m = font.glyphMetrics(codes[i], { spacing });
        assert.ok(Math.abs(placed[i].x - (pen - m.left * placed[i].scale)) < 0.01, `${name} code ${codes[i]}`);
        pen += m.textAdvance * placed[i].scale;
      }
    } finally {
      font.close();
    }
  }
});

test("the character map of each code page", () => {
  const cases = [
    [65, "latin1", 0x41], [233, "latin1", 0xe9], [1000, "latin1", 1000], [-1, "latin1", null],
    [1, "cp437", 0x263a], [127, "cp437", 0x2302], [130, "cp437", 0xe9], [256, "cp437", null],
    [0, "none", 0xf0000], [32767, "none", 0xf7fff], [-1, "none", 0x107fff], [-32768, "none", 0x100000],
  ];
  for (const [code, codepage, point] of cases) {
    assert.equal(tarven.codeToUnicode(code, codepage), point, `${codepage} ${code}`);
    if (point !== null) assert.equal(tarven.unicodeToCode(point, codepage), code, `${codepage} U+${point.toString(16)}`);
  }
  assert.equal(tarven.codeToUnicode(66), 0x42);
  assert.equal(tarven.unicodeToCode(0x41, "none"), null);
  assert.equal(tarven.unicodeToCode(0x263a, "latin1"), 0x263a);
  assert.equal(tarven.unicodeToCode(0xe9, "cp437"), 130);
  assert.equal(tarven.unicodeToCode(0x263a + 0x10000, "cp437"), null);
});

// Each long call with a progress function, on futural: what it gives, and
// how many steps it is told of in all.
const futural = exampleFonts.find((f) => f.name === "futural.tfn").bytes;
const progressCalls = [
  { name: "pack", steps: (glyphs) => 2 * glyphs, run: (options) => tarven.pack(futural, options) },
  { name: "font.pack", steps: (glyphs) => 2 * glyphs, run: (options) => tarven.open(futural).pack(options) },
  { name: "unpack", steps: (glyphs) => glyphs, run: (options) => tarven.unpack(tarven.pack(futural), options) },
  { name: "verify", steps: (glyphs) => 2 * glyphs, run: (options) => tarven.verify(futural, tarven.pack(futural), options) },
];
const answerOf = (got) => (got instanceof Uint8Array ? Buffer.from(got)
  : got.bytes ? { bytes: Buffer.from(got.bytes), warnings: got.warnings } : got);

test("progress rises to its total, and the answer is the one without progress", () => {
  const glyphs = tarven.open(futural).glyphCount;
  for (const call of progressCalls) {
    const told = [];
    const got = call.run({ progress: (done, total) => { told.push([done, total]); } });
    assert.deepEqual(answerOf(got), answerOf(call.run()), call.name);
    assert.ok(told.length > 1, call.name);
    for (let i = 0; i < told.length; ++i) {
      assert.equal(told[i][1], call.steps(glyphs), `${call.name}: total`);
      if (i > 0) assert.ok(told[i][0] > told[i - 1][0], `${call.name}: ${told[i - 1][0]} then ${told[i][0]}`);
    }
    assert.equal(told.at(-1)[0], told.at(-1)[1], `${call.name}: the last step`);
    // Only true stops: another value a function gives goes on.
    assert.deepEqual(answerOf(call.run({ progress: () => 1 })), answerOf(got), call.name);
  }
});

test("true from the progress function stops the work with STOPPED, and the library goes on", () => {
  for (const call of progressCalls) {
    const all = [];
    call.run({ progress: (done) => { all.push(done); } });
    for (const at of [0, Math.floor(all.length / 2), all.length - 1]) {
      let calls = 0;
      assert.throws(() => call.run({ progress: () => calls++ === at }),
        (e) => e instanceof tarven.TarvenError && e.kind === "STOPPED" &&
          e.message === "stopped by the progress callback", `${call.name} at ${at}`);
      assert.equal(calls, at + 1, `${call.name}: no step told after the stop`);
    }
    assert.deepEqual(answerOf(call.run()), answerOf(call.run({ progress: () => false })), call.name);
  }
  // The same font packs again after it was stopped.
  const font = tarven.open(futural);
  assert.throws(() => font.pack({ progress: () => true }), { kind: "STOPPED" });
  assert.ok(Buffer.from(font.pack()).equals(native.pack("futural.tfn", futural)));
  font.close();
});

test("an exception in the progress function stops the work and comes out as it was thrown", () => {
  for (const call of progressCalls) {
    const mine = new Error("mine");
    let calls = 0;
    assert.throws(() => call.run({ progress: () => { if (++calls === 3) throw mine; } }), (e) => e === mine, call.name);
    assert.equal(calls, 3, call.name);
  }
  assert.ok(Buffer.from(tarven.pack(futural)).equals(native.pack("futural.tfn", futural)));
  assert.throws(() => tarven.pack(futural, { progress: "fast" }), TypeError);
});

test("a progress function may use the library, even pack with its own progress, and close the font", () => {
  const outer = [];
  const inner = [];
  let innerPacked = null;
  const font = tarven.open(futural);
  const packed = font.pack({
    progress: (done, total) => {
      outer.push([done, total]);
      if (innerPacked === null) {
        innerPacked = tarven.pack(randomFonts[0].bytes, { progress: (d, t) => { inner.push([d, t]); } });
        // Closed once this pack is over.
        font.close();
      }
    },
  });
  assert.ok(Buffer.from(packed).equals(native.pack("futural.tfn", futural)));
  assert.ok(Buffer.from(innerPacked).equals(native.pack(randomFonts[0].name, randomFonts[0].bytes)));
  assert.equal(outer.at(-1)[0], 2 * 95);
  assert.ok(outer.every(([, total]) => total === 2 * 95));
  assert.equal(inner.at(-1)[0], inner.at(-1)[1]);
  assert.ok(inner.every(([, total]) => total === 2 * 60));
  assert.throws(() => font.pack(), { kind: "CANNOT_READ" });
});
