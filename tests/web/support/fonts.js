// Seeded random outline fonts of the three types, made here from the file
// layout alone: a header, the pointer table, the glyphs back to back.
"use strict";

const MAGIC = { LINEAR_OUTLINE: 0xffffffff, CUBIC_OUTLINE: 0xfdffffff, CUBIC_OUTLINE_NEW: 0x0001fdfd };
const MOVE_TO = 0x00;
const LINE_TO = 0x01;
const CURVE_TO = 0x03;
const END_GLYPH = 0xff;

// mulberry32: the same numbers for the same seed everywhere.
function random(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.below = (n) => Math.floor(next() * n);
  return next;
}

function outlineFont({ type, firstCode, width, height, glyphs }) {
  const entries = glyphs.length + 1;
  const tableEnd = 12 + 4 * entries;
  const size = tableEnd + glyphs.reduce((sum, g) => sum + g.length, 0);
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, MAGIC[type], true);
  view.setInt16(4, firstCode, true);
  view.setInt16(6, firstCode + glyphs.length - 1, true);
  view.setInt16(8, width, true);
  view.setInt16(10, height, true);
  let at = tableEnd;
  glyphs.forEach((glyph, k) => {
    view.setUint32(12 + 4 * k, at, true);
    bytes.set(glyph, at);
    at += glyph.length;
  });
  view.setUint32(12 + 4 * glyphs.length, at, true);
  return bytes;
}

function linearGlyph(r, width, height) {
  const out = [];
  const polylines = r.below(4);
  for (let p = 0; p < polylines; ++p) {
    const count = 1 + r.below(6);
    out.push(count & 0xff, count >> 8);
    for (let i = 0; i < count; ++i) out.push(r.below(width), r.below(height));
  }
  out.push(0, 0);
  return Uint8Array.from(out);
}

function cubicGlyph(r, width, height) {
  const out = [];
  const point = () => {
    const x = r.below(width);
    const y = r.below(height);
    out.push(x & 0xff, x >> 8, y & 0xff, y >> 8);
  };
  const contours = r.below(3);
  for (let c = 0; c < contours; ++c) {
    out.push(MOVE_TO);
    point();
    const steps = 1 + r.below(5);
    for (let s = 0; s < steps; ++s) {
      if (r() < 0.5) {
        out.push(LINE_TO);
        point();
      } else {
        out.push(CURVE_TO);
        point();
        point();
        point();
      }
    }
  }
  out.push(END_GLYPH);
  return Uint8Array.from(out);
}

function newGlyph(r) {
  return Uint8Array.from({ length: r.below(40) }, () => r.below(256));
}

// A font of `type` with `count` glyphs from `seed`: grid, first code and
// glyphs all drawn from it.
function randomFont(type, seed, count) {
  const r = random(seed);
  const width = 2 + r.below(255);
  const height = 2 + r.below(255);
  const firstCode = r.below(200);
  const make = { LINEAR_OUTLINE: linearGlyph, CUBIC_OUTLINE: cubicGlyph, CUBIC_OUTLINE_NEW: newGlyph }[type];
  const glyphs = Array.from({ length: count }, () => make(r, width, height));
  return outlineFont({ type, firstCode, width, height, glyphs });
}

module.exports = { outlineFont, randomFont, random, MAGIC };
