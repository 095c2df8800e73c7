// tarven in JavaScript: the library compiled to WebAssembly (tarven_wasm.js)
// behind a small interface. In Node: require("tarven").load(); in a page, a
// classic script after tarven_wasm.js: tarven.load(). index.d.ts gives the
// types.
(function (root, factory) {
  if (typeof module === "object" && module.exports) {
    module.exports = factory(require("./tarven_wasm.js"));
  } else {
    root.tarven = factory(root.TarvenWasm);
  }
})(typeof self !== "undefined" ? self : this, function (TarvenWasm) {
  "use strict";

  const CODEPAGES = { latin1: 0, cp437: 1 };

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

  function integer(value, what) {
    if (!Number.isInteger(value)) throw new TypeError(what + " is a whole number");
    return value;
  }

  function make(wasm) {
    // Views are taken afresh at every use: memory growth replaces the buffer.
    const heap = () => wasm.HEAPU8;

    // Copies bytes into the module's memory; the caller frees them.
    function copyIn(bytes) {
      const at = wasm._tw_alloc(bytes.length);
      if (at === 0) throw new TarvenError("CANNOT_READ", "out of memory");
      heap().set(bytes, at);
      return at;
    }

    function withText(text, use) {
      const bytes = encoder.encode(text);
      const at = wasm._tw_alloc(bytes.length + 1);
      heap().set(bytes, at);
      heap()[at + bytes.length] = 0;
      try {
        return use(at);
      } finally {
        wasm._tw_free(at);
      }
    }

    // A reply's value and bytes; its error thrown as a TarvenError.
    function take(reply) {
      if (reply === 0) throw new TarvenError("CANNOT_READ", "out of memory");
      const words = new Int32Array(heap().buffer, reply, 4);
      const kind = words[0];
      const value = words[1] >>> 0;
      const size = words[2] >>> 0;
      const data = words[3] >>> 0;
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

    class Font {
      constructor(handle, header) {
        this._handle = handle;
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
        return take(wasm._tw_glyph_bytes(this._h(), integer(code, "a code"))).bytes;
      }

      drawGlyph(code, pen) {
        replay(JSON.parse(text(wasm._tw_glyph_pen(this._h(), integer(code, "a code")))), pen);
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

      _range(options) {
        const first = options.first === undefined ? this.firstCode : integer(options.first, "first");
        const last = options.last === undefined ? this.lastCode : integer(options.last, "last");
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
        const got = parts(wasm._tw_sheet_cells(this._h(), first, last, integer(from, "from"),
          integer(to, "to"), codepageOf(options.codepage)));
        return { svg: got.parts[0], warnings: got.warnings };
      }

      text(line, options = {}) {
        const spacing = options.spacing === undefined || options.spacing === null ? -1 : integer(options.spacing, "spacing");
        if (spacing > 256) throw new TypeError("spacing is a number of grid units 0..256");
        const got = withText(String(line), (at) => parts(wasm._tw_text(this._h(), at, codepageOf(options.codepage), spacing)));
        const svg = got.parts[0];
        const size = /width="([0-9.]+)" height="([0-9.]+)"/.exec(svg);
        return { svg, width: Number(size[1]), height: Number(size[2]), warnings: got.warnings };
      }

      pack() {
        return take(wasm._tw_pack(this._h())).bytes;
      }

      unpack() {
        const got = take(wasm._tw_unpack(this._h()));
        return { bytes: got.bytes, warnings: got.value };
      }

      close() {
        if (this._handle !== 0) {
          wasm._tw_close(this._handle);
          this._handle = 0;
        }
      }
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

    return {
      TarvenError,
      open,
      pack: (outline) => using(outline, (font) => font.pack()),
      unpack: (packed) => using(packed, (font) => font.unpack()),
      verify: (outline, packed) =>
        using(outline, (a) => using(packed, (b) => {
          try {
            take(wasm._tw_verify(a._h(), b._h()));
            return { ok: true };
          } catch (error) {
            if (!(error instanceof TarvenError)) throw error;
            return { ok: false, kind: error.kind, message: error.message };
          }
        })),
      version: decoder.decode(heap().subarray(wasm._tw_version(), heap().indexOf(0, wasm._tw_version()))),
    };
  }

  let loading = null;
  function load() {
    if (loading === null) loading = TarvenWasm().then(make);
    return loading;
  }

  return { load, TarvenError };
});
