// tarven in JavaScript: the library compiled to WebAssembly (tarven_wasm.js)
// behind a small interface. In Node: require("tarven").load(), or import {
// load } from "tarven" (tarven.mjs); in a page, a classic script after
// tarven_wasm.js: tarven.load(), and tarven.workerScript() for a Web Worker.
// index.d.ts gives the types.
(function (root, factory) {
  if (typeof module === "object" && module.exports) {
    module.exports = factory(require("./tarven_wasm.js"));
  } else {
    root.tarven = factory(root.TarvenWasm);
    // The text of a classic script that gives a Web Worker made from it (a
    // Blob) the same global tarven: a page opened from file:// may start no
    // worker from a file, and a worker needs the library to work off the
    // page's thread. The module's function is emscripten's, which reads its
    // script's folder from _scriptDir (none: the WebAssembly is inside).
    root.tarven.workerScript = () => "var _scriptDir;\nvar TarvenWasm = " + root.TarvenWasm +
      ";\nvar tarven = (" + factory + ")(TarvenWasm);\n";
  }
})(typeof self !== "undefined" ? self : this, function (TarvenWasm) {
  "use strict";

  const CODEPAGES = { latin1: 0, cp437: 1 };
  // The character map's code pages: "none" maps codes to private use.
  const CHARACTER_MAPS = { latin1: 0, cp437: 1, none: 2 };

  class TarvenError extends Error {
    constructor(kind, message) {
      super(message);
      this.name = "TarvenError";
      this.kind = kind;
    }
  }

  const decoder = new TextDecoder();
  const encoder = new TextEncoder();

  function bytesOf(data) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    throw new TypeError("a font is an ArrayBuffer or a Uint8Array");
  }

  function codepageOf(name) {
    const number = CODEPAGES[name === undefined ? "latin1" : name];
    if (number === undefined) throw new TypeError('the code page is "latin1" or "cp437"');
    return number;
  }

  function characterMapOf(name) {
    const number = CHARACTER_MAPS[name === undefined ? "latin1" : name];
    if (number === undefined) throw new TypeError('the code page is "latin1", "cp437" or "none"');
    return number;
  }

  function integer(value, what) {
    if (!Number.isInteger(value)) throw new TypeError(what + " is a whole number");
    return value;
  }

  // A code as the library takes it: the codes a font may hold, never
  // wrapped into them.
  function codeOf(value, what) {
    integer(value, what);
    if (value < -32768 || value > 32767) {
      throw new RangeError(what + " " + value + " is outside -32768..32767, the codes a font may hold");
    }
    return value;
  }

  // The most a font may be here: the module's memory grows by less than
  // 2 GiB at a time.
  const BYTES_MAX = 0x7fffffff - (16 << 20);

  const noMemory = () => new TarvenError("NO_MEMORY", "out of memory");

  function make(wasm) {
    // Views are taken afresh at every use: memory growth replaces the buffer.
    const heap = () => wasm.HEAPU8;
    // An address from the module: past 2 GiB it comes as a negative number.
    const address = (value) => value >>> 0;

    // Copies bytes into the module's memory; the caller frees them.
    function copyIn(bytes, what = "the font") {
      if (bytes.length > BYTES_MAX) {
        throw new TarvenError("TOO_LARGE", what + " is " + bytes.length + " bytes, more than the " +
          BYTES_MAX + " that WebAssembly's memory takes in one piece");
      }
      const at = address(wasm._tw_alloc(bytes.length));
      if (at === 0) throw noMemory();
      heap().set(bytes, at);
      return at;
    }

    function withText(text, use) {
      const bytes = encoder.encode(text);
      if (bytes.length >= BYTES_MAX) throw new TarvenError("TOO_LARGE", "the text is too long to be taken");
      const at = address(wasm._tw_alloc(bytes.length + 1));
      if (at === 0) throw noMemory();
      heap().set(bytes, at);
      heap()[at + bytes.length] = 0;
      try {
        return use(at);
      } finally {
        wasm._tw_free(at);
      }
    }

    // A reply's value and bytes; its error thrown as a TarvenError.
    function take(answer) {
      const reply = address(answer);
      if (reply === 0) throw noMemory();
      const words = new Uint32Array(heap().buffer, reply, 4);
      const kind = words[0] | 0;
      const value = words[1];
      const size = words[2];
      const data = words[3];
      const bytes = heap().slice(data, data + size);
      wasm._tw_free_reply(reply);
      if (kind !== -1) {
        const text = decoder.decode(bytes);
        const split = text.indexOf("\0");
        throw new TarvenError(text.slice(0, split), text.slice(split + 1));
      }
      return { value, bytes };
    }

    const text = (reply) => decoder.decode(take(reply).bytes);
    // "part\0part...", the last part lines of warnings.
    function parts(reply) {
      const all = text(reply).split("\0");
      const last = all.pop();
      return { parts: all, warnings: last === "" ? [] : last.replace(/\n$/, "").split("\n") };
    }

    // The progress function of the call under way, which the module calls
    // (twProgress) at each step: 1 asks the call to stop. A call made from
    // inside a progress function has its own and gives the outer one back.
    let told = null;
    wasm.twProgress = (done, total) => (told === null ? 0 : told(done, total));

    // The options' progress function, checked: undefined where none is given.
    function progressOf(options) {
      if (options === undefined || options === null) return undefined;
      if (typeof options !== "object") throw new TypeError("the options are an object");
      const progress = options.progress;
      if (progress === undefined || progress === null) return undefined;
      if (typeof progress !== "function") throw new TypeError("progress is a function (done, total)");
      return progress;
    }

    // The reply of `call(told)`, `progress` told of every step: true from it
    // stops the work (STOPPED). What it throws stops the work too and is
    // thrown on once the library has let go of everything; it never goes
    // through the library's own frames.
    function withProgress(progress, call) {
      if (progress === undefined) return take(call(0));
      const outer = told;
      let thrown = null;
      told = (done, total) => {
        if (thrown !== null) return 1;
        try {
          return progress(done, total) === true ? 1 : 0;
        } catch (error) {
          thrown = { error };
          return 1;
        }
      };
      let reply;
      try {
        reply = call(1);
      } finally {
        told = outer;
      }
      if (thrown !== null) {
        wasm._tw_free_reply(address(reply));
        throw thrown.error;
      }
      return take(reply);
    }

    function replay(calls, pen) {
      for (let i = 0; i < calls.length; ) {
        switch (calls[i]) {
          case 0: pen.moveTo(calls[i + 1], calls[i + 2]); i += 3; break;
          case 1: pen.lineTo(calls[i + 1], calls[i + 2]); i += 3; break;
          case 2:
            pen.curveTo(calls[i + 1], calls[i + 2], calls[i + 3], calls[i + 4], calls[i + 5], calls[i + 6]);
            i += 7;
            break;
          case 3: if (pen.closePath) pen.closePath(); i += 1; break;
          default: if (pen.endPath) pen.endPath(); i += 1; break;
        }
      }
    }

    // A font that is never closed is closed once it is garbage: its memory
    // in the module is not lost. close() frees it at once.
    const unclosed = typeof FinalizationRegistry === "function"
      ? new FinalizationRegistry((handle) => wasm._tw_close(handle))
      : null;

    class Font {
      constructor(handle, header) {
        this._handle = handle;
        this._calls = 0;
        this._closing = false;
        if (unclosed) unclosed.register(this, handle, this);
        this.packed = header.kind === "packed";
        this.type = header.font_type;
        this.firstCode = header.first_code;
        this.lastCode = header.last_code;
        this.width = header.width;
        this.height = header.height;
        this.glyphCount = header.glyphs;
        this.fileSize = header.file_size;
        this.drawable = header.font_type !== "CUBIC_OUTLINE_NEW";
        this.strokes = header.strokes;
      }

      _h() {
        if (this._handle === 0) throw new TarvenError("CANNOT_READ", "the font is closed");
        return this._handle;
      }

      fields(name) {
        const h = this._h();
        return JSON.parse(withText(name === undefined ? "" : String(name), (at) => text(wasm._tw_fields(h, at))));
      }

      glyphBytes(code) {
        return take(wasm._tw_glyph_bytes(this._h(), codeOf(code, "code"))).bytes;
      }

      drawGlyph(code, pen) {
        replay(JSON.parse(text(wasm._tw_glyph_pen(this._h(), codeOf(code, "code")))), pen);
      }

      glyphPath(code) {
        let d = "";
        this.drawGlyph(code, {
          moveTo: (x, y) => { d += "M" + x + " " + y; },
          lineTo: (x, y) => { d += "L" + x + " " + y; },
          curveTo: (a, b, c, e, f, g) => { d += "C" + a + " " + b + " " + c + " " + e + " " + f + " " + g; },
          closePath: () => { d += "Z"; },
        });
        return d;
      }

      // Where the glyph's ink lies on the grid and how far text set with it
      // advances, `spacing` grid units (default: a tenth of the grid's
      // width, at least 1) between one glyph's ink and the next.
      glyphMetrics(code, options = {}) {
        const h = this._h();
        codeOf(code, "code");
        let spacing = Math.max(1, Math.floor((this.width + 5) / 10));
        if (options.spacing !== undefined && options.spacing !== null) {
          spacing = integer(options.spacing, "spacing");
          if (spacing < 0 || spacing > 256) throw new RangeError("spacing is a number of grid units 0..256");
        }
        const m = JSON.parse(text(wasm._tw_glyph_metrics(h, code, spacing)));
        return {
          inked: m.inked, left: m.left, top: m.top, right: m.right, bottom: m.bottom,
          textAdvance: m.text_advance, exportShift: m.export_shift, exportAdvance: m.export_advance,
        };
      }

      _range(options) {
        const first = options.first === undefined ? this.firstCode : codeOf(options.first, "first");
        const last = options.last === undefined ? this.lastCode : codeOf(options.last, "last");
        if (first > last) throw new RangeError("the last code must not come before the first");
        return { first, last };
      }

      sheet(options = {}) {
        const { first, last } = this._range(options);
        const got = withText(options.title === undefined ? "" : String(options.title), (at) =>
          parts(wasm._tw_sheet(this._h(), first, last, codepageOf(options.codepage), at)));
        return { svg: got.parts[0], warnings: got.warnings };
      }

      sheetLayout(options = {}) {
        const { first, last } = this._range(options);
        const layout = JSON.parse(withText(options.title === undefined ? "" : String(options.title),
          (at) => text(wasm._tw_sheet_layout(this._h(), first, last, at))));
        return {
          first, last, columns: layout.columns, rows: layout.rows,
          cellWidth: layout.cell_width, cellHeight: layout.cell_height, top: layout.top,
          width: layout.width, height: layout.height, head: layout.head,
        };
      }

      sheetCells(options, from, to) {
        const { first, last } = this._range(options);
        const got = parts(wasm._tw_sheet_cells(this._h(), first, last, codeOf(from, "from"),
          codeOf(to, "to"), codepageOf(options.codepage)));
        return { svg: got.parts[0], warnings: got.warnings };
      }

      text(line, options = {}) {
        let spacing = -1; // monospaced
        if (options.spacing !== undefined && options.spacing !== null) {
          spacing = integer(options.spacing, "spacing");
          if (spacing < 0 || spacing > 256) throw new RangeError("spacing is a number of grid units 0..256");
        }
        const got = withText(String(line), (at) => parts(wasm._tw_text(this._h(), at, codepageOf(options.codepage), spacing)));
        const svg = got.parts[0];
        const size = /width="([0-9.]+)" height="([0-9.]+)"/.exec(svg);
        return { svg, width: Number(size[1]), height: Number(size[2]), warnings: got.warnings };
      }

      // Runs `use(handle)` with the font kept open: a close() from inside a
      // progress function closes it once the call is over.
      _busy(use) {
        const h = this._h();
        ++this._calls;
        try {
          return use(h);
        } finally {
          if (--this._calls === 0 && this._closing) this.close();
        }
      }

      pack(options) {
        const progress = progressOf(options);
        return this._busy((h) => withProgress(progress, (t) => wasm._tw_pack(h, t))).bytes;
      }

      unpack(options) {
        const progress = progressOf(options);
        const got = this._busy((h) => withProgress(progress, (t) => wasm._tw_unpack(h, t)));
        return { bytes: got.bytes, warnings: got.value };
      }

      close() {
        if (this._calls > 0) {
          this._closing = true;
          return;
        }
        if (this._handle !== 0) {
          if (unclosed) unclosed.unregister(this);
          wasm._tw_close(this._handle);
          this._handle = 0;
        }
      }

      // The codes first..last, each with its glyph's outline stream.
      *codes() {
        for (let code = this.firstCode; code <= this.lastCode; ++code) yield code;
      }

      *entries() {
        for (const code of this.codes()) yield [code, this.glyphBytes(code)];
      }

      [Symbol.iterator]() {
        return this.entries();
      }
    }

    // Copies `bytes` in for the length of `use`.
    function withBytes(bytes, what, use) {
      const at = copyIn(bytes, what);
      try {
        return use(at);
      } finally {
        wasm._tw_free(at);
      }
    }

    const FONT_TYPES = { LINEAR_OUTLINE: 0, CUBIC_OUTLINE: 1, CUBIC_OUTLINE_NEW: 2 };
    const unfreed = typeof FinalizationRegistry === "function"
      ? new FinalizationRegistry((handle) => wasm._tw_builder_free(handle))
      : null;

    // A coordinate of a pen call: off every grid outside -32768..32767.
    function coordinate(value, what) {
      integer(value, what);
      if (value < -32768 || value > 32767) throw new RangeError(what + " " + value + " is off every grid");
      return value;
    }

    // An outline font made glyph by glyph: from pen calls or from bytes.
    class Builder {
      constructor(handle, type) {
        this._handle = handle;
        this.type = type;
        if (unfreed) unfreed.register(this, handle, this);
      }

      _h() {
        if (this._handle === 0) throw new TarvenError("INVALID_ARGUMENT", "the builder is closed");
        return this._handle;
      }

      // The glyph of `code` drawn afresh by `draw(pen)`; when a pen call is
      // refused (BAD_DRAWING) the glyph keeps what it held.
      glyph(code, draw) {
        const h = this._h();
        codeOf(code, "code");
        if (typeof draw !== "function") throw new TypeError("a glyph is drawn by a function given a pen");
        const calls = [];
        draw({
          moveTo: (x, y) => { calls.push(0, coordinate(x, "x"), coordinate(y, "y")); },
          lineTo: (x, y) => { calls.push(1, coordinate(x, "x"), coordinate(y, "y")); },
          curveTo: (x1, y1, x2, y2, x, y) => {
            calls.push(2, coordinate(x1, "x1"), coordinate(y1, "y1"), coordinate(x2, "x2"),
              coordinate(y2, "y2"), coordinate(x, "x"), coordinate(y, "y"));
          },
          closePath: () => { calls.push(3); },
          endPath: () => { calls.push(4); },
        });
        const words = Int32Array.from(calls);
        withBytes(new Uint8Array(words.buffer), "the glyph's drawing",
          (at) => take(wasm._tw_builder_glyph(h, code, at, words.length)));
        return this;
      }

      // The glyph of `code` set to outline stream bytes as they are.
      glyphBytes(code, bytes) {
        const h = this._h();
        codeOf(code, "code");
        const data = bytesOf(bytes);
        withBytes(data, "the glyph", (at) => take(wasm._tw_builder_glyph_bytes(h, code, at, data.length)));
        return this;
      }

      // The outline font built so far.
      toBytes() {
        return take(wasm._tw_builder_write(this._h())).bytes;
      }

      close() {
        if (this._handle !== 0) {
          if (unfreed) unfreed.unregister(this);
          wasm._tw_builder_free(this._handle);
          this._handle = 0;
        }
      }
    }

    function builder(options) {
      const type = FONT_TYPES[options.type];
      if (type === undefined) throw new TypeError('the type is "LINEAR_OUTLINE", "CUBIC_OUTLINE" or "CUBIC_OUTLINE_NEW"');
      const first = codeOf(options.firstCode, "firstCode");
      const last = codeOf(options.lastCode, "lastCode");
      const got = take(wasm._tw_builder_new(type, first, last, coordinate(options.width, "width"),
        coordinate(options.height, "height")));
      return new Builder(got.value, options.type);
    }

    function open(data) {
      const bytes = bytesOf(data);
      // tw_open takes the copy over, whatever it answers.
      const got = take(wasm._tw_open(copyIn(bytes), bytes.length));
      return new Font(got.value, JSON.parse(decoder.decode(got.bytes)));
    }

    // Opens the data, runs `use` on the font and closes it.
    function using(data, use) {
      const font = open(data);
      try {
        return use(font);
      } finally {
        font.close();
      }
    }

    // A character map's answer: null where the code page has none.
    function mapped(reply) {
      try {
        return take(reply).value;
      } catch (error) {
        if (error instanceof TarvenError && error.kind === "NO_SUCH_GLYPH") return null;
        throw error;
      }
    }

    function codeToUnicode(code, codepage) {
      const page = characterMapOf(codepage);
      return mapped(wasm._tw_code_to_unicode(page, codeOf(code, "code")));
    }

    function unicodeToCode(codePoint, codepage) {
      const page = characterMapOf(codepage);
      integer(codePoint, "the code point");
      if (codePoint < 0 || codePoint > 0x10ffff) {
        throw new RangeError("the code point " + codePoint + " is outside 0..0x10FFFF");
      }
      const code = mapped(wasm._tw_unicode_to_code(page, codePoint));
      return code === null ? null : code | 0;
    }

    return {
      TarvenError,
      open,
      builder,
      codeToUnicode,
      unicodeToCode,
      pack: (outline, options) => {
        progressOf(options);
        return using(outline, (font) => font.pack(options));
      },
      unpack: (packed, options) => {
        progressOf(options);
        return using(packed, (font) => font.unpack(options));
      },
      verify: (outline, packed, options) => {
        const progress = progressOf(options);
        return using(outline, (a) => using(packed, (b) => {
          try {
            withProgress(progress, (t) => wasm._tw_verify(a._h(), b._h(), t));
            return { ok: true };
          } catch (error) {
            // Running out of memory, or being stopped, is no answer about
            // the pair.
            if (!(error instanceof TarvenError) || error.kind === "NO_MEMORY" || error.kind === "STOPPED") throw error;
            return { ok: false, kind: error.kind, message: error.message };
          }
        }));
      },
      version: decoder.decode(heap().subarray(address(wasm._tw_version()), heap().indexOf(0, address(wasm._tw_version())))),
    };
  }

  let loading = null;
  function load() {
    if (loading === null) loading = TarvenWasm().then(make);
    return loading;
  }

  return { load, TarvenError };
});
