// tarven: outline and packed fonts, read, drawn, packed, unpacked and
// verified by the library compiled to WebAssembly.

export type FontType = "LINEAR_OUTLINE" | "CUBIC_OUTLINE" | "CUBIC_OUTLINE_NEW";

/** The library's results (libtarven.h's TARVEN_ERROR_ names without the prefix), and
 *  TOO_LARGE: a font or a picture larger than the WebAssembly module takes. */
export type ErrorKind =
  | "INVALID_ARGUMENT" | "NO_MEMORY" | "BUFFER_TOO_SMALL" | "CANNOT_READ" | "CANNOT_WRITE"
  | "EXISTS" | "TRUNCATED" | "BAD_MAGIC" | "BAD_HEADER" | "BAD_POINTER_TABLE"
  | "BAD_CODING_TABLE" | "BAD_GLYPH" | "MISMATCH" | "WRONG_KIND" | "NO_SUCH_GLYPH"
  | "NO_DRAWING" | "PEN_STOPPED" | "BAD_DRAWING" | "INTERNAL" | "STOPPED" | "TOO_LARGE";

/** A font that does not read, a glyph that does not decode, a font the packer refuses,
 *  a code outside the font (NO_SUCH_GLYPH), no memory left (NO_MEMORY; the library goes
 *  on working, and closing fonts gives memory back), a picture of more than 64 MB of SVG
 *  (TOO_LARGE), work that a progress function stopped (STOPPED). The message is the library's, as tarven-kit gives it after the file's
 *  name. Arguments of the wrong type throw a TypeError; codes outside -32768..32767 and
 *  a range whose last code comes before its first, a RangeError. */
export class TarvenError extends Error {
  readonly kind: ErrorKind;
}

export type Codepage = "latin1" | "cp437";
/** The character map's code pages: "none" gives code C >= 0 U+F0000 + C and a negative
 *  one U+108000 + C (private use). */
export type CharacterMap = Codepage | "none";

/** Where a glyph's ink lies on the grid (y growing downward, curves' extremes included)
 *  and how far text set with it advances, as tarven-kit sets text and exports fonts. */
export interface GlyphMetrics {
  /** False where the glyph draws nothing: the box is all 0. */
  inked: boolean;
  left: number;
  top: number;
  right: number;
  bottom: number;
  /** `render --text --spacing S`: the ink starts at the pen, which moves on by
   *  right - left + S; without ink by width / 2. */
  textAdvance: number;
  /** `export --spacing S`: the glyph shifted by exportShift grid units (-floor(left)),
   *  advancing by ceil(right) - floor(left) + S; without ink width / 2 and no shift. */
  exportShift: number;
  exportAdvance: number;
}

export interface MetricsOptions {
  /** Grid units between one glyph's ink and the next, 0..256 (default: the kit's, a
   *  tenth of the grid's width, at least 1). */
  spacing?: number | null;
}

/** What `tarven-kit info --json` prints of a font. */
export interface Fields {
  file: string;
  file_size: number;
  kind: "outline" | "packed";
  font_type: FontType;
  first_code: number;
  last_code: number;
  width: number;
  height: number;
  glyphs: number;
  empty_glyphs: number;
  smallest_glyph: number;
  largest_glyph: number;
  total_glyph_bytes: number;
  pointer_table: {
    entries: number; tables_end: number; first_glyph: number; closing_entry: number;
    bytes_behind: number; past_the_end: boolean; consistent: boolean;
  };
  /** Packed font. */
  checksum_low24?: number;
  /** Outline font. */
  raw_checksum?: number;
  /** Outline font that the packer refuses, and then nothing below. */
  packer_refusal?: string;
  /** Outline font: the size of what the packer makes of it. */
  packed_size?: number;
  coding_table_entries?: number;
  /** Number of codes of each length in bits. */
  code_lengths?: Record<string, number>;
  code_bits?: number;
  glyph_bits?: number;
  uncertain_ends?: number;
  form_bytes?: number;
  entropy_bits?: number;
}

/** Pen calls in grid units, y growing downward. Each contour starts with moveTo and ends
 *  with closePath where it comes back to its start, endPath where it does not. */
export interface Pen {
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  curveTo(x1: number, y1: number, x2: number, y2: number, x3: number, y3: number): void;
  closePath?(): void;
  endPath?(): void;
}

export interface Picture {
  svg: string;
  /** One line for each glyph that did not read cleanly. */
  warnings: string[];
}

export interface SheetOptions {
  /** Codes first..last, by default the whole font. */
  first?: number;
  last?: number;
  codepage?: Codepage;
  /** The heading's name, as tarven-kit render gives the file's. */
  title?: string;
}

export interface SheetLayout {
  first: number; last: number; columns: number; rows: number;
  cellWidth: number; cellHeight: number;
  /** Where row 0 starts. */
  top: number;
  width: number; height: number;
  /** The SVG up to the first cell. */
  head: string;
}

export interface TextOptions {
  codepage?: Codepage;
  /** Proportional spacing in grid units, 0..256; monospaced without. */
  spacing?: number | null;
}

export interface Unpacked {
  /** The outline font, as tarven-kit unpack writes it. */
  bytes: Uint8Array;
  /** The number of warnings tarven-kit unpack gives. */
  warnings: number;
}

/** Told how far pack, unpack or verify has come: `done` of `total` steps, once for
 *  each glyph read (packing and verifying read every glyph twice), `total` the same
 *  for the call and `done` rising to it. Returning true stops the work, which then
 *  throws a TarvenError STOPPED ("stopped by the progress callback") and gives
 *  nothing; any other value goes on. An exception it throws stops the work too and
 *  is thrown on. */
