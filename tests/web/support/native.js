// The native programs of a build (TARVEN_NATIVE, scripts/web --test sets
// it), run on files in a folder of their own, so that the names they print
// are the bare file names the page and the package are given.
"use strict";

const { execFileSync, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const root = process.env.TARVEN_NATIVE || path.resolve(__dirname, "../../../build");
const TARVEN = path.join(root, "tarven");
const KIT = path.join(root, "kit", "tarven-kit");

// Folders made here, removed when the process ends.
const made = [];
process.on("exit", () => {
  for (const dir of made) fs.rmSync(dir, { recursive: true, force: true });
});

function folder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tarven-web-"));
  made.push(dir);
  return dir;
}

// `name` written with `bytes` into a fresh folder; returns the folder.
function place(name, bytes) {
  const dir = folder();
  fs.writeFileSync(path.join(dir, name), bytes);
  return dir;
}

// tarven-kit ARGS in `dir`: { status, stdout, stderr }.
function kit(dir, args) {
  const run = spawnSync(KIT, args, { cwd: dir, encoding: "utf8" });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}

function info(name, bytes) {
  const dir = place(name, bytes);
  const run = kit(dir, ["info", "--json", name]);
  if (run.status !== 0) throw new Error(run.stderr);
  return JSON.parse(run.stdout);
}

// The line tarven-kit prints on standard error, without "tarven-kit: ".
function failure(args, name, bytes) {
  const dir = place(name, bytes);
  const run = kit(dir, args(name));
  if (run.status === 0) throw new Error("tarven-kit took " + name);
  return run.stderr.trim().split("\n").pop().replace(/^tarven-kit: /, "");
}

// What tarven-kit unpack writes of the packed font, and its warnings, each
// one as --verbose lists them, without "tarven-kit: warning: NAME: ".
function unpack(name, bytes) {
  const dir = place(name, bytes);
  const run = kit(dir, ["unpack", name, "out.tfn", "--verbose"]);
  if (run.status !== 0) throw new Error(run.stderr);
  const prefix = "tarven-kit: warning: " + name + ": ";
  const warnings = run.stderr.split("\n").filter((line) => line !== "").map((line) => {
    if (!line.startsWith(prefix)) throw new Error("not a warning: " + line);
    return line.slice(prefix.length);
  });
  return { bytes: fs.readFileSync(path.join(dir, "out.tfn")), warnings };
}

// What tarven writes of the outline font.
function pack(name, bytes) {
  const dir = place(name, bytes);
  execFileSync(TARVEN, [name, "packed.tpk"], { cwd: dir, input: "", stdio: ["pipe", "ignore", "pipe"] });
  return fs.readFileSync(path.join(dir, "packed.tpk"));
}

// tarven-kit render NAME sheet.svg ARGS...
function render(name, bytes, args = []) {
  const dir = place(name, bytes);
  const run = kit(dir, ["render", name, "picture.svg", ...args]);
  if (run.status !== 0) throw new Error(run.stderr);
  return fs.readFileSync(path.join(dir, "picture.svg"), "utf8");
}

module.exports = { TARVEN, KIT, folder, place, kit, info, failure, unpack, pack, render };
