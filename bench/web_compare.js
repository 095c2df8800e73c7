// bench/web_compare's measuring: node bench/web_compare.js WEB_BENCH WEB FONT...
"use strict";

const { execFileSync } = require("node:child_process");
const path = require("node:path");

const [nativeBench, web, ...fonts] = process.argv.slice(2);
const core = process.env.CORE || "15";
const runs = Number(process.env.RUNS || 5);
const pinned = (command, args) =>
  JSON.parse(execFileSync("taskset", ["-c", core, command, ...args], { encoding: "utf8" }));
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const n = sorted.length;
  return n % 2 === 1 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
};
const seconds = (value) => value.toFixed(3);

async function library() {
  console.log(`One core (${core}), median of ${runs} rounds, seconds; x = WebAssembly / native`);
  console.log("font".padEnd(22) + ["open", "fields", "pack/unpack"].map((h) => h.padStart(24)).join(""));
  for (const font of fonts) {
    const native = [];
    const wasm = [];
    for (let round = 0; round < runs; ++round) {
      native.push(pinned(nativeBench, [font, "1"]));
      wasm.push(pinned(process.execPath, [path.join(__dirname, "web_bench.js"), path.join(web, "js"), font, "1"]));
    }
    const work = "pack" in native[0] ? "pack" : "unpack";
    const cells = ["open", "fields", work].map((key) => {
      const n = median(native.map((r) => r[key]));
      const w = median(wasm.map((r) => r[key]));
      return `${seconds(w)} / ${seconds(n)} = ${(w / n).toFixed(2)}x`.padStart(24);
    });
    console.log(path.basename(font).padEnd(22) + cells.join(""));
  }
}

async function page() {
  const { launch, serve } = require(path.resolve(__dirname, "../tests/web/support/browser.js"));
  const [browser, server] = await Promise.all([launch(), serve(path.resolve(web, "web"))]);
  console.log(`\nThe page in headless Chromium, median of ${runs} loads, seconds from the file's choice`);
  console.log("font".padEnd(22) + "first screen".padStart(14) + "every field".padStart(14) + "glyphs drawn".padStart(14));
  try {
    for (const font of fonts) {
      const shown = [];
      const described = [];
      let cells = 0;
      for (let round = 0; round < runs; ++round) {
        const context = await browser.newContext({ viewport: { width: 1100, height: 1000 } });
        const tab = await context.newPage();
        await tab.goto(server.url);
        await tab.waitForFunction(() => document.body.dataset.state === "ready");
        await tab.setInputFiles("#file", font);
        await tab.waitForFunction(() => document.body.dataset.state === "described", null, { timeout: 120000 });
        const marks = await tab.evaluate(() => {
          const at = (name) => performance.getEntriesByName(name)[0].startTime;
          return { shown: at("tarven-first-screen") - at("tarven-chosen"), described: at("tarven-described") - at("tarven-chosen") };
        });
        cells = await tab.$$eval("#sheet g.cell", (all) => all.length);
        shown.push(marks.shown / 1000);
        described.push(marks.described / 1000);
        await context.close();
      }
      console.log(path.basename(font).padEnd(22) + seconds(median(shown)).padStart(14) +
        seconds(median(described)).padStart(14) + String(cells).padStart(14));
    }
  } finally {
    await browser.close();
    await server.close();
  }
}

library().then(page).catch((error) => {
  console.error(error);
  process.exit(1);
});
