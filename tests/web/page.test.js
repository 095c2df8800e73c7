// The font page in headless Chromium, served from 127.0.0.1 and opened from
// file://: what it shows and what it downloads checked against the native
// programs, on the examples and on seeded random fonts; damaged fonts; a
// font of 32,766 glyphs; a phone's screen; the keyboard alone.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { pathToFileURL } = require("node:url");

const native = require("./support/native.js");
const { launch, serve } = require("./support/browser.js");
const { randomFont, outlineFont } = require("./support/fonts.js");

const pageDir = path.resolve(process.env.TARVEN_WEB || path.join(__dirname, "../../build-web/web"));
const examples = path.resolve(__dirname, "../../examples");
const example = (name) => ({ name, bytes: fs.readFileSync(path.join(examples, name)) });
const exampleFonts = fs.readdirSync(examples).filter((n) => n.endsWith(".tfn")).sort().map(example);
const futural = example("futural.tfn");

let browser;
let server;
test.before(async () => {
  [browser, server] = await Promise.all([launch(), serve(pageDir)]);
});
test.after(async () => {
  await Promise.all([browser && browser.close(), server && server.close()]);
});

// A page of its own, its errors gathered: a test fails on any.
async function newPage(options = {}, url = server.url) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (error) => page.errors.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") page.errors.push(message.text());
  });
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.state === "ready");
  return page;
}

async function closePage(page) {
  assert.deepEqual(page.errors, []);
  await page.context().close();
}

// Chooses the file and waits until opening it is over.
async function choose(page, { name, bytes }) {
  const before = await page.evaluate(() => Number(document.body.dataset.opened || 0));
  await page.setInputFiles("#file", { name, mimeType: "application/octet-stream", buffer: Buffer.from(bytes) });
  await page.waitForFunction((n) => Number(document.body.dataset.opened || 0) > n, before);
}

// Drops the file on the page, as a file manager does.
async function drop(page, { name, bytes }) {
  const before = await page.evaluate(() => Number(document.body.dataset.opened || 0));
  await page.evaluate(({ name, data }) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
    const target = document.getElementById("drop");
    for (const type of ["dragenter", "dragover", "drop"]) {
      target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, { name, data: Buffer.from(bytes).toString("base64") });
  await page.waitForFunction((n) => Number(document.body.dataset.opened || 0) > n, before);
}

async function download(page, selector, press) {
  const [got] = await Promise.all([page.waitForEvent("download"), press ? press() : page.click(selector)]);
  return { name: got.suggestedFilename(), bytes: fs.readFileSync(await got.path()) };
}

const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
const shownFields = async (page) => JSON.parse(await text(page, "#fields-json"));

function pngSize(bytes) {
  assert.ok(bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])), "a PNG");
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

async function setSheetRange(page, first, last, codepage) {
  await page.fill("#first", String(first));
  await page.fill("#last", String(last));
  await page.selectOption("#codepage", codepage);
  await page.dispatchEvent("#first", "change");
}

test("each font as the programs see it: fields, packed, unpacked, the sheet", async () => {
  const page = await newPage();
  const fonts = [...exampleFonts,
    ...["LINEAR_OUTLINE", "CUBIC_OUTLINE", "CUBIC_OUTLINE_NEW"].map((type, t) =>
      ({ name: `random-${t}.tfn`, bytes: Buffer.from(randomFont(type, 77 + t, 90)) }))];
  for (const font of fonts) {
    await drop(page, font);
    assert.equal(await text(page, "#message"), "", font.name);
    assert.deepEqual(await shownFields(page), native.info(font.name, font.bytes), font.name);

    const packed = await download(page, "#pack");
    assert.equal(packed.name, font.name.replace(/\.tfn$/, ".tpk"));
    assert.ok(packed.bytes.equals(native.pack(font.name, font.bytes)), `${font.name}: packed as tarven packs`);

    const packedFont = { name: packed.name, bytes: packed.bytes };
    await choose(page, packedFont);
    assert.deepEqual(await shownFields(page), native.info(packed.name, packed.bytes), packed.name);
    const unpacked = await download(page, "#unpack");
    assert.equal(unpacked.name, font.name);
    assert.ok(unpacked.bytes.equals(font.bytes), `${font.name}: unpacked into the original`);

    // The code page stays as the font before left it.
    await page.selectOption("#codepage", "latin1");
    await choose(page, font);
    if (font.name.startsWith("random-2") || font.name === "shapes-new.tfn") {
      const refusal = native.failure((n) => ["render", n, "x.svg"], font.name, font.bytes);
      assert.equal(`${font.name}: ${await text(page, "#sheet-note")}`, refusal);
      assert.equal(await page.isDisabled("#sheet-svg"), true);
      continue;
    }
    const sheet = await download(page, "#sheet-svg");
    assert.equal(sheet.bytes.toString(), native.render(font.name, font.bytes), `${font.name}: the sheet`);
    const first = Math.min(font.bytes.readInt16LE(6), font.bytes.readInt16LE(4) + 2);
    const last = Math.min(font.bytes.readInt16LE(6), first + 20);
    await setSheetRange(page, first, last, "cp437");
    const part = await download(page, "#sheet-svg");
    assert.equal(part.bytes.toString(), native.render(font.name, font.bytes,
      ["--first", String(first), "--last", String(last), "--codepage", "cp437"]), `${font.name}: part of the sheet`);
  }
  await closePage(page);
});