export type Progress = (done: number, total: number) => boolean | void;

export interface ProgressOptions {
  progress?: Progress | null;
}

export type Verified = { ok: true } | { ok: false; kind: ErrorKind; message: string };

/** An open font: its tables are read, its glyphs when asked for. */
export interface Font {
  readonly packed: boolean;
  readonly type: FontType;
  readonly firstCode: number;
  readonly lastCode: number;
  readonly width: number;
  readonly height: number;
  readonly glyphCount: number;
  readonly fileSize: number;
  /** False for CUBIC_OUTLINE_NEW, whose glyph bytes are no drawing data. */
  readonly drawable: boolean;
  /** True for LINEAR_OUTLINE: its contours are strokes, drawn along and never filled,
   *  and end with endPath even where they come back to their start; false for filled
   *  outlines, whose closed contours end with closePath. */
  readonly strokes: boolean;
  /** Every glyph read: what `tarven-kit info --json NAME` prints. */
  fields(name?: string): Fields;
  /** The glyph's outline stream (of a packed font: as unpacked). */
  glyphBytes(code: number): Uint8Array;
  /** Draws the glyph; one that does not read is not drawn at all (BAD_GLYPH), nor is
   *  any CUBIC_OUTLINE_NEW glyph (NO_DRAWING). */
  drawGlyph(code: number, pen: Pen): void;
  /** The glyph as SVG path data in grid units. */
  glyphPath(code: number): string;
  /** The glyph's ink box and advances (NO_DRAWING for CUBIC_OUTLINE_NEW). */
  glyphMetrics(code: number, options?: MetricsOptions): GlyphMetrics;
  /** The glyph sheet, byte for byte what `tarven-kit render` writes. */
  sheet(options?: SheetOptions): Picture;
  sheetLayout(options?: SheetOptions): SheetLayout;
  /** The cells of codes from..to of that sheet, in its coordinates. */
  sheetCells(options: SheetOptions, from: number, to: number): Picture;
  /** Text (lines split at "\n") as `tarven-kit render --text` sets it. */
  text(text: string, options?: TextOptions): Picture & { width: number; height: number };
  /** Outline font: the packed font, byte for byte what tarven writes, with or without
   *  progress. */
  pack(options?: ProgressOptions): Uint8Array;
  /** Packed font: the outline font it holds. */
  unpack(options?: ProgressOptions): Unpacked;
  /** Frees the font's memory in the module at once; any later call on it throws. A font
   *  never closed is freed once it is garbage collected, which may be late. Called from
   *  a progress function of the font's own pack or unpack, it closes the font once that
   *  call is over. */
  close(): void;
  /** The codes firstCode..lastCode. */
  codes(): IterableIterator<number>;
  /** Each code with its glyph's outline stream, as glyphBytes gives it. */
  entries(): IterableIterator<[number, Uint8Array]>;
  [Symbol.iterator](): IterableIterator<[number, Uint8Array]>;
}

export interface BuilderOptions {
  type: FontType;
  /** The codes firstCode..lastCode, every glyph empty until set. */
  firstCode: number;
  lastCode: number;
  /** The grid, 1 to 256 each way. */
  width: number;
  height: number;
}

/** An outline font made glyph by glyph (libtarven's builder). */
export interface Builder {
  readonly type: FontType;
  /** The glyph of `code` drawn afresh by the pen calls of `draw`; a call the font type
   *  cannot hold (BAD_DRAWING: off the grid, a curve in LINEAR_OUTLINE, any call in
   *  CUBIC_OUTLINE_NEW) leaves the glyph as it was. `font.drawGlyph(code, pen)` draws
   *  another font's glyph into it. */
  glyph(code: number, draw: (pen: Required<Pen>) => void): Builder;
  /** The glyph of `code` set to outline stream bytes as they are (BAD_GLYPH past 16384). */
  glyphBytes(code: number, bytes: ArrayBuffer | ArrayBufferView): Builder;
  /** The outline font built so far, as tarven reads it. */
  toBytes(): Uint8Array;
  /** Frees the builder at once; one never closed is freed once it is garbage. */
  close(): void;
}

export interface Tarven {
  TarvenError: typeof TarvenError;
  /** The library's version, "1.0.0". */
  readonly version: string;
  /** Opens an outline or packed font; the bytes are copied. */
  open(bytes: ArrayBuffer | ArrayBufferView): Font;
  /** A new outline font, every glyph empty (BAD_HEADER: a grid or code range outside the
   *  format). */
  builder(options: BuilderOptions): Builder;
  pack(outline: ArrayBuffer | ArrayBufferView, options?: ProgressOptions): Uint8Array;
  unpack(packed: ArrayBuffer | ArrayBufferView, options?: ProgressOptions): Unpacked;
  /** The Unicode code point that `code` stands for in the code page (default latin1),
   *  or null where it stands for none. */
  codeToUnicode(code: number, codepage?: CharacterMap): number | null;
  /** The code that stands for `codePoint` (0..0x10FFFF) in the code page, or null. */
  unicodeToCode(codePoint: number, codepage?: CharacterMap): number | null;
  /** Whether `packed` is exactly what tarven makes of `outline`; work stopped by the
   *  progress function throws (STOPPED), as running out of memory does. */
  verify(outline: ArrayBuffer | ArrayBufferView, packed: ArrayBuffer | ArrayBufferView,
    options?: ProgressOptions): Verified;
}

/** Instantiates the WebAssembly once; every call gives the same library. */
export function load(): Promise<Tarven>;
