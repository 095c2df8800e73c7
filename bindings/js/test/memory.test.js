// The module's memory: addresses past 2 GiB, memory running out, fonts never
// closed, pictures too large to make; after each the library goes on
// working. About 2.2 GB of memory for a few seconds.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const v8 = require("node:v8");
const vm = require("node:vm");

const { outlineFont } = require("../../../tests/web/support/fonts.js");

const packageDir = path.resolve(process.env.TARVEN_JS || path.join(__dirname, "../../../build-web/js"));
const futural = fs.readFileSync(path.resolve(__dirname, "../../../examples/futural.tfn"));
const MiB = 1024 * 1024;

let tarven;
test.before(async () => {
  tarven = await require(packageDir).load();
});

// futural.tfn with `size` bytes in all, zeros behind its glyphs.
function padded(size) {
  const bytes = new Uint8Array(size);
  bytes.set(futural);
  return bytes;
}

// What a small font answers: every kind of call.
function works(what) {
  const font = tarven.open(futural);
  try {
    assert.equal(font.glyphPath(65), "M15 4L7 25M15 4L23 25M10 18L20 18", what);
    assert.match(font.sheet({ first: 65, last: 70 }).svg, /data-code="70"/, what);
    assert.match(font.text("Hello").svg, /<svg/, what);
    assert.equal(font.fields("f.tfn").glyphs, 95, what);
    assert.equal(tarven.verify(futural, font.pack()).ok, true, what);
  } finally {
    font.close();
  }
}

const refused = (kind) => (error) => {
  assert.equal(error.name, "TarvenError");
  assert.equal(error.kind, kind, error.message);
  return true;
};

test("past 2 GiB of memory every call works, and out of memory is NO_MEMORY", () => {
  const big = padded(1100 * MiB);
  const open = [tarven.open(big), tarven.open(big)];
  try {
    works("with 2.2 GB held");
    assert.equal(open[1].glyphPath(66).length > 0, true);
    // More than the 4 GiB the module may have.
    assert.throws(() => tarven.open(new Uint8Array(1900 * MiB)), refused("NO_MEMORY"));
    works("after running out");
    assert.throws(() => tarven.open(new Uint8Array(2048 * MiB)), refused("TOO_LARGE"));
  } finally {
    for (const font of open) font.close();
  }
  const again = tarven.open(big);
  again.close();
  works("after closing the large fonts");
});

test("fonts never closed are freed once they are garbage", async () => {
  v8.setFlagsFromString("--expose-gc");
  const gc = vm.runInNewContext("gc");
  const font = padded(64 * MiB);
  // 5 GiB opened in all, more than the module may ever hold at once.
  for (let round = 0; round < 80; ++round) {
    assert.equal(tarven.open(font).glyphCount, 95);
    gc();
    await new Promise((resolve) => setImmediate(resolve));
  }
  works("after the unclosed fonts");
});

test("a picture of more than 64 MB is TOO_LARGE, and smaller ones are still drawn", () => {
  const font = tarven.open(futural);
  try {
    assert.throws(() => font.text("W".repeat(1e6)), refused("TOO_LARGE"));
    assert.equal(font.text("W".repeat(1e4)).svg.split('data-code="87"').length, 1e4 + 1);
  } finally {
    font.close();
  }
  // 1,800 glyphs of one stroke through 8,000 points each: about 85 MB of
  // sheet, drawn a cell at a time by the page.
  const stroke = new Uint8Array(2 + 2 * 8000 + 2);
  stroke[0] = 8000 & 0xff;
  stroke[1] = 8000 >> 8;
  for (let i = 0; i < 8000; ++i) stroke.set([(i * 7) % 100, (i * 13) % 100], 2 + 2 * i);
  const large = tarven.open(outlineFont({ type: "LINEAR_OUTLINE", firstCode: 0, width: 100, height: 100,
    glyphs: Array.from({ length: 1800 }, () => stroke) }));
  try {
    assert.throws(() => large.sheet(), refused("TOO_LARGE"));
    assert.match(large.sheetCells({}, 0, 9).svg, /data-code="9"/);
    assert.match(large.sheet({ first: 0, last: 99 }).svg, /data-code="99"/);
  } finally {
    large.close();
  }
  works("after the large pictures");
});