test("the line and the pictures as SVG and PNG", async () => {
  const page = await newPage();
  await choose(page, futural);
  await page.fill("#line", "Hello, World");
  await page.fill("#spacing", "3");
  const line = await download(page, "#line-svg");
  assert.equal(line.name, "futural-line.svg");
  assert.equal(line.bytes.toString(),
    native.render(futural.name, futural.bytes, ["--text", "Hello, World", "--spacing", "3"]));
  const size = /width="([0-9.]+)" height="([0-9.]+)"/.exec(line.bytes.toString());
  // The slider sets the line's height on the screen and in the PNG.
  await page.fill("#size", "100");
  const shown = await page.$eval("#line-view svg", (svg) => svg.getBoundingClientRect().height);
  assert.equal(Math.round(shown), 100);
  const png = pngSize((await download(page, "#line-png")).bytes);
  assert.equal(png.height, 100);
  assert.equal(png.width, Math.round((Number(size[1]) * 100) / Number(size[2])));

  const sheetSvg = native.render(futural.name, futural.bytes);
  const sheetSize = /width="([0-9.]+)" height="([0-9.]+)"/.exec(sheetSvg);
  const sheetPng = await download(page, "#sheet-png");
  assert.equal(sheetPng.name, "futural.png");
  assert.deepEqual(pngSize(sheetPng.bytes), { width: Math.round(Number(sheetSize[1])), height: Math.round(Number(sheetSize[2])) });
  await closePage(page);
});

test("damaged fonts show tarven-kit's message, and the page goes on working", async () => {
  const page = await newPage();
  const damaged = [
    ["short.tfn", futural.bytes.subarray(0, 20)],
    ["magic.tfn", Buffer.concat([Buffer.from([1, 2, 3, 4]), futural.bytes.subarray(4)])],
    ["grid.tfn", Buffer.concat([futural.bytes.subarray(0, 8), Buffer.from([0, 0]), futural.bytes.subarray(10)])],
    ["empty.tfn", Buffer.alloc(0)],
  ];
  for (const [name, bytes] of damaged) {
    await choose(page, { name, bytes });
    assert.equal(await text(page, "#message"), native.failure((n) => ["info", n], name, bytes));
    assert.equal(await page.isVisible("#sheet-section"), false);
    await choose(page, futural);
    assert.equal(await page.isVisible("#message"), false);
    assert.equal((await shownFields(page)).glyphs, 95);
  }
  // Glyphs that do not decode: the sheet says which, as unpack does.
  const cubic = example("shapes-cubic.tfn");
  const packed = Buffer.from(native.pack(cubic.name, cubic.bytes));
  for (let at = packed.readUInt32LE(12); at < packed.length; ++at) packed[at] ^= 0xff;
  await choose(page, { name: "bad.tpk", bytes: packed });
  const refusal = native.failure((n) => ["unpack", n, "out.tfn"], "bad.tpk", packed);
  assert.equal(await text(page, "#message"), refusal);
  await choose(page, futural);
  assert.equal(await page.isVisible("#message"), false);
  assert.ok((await page.$$("#sheet g.cell")).length > 0);
  await closePage(page);
});

