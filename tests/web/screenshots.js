// The README's pictures of the page: examples/futural.tfn open and a line
// typed, on a desktop's screen and on a phone's.
//   node tests/web/screenshots.js DOCS   (scripts/web --screenshots)
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { launch, serve } = require("./support/browser.js");

const pageDir = path.resolve(process.env.TARVEN_WEB || path.join(__dirname, "../../build-web/web"));
const docs = path.resolve(process.argv[2] || path.join(__dirname, "../../docs"));
const font = path.resolve(__dirname, "../../examples/futural.tfn");

async function take(browser, url, viewport, file) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.state === "ready");
  await page.setInputFiles("#file", font);
  await page.waitForFunction(() => document.body.dataset.state === "described");
  await page.fill("#line", "Hello, World!");
  await page.fill("#spacing", "3");
  await page.fill("#size", viewport.width < 600 ? "48" : "72");
  await page.evaluate(() => document.activeElement.blur());
  // On the phone the line and the first glyphs, on the desktop all of it.
  await page.$eval(viewport.width < 600 ? "#line-section" : "header", (e) => e.scrollIntoView());
  await page.screenshot({ path: path.join(docs, file) });
  await context.close();
}

(async () => {
  const [browser, server] = await Promise.all([launch(), serve(pageDir)]);
  try {
    fs.mkdirSync(docs, { recursive: true });
    await take(browser, server.url, { width: 1100, height: 1000 }, "web-page.png");
    await take(browser, server.url, { width: 390, height: 844 }, "web-phone.png");
  } finally {
    await browser.close();
    await server.close();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
