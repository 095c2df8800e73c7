// The package's TypeScript declarations, checked by tsc --strict on a use of
// every call, and on misuses that they must refuse.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { spawnSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const packageDir = path.resolve(process.env.TARVEN_JS || path.join(__dirname, "../../build-web/js"));

const USE = `
import { load, Builder, Font, Pen, Fields, TarvenError, Verified } from "tarven";

async function use(bytes: Uint8Array): Promise<number> {
  const tarven = await load();
  const font: Font = tarven.open(bytes);
  tarven.open(new ArrayBuffer(12)).close();
  const fields: Fields = font.fields("a.tfn");
  const size: number | undefined = fields.packed_size;
  const pen: Pen = { moveTo(x, y) {}, lineTo(x, y) {}, curveTo(a, b, c, d, e, f) {}, closePath() {} };
  font.drawGlyph(65, pen);
  const warnings: number = tarven.unpack(font.pack(), { progress: (done, total) => done > total }).warnings;
  font.pack({ progress: null });
  tarven.verify(bytes, bytes, { progress: () => {} });
  const version: string = tarven.version;
  const d: string = font.glyphPath(65);
  const sheet = font.sheet({ first: 32, last: 40, codepage: "cp437", title: "a.tfn" });
  const layout = font.sheetLayout({});
  const cells = font.sheetCells({}, layout.first, layout.first + layout.columns - 1);
  const line = font.text("Hello", { spacing: 2 });
  const packed: Uint8Array = font.pack();
  const back = tarven.unpack(packed).bytes;
  const outcome: Verified = tarven.verify(bytes, packed);
  if (!outcome.ok) console.log(outcome.kind, outcome.message);
  try {
    tarven.open(new Uint8Array(3));
  } catch (error) {
    if (error instanceof tarven.TarvenError && (error.kind === "NO_MEMORY" || error.kind === "TOO_LARGE")) console.log(error.kind);
  }
  const builder: Builder = tarven.builder({ type: "LINEAR_OUTLINE", firstCode: 65, lastCode: 90, width: 32, height: 32 });
  builder.glyph(65, (p) => { p.moveTo(1, 1); p.lineTo(2, 2); p.endPath(); }).glyphBytes(66, new Uint8Array(0));
  builder.glyph(67, (p) => font.drawGlyph(65, p));
  const built: Uint8Array = builder.toBytes();
  builder.close();
  let total = built.length;
  for (const [code, glyph] of font) total += code + glyph.length;
  for (const code of font.codes()) total += code;
  font.close();
  // @ts-expect-error: progress is a function
  font.unpack({ progress: 3 });
  // @ts-expect-error: a builder's font type is one of the three
  tarven.builder({ type: "BITMAP", firstCode: 0, lastCode: 1, width: 1, height: 1 });
  // @ts-expect-error: a code is a number
  font.glyphPath("A");
  // @ts-expect-error: no such code page
  font.sheet({ codepage: "koi8" });
  // @ts-expect-error: a pen draws lines
  font.drawGlyph(65, { moveTo() {} });
  return total + (size ?? 0) + warnings + version.length + d.length + sheet.svg.length + cells.svg.length + line.width + back.length;
}
export { use, TarvenError };
`;

test("the declarations type a use of every call and refuse misuses", () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tarven-types-"));
  try {
    fs.writeFileSync(path.join(dir, "use.ts"), USE);
    fs.writeFileSync(path.join(dir, "tsconfig.json"), JSON.stringify({
      compilerOptions: {
        strict: true, noEmit: true, target: "es2020", module: "commonjs", lib: ["es2020", "dom"],
        types: [], baseUrl: ".", paths: { tarven: [path.join(packageDir, "index.d.ts")] },
      },
      files: ["use.ts"],
    }));
    const tsc = require.resolve("typescript/bin/tsc");
    const run = spawnSync(process.execPath, [tsc, "-p", dir], { encoding: "utf8" });
    assert.equal(run.status, 0, run.stdout + run.stderr);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("the error kinds declared are the library's results, every one", () => {
  const header = fs.readFileSync(path.join(__dirname, "../../include/libtarven.h"), "utf8");
  const results = [...header.matchAll(/^\s*TARVEN_ERROR_([A-Z_]+) = \d+,/gm)].map((m) => m[1]);
  assert.ok(results.includes("STOPPED"), results.join(" "));
  const declared = /export type ErrorKind =([^;]*);/.exec(fs.readFileSync(path.join(packageDir, "index.d.ts"), "utf8"))[1];
  const kinds = [...declared.matchAll(/"([A-Z_]+)"/g)].map((m) => m[1]);
  assert.deepEqual(kinds.filter((kind) => kind !== "TOO_LARGE").sort(), results.sort());
});