test("a font of 32,766 glyphs opens at once and is drawn as it scrolls", async () => {
  // Every glyph a short stroke across its code's own place.
  const glyphs = Array.from({ length: 32766 }, (_, k) => Uint8Array.from([2, 0, k % 61, 0, 60, (k * 7) % 61, 0, 0]));
  const big = { name: "big.tfn", bytes: outlineFont({ type: "LINEAR_OUTLINE", firstCode: 0, width: 61, height: 61, glyphs }) };
  const page = await newPage();
  await choose(page, big);
  const drawn = await page.$$eval("#sheet g.cell", (cells) => cells.map((c) => Number(c.dataset.code)));
  assert.ok(drawn.length > 0 && drawn.length < 1000, `${drawn.length} cells drawn`);
  assert.equal(drawn[0], 0);
  await page.$eval("#sheet-view", (view) => { view.scrollTop = view.scrollHeight; });
  await page.waitForSelector('#sheet g.cell[data-code="32765"]');
  const after = await page.$$eval("#sheet g.cell", (cells) => cells.length);
  assert.ok(after < 2000, `${after} cells kept`);
  // The cell is drawn as render draws it.
  const cell = await page.$eval('#sheet g.cell[data-code="32765"]', (c) => c.outerHTML);
  const rendered = native.render(big.name, big.bytes, ["--first", "32750", "--last", "32765"]);
  const path = /<g class="cell" data-code="32765">.*?<path d="([^"]*)"/.exec(rendered)[1];
  assert.ok(cell.includes(`d="${path}"`), cell);
  await closePage(page);
});

test("from file://, on a phone's screen with no sideways scrolling", async () => {
  const page = await newPage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true },
    pathToFileURL(path.join(pageDir, "index.html")).href);
  const wide = () => page.evaluate(() => [document.documentElement.scrollWidth, document.body.scrollWidth, window.innerWidth]);
  const noSideways = async (when) => {
    const [root, body, inner] = await wide();
    assert.ok(root <= inner && body <= inner, `${when}: ${root}, ${body} wide in ${inner}`);
  };
  await noSideways("empty");
  for (const font of [futural, example("timesr.tfn"), example("shapes-new.tfn")]) {
    await choose(page, font);
    await page.fill("#line", "The quick brown fox jumps over the lazy dog, twice over.");
    await page.fill("#size", "240");
    await page.$eval("details", (d) => { d.open = true; });
    await noSideways(font.name);
  }
  await choose(page, futural);
  const sheetWidth = await page.$eval("#sheet", (s) => s.getBoundingClientRect().right);
  assert.ok(sheetWidth <= 390);
  const packed = await download(page, "#pack");
  assert.ok(packed.bytes.equals(native.pack(futural.name, futural.bytes)));
  await closePage(page);
});

test("with the keyboard alone: choose a file, type a line, download it", async () => {
  const page = await newPage();
  // Tabs forward until `selector` has the focus; a test fails where it cannot.
  const tabTo = async (selector) => {
    for (let i = 0; i < 40; ++i) {
      if (await page.evaluate((s) => document.activeElement === document.querySelector(s), selector)) return;
      await page.keyboard.press("Tab");
    }
    assert.fail(`${selector} is not reached with Tab`);
  };
  // Listening first turns the browser's catching of file choosers on, well
  // before the key that opens one.
  const chosen = new Promise((resolve) => page.once("filechooser", resolve));
  await tabTo("#file");
  await page.keyboard.press("Space");
  const chooser = await chosen;
  const before = await page.evaluate(() => Number(document.body.dataset.opened || 0));
  await chooser.setFiles({ name: futural.name, mimeType: "application/octet-stream", buffer: futural.bytes });
  await page.waitForFunction((n) => Number(document.body.dataset.opened || 0) > n, before);
  await tabTo("#line");
  await page.keyboard.type("Hello");
  await tabTo("#line-svg");
  const line = await download(page, null, () => page.keyboard.press("Enter"));
  assert.equal(line.bytes.toString(), native.render(futural.name, futural.bytes, ["--text", "Hello"]));
  await tabTo("#sheet-view");
  await page.keyboard.press("End");
  await page.waitForSelector('#sheet g.cell[data-code="126"]');
  await closePage(page);
});

test("on a phone's screen a tapped glyph's code is shown in readable type", async () => {
  const page = await newPage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  await choose(page, futural);
  // The sheet's own labels, scaled with it to the screen, are too small.
  const drawn = await page.$eval('#sheet g.cell[data-code="65"] text', (t) => t.getBoundingClientRect().height);
  assert.ok(drawn < 11, `the sheet's label is ${drawn} pixels high`);
  await page.tap('#sheet g.cell[data-code="65"]');
  assert.equal(await text(page, "#cell-code"), "Code 65 (0x41): A");
  const label = await page.$eval("#cell-code", (e) => {
    const box = e.getBoundingClientRect();
    return { size: parseFloat(getComputedStyle(e).fontSize), right: box.right, top: box.top, bottom: box.bottom };
  });
  assert.ok(label.size >= 11, `the code is shown at ${label.size} pixels`);
  assert.ok(label.right <= 390, `the code reaches ${label.right}`);
  // Shown near the sheet, in the same screen.
  const sheetTop = await page.$eval("#sheet-view", (e) => e.getBoundingClientRect().top);
  assert.ok(label.bottom <= sheetTop + 1 && sheetTop - label.top < 844, `code at ${label.top}, sheet at ${sheetTop}`);
  await page.tap('#sheet g.cell[data-code="32"]');
  assert.equal(await text(page, "#cell-code"), "Code 32 (0x20)");
  await page.selectOption("#codepage", "cp437");
  await page.tap('#sheet g.cell[data-code="100"]');
  assert.equal(await text(page, "#cell-code"), "Code 100 (0x64): d");
  await closePage(page);
});

