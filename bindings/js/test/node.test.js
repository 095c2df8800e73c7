// The package as an application in Node uses it: loaded by require and by
// import { ... }, it leaves the process's own error handling alone, and the
// READMEs' snippets run as written.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { spawnSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const packageDir = path.resolve(process.env.TARVEN_JS || path.join(__dirname, "../../../build-web/js"));
const root = path.resolve(__dirname, "../../..");
const futural = path.join(root, "examples", "futural.tfn");

// A folder where `tarven` is an installed package, with futural.tfn.
function application() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tarven-app-"));
  fs.mkdirSync(path.join(dir, "node_modules"));
  fs.symlinkSync(packageDir, path.join(dir, "node_modules", "tarven"), "dir");
  fs.copyFileSync(futural, path.join(dir, "futural.tfn"));
  return dir;
}

function run(dir, name, source) {
  fs.writeFileSync(path.join(dir, name), source);
  return spawnSync(process.execPath, [name], { cwd: dir, encoding: "utf8", timeout: 60000 });
}

// What the script checks once the library is loaded, before its own fault.
const USE = `
  const font = tarven.open(fs.readFileSync("futural.tfn"));
  if (font.glyphPath(65) === "") throw new Error("no drawing");
  font.close();
  for (const event of ["uncaughtException", "unhandledRejection"]) {
    if (process.listenerCount(event) !== 0) throw new Error("the package listens to " + event);
  }
  console.log("used");
`;

const LOADERS = {
  "require": (fault) => `const fs = require("node:fs");
const { load, TarvenError } = require("tarven");
load().then((tarven) => {
  if (tarven.TarvenError !== TarvenError) throw new Error("two TarvenErrors");
  ${USE}
  ${fault}
});
`,
  "import { ... }": (fault) => `import fs from "node:fs";
import { load, TarvenError } from "tarven";
const tarven = await load();
if (tarven.TarvenError !== TarvenError) throw new Error("two TarvenErrors");
${USE}
${fault}
`,
};

const FAULTS = {
  "an uncaught exception": `setTimeout(() => { throw new Error("the application's own fault"); }, 0);`,
  "an unhandled rejection": `Promise.reject(new Error("the application's own fault"));`,
};

for (const [loader, script] of Object.entries(LOADERS)) {
  for (const [fault, code] of Object.entries(FAULTS)) {
    test(`loaded by ${loader}, then ${fault}: exit 1 with the application's own message`, () => {
      const dir = application();
      try {
        const name = loader === "require" ? "app.cjs" : "app.mjs";
        const result = run(dir, name, script(code));
        assert.equal(result.stdout, "used\n", result.stderr);
        assert.equal(result.status, 1, result.stderr);
        assert.match(result.stderr, /Error: the application's own fault/);
        // Node's own report of the error, not the module's code.
        assert.ok(result.stderr.length < 4000, `${result.stderr.length} bytes on stderr`);
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });
  }
}

test("exit statuses the application sets stay its own", () => {
  const dir = application();
  try {
    const result = run(dir, "exit.cjs", `require("tarven").load().then(() => { process.exitCode = 3; });`);
    assert.equal(result.status, 3, result.stderr);
    assert.equal(result.stderr, "");
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// The JavaScript of a README: the js block, or the indented one that
// requires `module`. Lines `expression; // literal` become checks of the
// literal.
function snippet(readme, module) {
  const text = fs.readFileSync(readme, "utf8");
  const fenced = /```js\n([\s\S]*?)```/.exec(text);
  let code;
  if (module === "tarven") {
    code = fenced[1];
  } else {
    const block = text.split(/\n\n/).find((part) => part.includes(`require("${module}")`));
    code = block.split("\n").map((line) => line.replace(/^ {4}/, "")).join("\n") + "\n";
  }
  let checks = 0;
  const checked = code.split("\n").map((line) => {
    const claim = /^(\s*)((?!const |let )[^/]*?);\s*\/\/\s*("(?:[^"\\]|\\.)*"|true|false|-?\d+)(?=$|,)/.exec(line);
    if (!claim) return line;
    ++checks;
    return `${claim[1]}require("node:assert/strict").deepEqual(${claim[2]}, ${claim[3]}); ++globalThis.checked;`;
  }).join("\n");
  return { checks, code: `globalThis.checked = 0;\nprocess.on("exit", () => console.log("checked " + globalThis.checked));\n${checked}` };
}

test("the Node snippets of the package's README and the building guide run as written in a CommonJS script", () => {
  const dir = application();
  try {
    fs.mkdirSync(path.join(dir, "build-web"));
    fs.symlinkSync(packageDir, path.join(dir, "build-web", "js"), "dir");
    fs.mkdirSync(path.join(dir, "examples"));
    fs.copyFileSync(futural, path.join(dir, "examples", "futural.tfn"));
    for (const [readme, module] of [["bindings/js/README.md", "tarven"], ["docs/building.md", "./build-web/js"]]) {
      const { checks, code } = snippet(path.join(root, readme), module);
      assert.ok(checks > 0, `${readme}: a claim to check`);
      const result = run(dir, "snippet.js", code);
      assert.equal(result.status, 0, `${readme}: ${result.stderr}`);
      assert.equal(result.stdout, `checked ${checks}\n`, readme);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
