// node bench/web_bench.js PACKAGE FONT ROUNDS: bench/web_bench.cpp's calls
// through the package (tarven.js over the WebAssembly), timed alike, with
// the same JSON line.
"use strict";

const fs = require("node:fs");
const path = require("node:path");

const [packageDir, fontFile, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText);
if (!packageDir || !fontFile || !(rounds >= 1)) {
  console.error("usage: node bench/web_bench.js PACKAGE FONT ROUNDS");
  process.exit(2);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const n = sorted.length;
  return n % 2 === 1 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
};
const now = () => Number(process.hrtime.bigint()) / 1e9;

require(path.resolve(packageDir)).load().then((tarven) => {
  const file = fs.readFileSync(fontFile);
  const times = { open: [], fields: [], work: [] };
  let packed = false;
  let outSize = 0;
  for (let round = 0; round < rounds; ++round) {
    let start = now();
    const font = tarven.open(file);
    times.open.push(now() - start);
    packed = font.packed;
    start = now();
    font.fields("font");
    times.fields.push(now() - start);
    start = now();
    outSize = packed ? font.unpack().bytes.length : font.pack().length;
    times.work.push(now() - start);
    font.close();
  }
  const line = { bytes: file.length, open: median(times.open), fields: median(times.fields) };
  line[packed ? "unpack" : "pack"] = median(times.work);
  line.out = outSize;
  console.log(JSON.stringify(line));
});