test("a line too large to draw says so, and the page goes on working", async () => {
  const page = await newPage();
  await choose(page, futural);
  await page.fill("#line", "W".repeat(400000));
  assert.match(await text(page, "#line-view"), /^a text of 400000 characters would be more than the 64 MB/);
  assert.equal(await page.$("#line-view svg"), null);
  await page.fill("#line", "Hello");
  const line = await download(page, "#line-svg");
  assert.equal(line.bytes.toString(), native.render(futural.name, futural.bytes, ["--text", "Hello"]));
  await choose(page, example("timesr.tfn"));
  assert.equal(await text(page, "#message"), "");
  await closePage(page);
});

test("packing a large font shows its progress, the page answering, and is cancelled", async () => {
  // 32,766 glyphs of a long stroke each, about 100 MB: long enough to
  // watch, too large to hand over as a buffer.
  const points = 1500;
  const glyphs = Array.from({ length: 32766 }, (_, k) => {
    const glyph = new Uint8Array(4 + 2 * points);
    glyph[0] = points & 0xff;
    glyph[1] = points >> 8;
    for (let i = 0; i < points; ++i) {
      glyph[2 + 2 * i] = (k + 3 * i) % 61;
      glyph[3 + 2 * i] = (7 * k + i * i) % 61;
    }
    return glyph;
  });
  const file = path.join(native.folder(), "large.tfn");
  fs.writeFileSync(file, outlineFont({ type: "LINEAR_OUTLINE", firstCode: -16383, width: 61, height: 61, glyphs }));
  const page = await newPage();
  const downloads = [];
  page.on("download", (got) => downloads.push(got.suggestedFilename()));
  const before = await page.evaluate(() => Number(document.body.dataset.opened || 0));
  await page.setInputFiles("#file", file);
  await page.waitForFunction((n) => Number(document.body.dataset.opened || 0) > n, before);
  fs.rmSync(file);

  await page.click("#pack");
  // Seen rising by the page's own thread, which would see only the end if
  // the packing held it.
  const progress = () => page.$eval("#progress", (bar) => ({ value: bar.value, max: bar.max, shown: !bar.hidden }));
  await page.waitForFunction(() => document.getElementById("progress").value > 0);
  const first = await progress();
  assert.equal(first.max, 2 * 32766);
  assert.ok(first.shown && first.value < first.max, JSON.stringify(first));
  await page.waitForFunction((v) => document.getElementById("progress").value > v, first.value);
  const later = await progress();
  assert.ok(later.value > first.value && later.value < later.max, JSON.stringify(later));
  assert.match(await text(page, "#status"), /^packing large\.tfn: \d+%$/);
  assert.equal(await page.isDisabled("#pack"), true);
  await page.click("#cancel");
  assert.equal(await text(page, "#status"), "large.tfn: packing cancelled");
  assert.equal(await page.isVisible("#progress"), false);
  assert.equal(await page.isVisible("#cancel"), false);
  assert.equal(await page.isDisabled("#pack"), false);

  // The page goes on working: another font packs, in a new worker.
  await choose(page, futural);
  const packed = await download(page, "#pack");
  assert.ok(packed.bytes.equals(native.pack(futural.name, futural.bytes)));
  assert.deepEqual(downloads, ["futural.tpk"]);
  assert.equal(await text(page, "#message"), "");
  // What the worker refuses is said as tarven says it: a point off the grid.
  const off = { name: "off.tfn", bytes: Buffer.from(outlineFont({ type: "CUBIC_OUTLINE", firstCode: 0, width: 4,
    height: 4, glyphs: [Uint8Array.from([0, 9, 0, 9, 0, 0xff])] })) };
  await choose(page, off);
  await page.click("#pack");
  await page.waitForFunction(() => document.getElementById("message").textContent !== "");
  assert.equal(await text(page, "#message"), native.failure((n) => ["pack", n], off.name, off.bytes));
  assert.equal(await page.isDisabled("#pack"), false);
  assert.deepEqual(downloads, ["futural.tpk"]);
  await closePage(page);
});
