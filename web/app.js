// The font page: a font chosen or dropped is opened by the library in
// WebAssembly (tarven.js), its fields shown, its glyph sheet drawn a few rows
// at a time as they scroll into sight, a line of text set in it, and what it
// packs or unpacks to offered for download. Nothing leaves the machine.
// Packing and unpacking run in a Web Worker, which tells the page how far it
// has come: the page goes on working, and the work can be cancelled.
//
// document.body.dataset.state tells where the page is: "loading", "ready"
// (no font), "open" (header and first glyphs shown), "described" (every
// field shown), "failed" (the library did not load); dataset.opened counts
// the files whose opening is over, whether they opened or not.
(function () {
  "use strict";

  const $ = (id) => document.getElementById(id);
  const SVG_NS = "http://www.w3.org/2000/svg";
  // Rows of the sheet drawn at a time, and how many pieces beyond the ones in
  // sight stay drawn.
  const ROWS_PER_PIECE = 8;
  const PIECES_KEPT = 6;
  // The largest canvas a PNG is drawn on.
  const CANVAS_SIDE = 32767;
  const CANVAS_AREA = 16384 * 16384;
  const WARNINGS_SHOWN = 50;

  let lib = null;
  let current = null; // { font, name }
  let sheet = null; // { options, layout, heading, scale, pieces, warnings }
  let drawPending = false;

  function setState(state) {
    document.body.dataset.state = state;
  }

  function openingOver() {
    document.body.dataset.opened = String(Number(document.body.dataset.opened || 0) + 1);
  }

  function showMessage(text) {
    $("message").textContent = text;
    $("message").hidden = text === "";
  }

  function status(text) {
    $("status").textContent = text;
  }

  // Lines the library gave about glyphs that did not read cleanly.
  function showWarnings(lines) {
    const list = $("warnings");
    list.replaceChildren();
    for (const line of lines.slice(0, WARNINGS_SHOWN)) {
      const item = document.createElement("li");
      item.textContent = line;
      list.append(item);
    }
    if (lines.length > WARNINGS_SHOWN) {
      const item = document.createElement("li");
      item.textContent = "and " + (lines.length - WARNINGS_SHOWN) + " more";
      list.append(item);
    }
    list.hidden = lines.length === 0;
  }

  // "futural.tfn: the file ends inside ...", as tarven-kit words it after
  // its own name.
  function failureText(name, error) {
    const text = name + ": " + (error && error.message ? error.message : String(error));
    // The library goes on working; what failed is this one call.
    return error && error.kind === "NO_MEMORY" ? text + " (the page goes on working: try a smaller font or fewer codes)" : text;
  }

  function count(n, one, many) {
    return n + " " + (n === 1 ? one : many);
  }

  function stem(name) {
    const dot = name.lastIndexOf(".");
    return dot > 0 ? name.slice(0, dot) : name;
  }

  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // The PNG of an SVG picture of width x height pixels, drawn at `scale`.
  function pngOf(svg, width, height, scale) {
    const w = Math.max(1, Math.round(width * scale));
    const h = Math.max(1, Math.round(height * scale));
    if (w > CANVAS_SIDE || h > CANVAS_SIDE || w * h > CANVAS_AREA) {
      return Promise.reject(new Error("the picture is " + w + " x " + h +
        " pixels, too large for a PNG here: draw fewer codes (First, Last)"));
    }
    return new Promise((resolve, reject) => {
      const url = URL.createObjectURL(new Blob([svg], { type: "image/svg+xml" }));
      const image = new Image();
      image.onload = () => {
        const canvas = document.createElement("canvas");
        canvas.width = w;
        canvas.height = h;
        const context = canvas.getContext("2d");
        context.drawImage(image, 0, 0, w, h);
        URL.revokeObjectURL(url);
        canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("the PNG cannot be made"))), "image/png");
      };
      image.onerror = () => {
        URL.revokeObjectURL(url);
        reject(new Error("the picture cannot be drawn for a PNG"));
      };
      image.src = url;
    });
  }

  // ---- Fields -------------------------------------------------------------

  function showFields(rows) {
    const list = $("fields");
    list.replaceChildren();
    for (const [term, value] of rows) {
      const dt = document.createElement("dt");
      dt.textContent = term;
      const dd = document.createElement("dd");
      dd.textContent = value;
      list.append(dt, dd);
    }
  }

  function headerRows(font, name) {
    return [
      ["File", name + " (" + count(font.fileSize, "byte", "bytes") + ")"],
      ["Kind", font.packed ? "packed font" : "outline font"],
      ["Font type", font.type],
      ["Code range", font.firstCode + " to " + font.lastCode + " (" + count(font.glyphCount, "glyph", "glyphs") + ")"],
      ["Grid", font.width + " x " + font.height],
    ];
  }

  function fieldRows(font, name, f) {
    const rows = headerRows(font, name);
    rows[3][1] += ", " + f.empty_glyphs + " of them empty";
    rows.push(["Glyph sizes", "smallest " + f.smallest_glyph + ", largest " + f.largest_glyph +
      ", total " + count(f.total_glyph_bytes, "byte", "bytes") + (f.packed ? " packed" : "")]);
    if (f.kind === "packed") {
      rows.push(["Coding table", "N = " + f.coding_table_entries]);
      rows.push(["checksum_low24", "0x" + f.checksum_low24.toString(16).toUpperCase().padStart(6, "0")]);
    } else if (f.packer_refusal !== undefined) {
      rows.push(["Packed by tarven", "refused: " + f.packer_refusal]);
    } else {
      rows.push(["Packed by tarven", count(f.packed_size, "byte", "bytes") + ", N = " + f.coding_table_entries]);
    }
    return rows;
  }

  function describe() {
    const { font, name } = current;
    const opened = current;
    status("reading every glyph");
    // After the first screen is painted.
    requestAnimationFrame(() => setTimeout(() => {
      if (current !== opened) return;
      try {
        const fields = font.fields(name);
        $("fields-json").textContent = JSON.stringify(fields, null, 2);
        showFields(fieldRows(font, name, fields));
        status("");
      } catch (error) {
        showMessage(failureText(name, error));
        status("");
      }
      performance.mark("tarven-described");
      setState("described");
      openingOver();
    }, 0));
  }

  // ---- The sheet ------------------------------------------------------------

  function sheetOptions() {
    const { font, name } = current;
    const first = $("first").value === "" ? font.firstCode : Number($("first").value);
    const last = $("last").value === "" ? font.lastCode : Number($("last").value);
    return { first, last, codepage: $("codepage").value, title: name };
  }

  function sheetNote(text) {
    $("sheet-note").textContent = text;
    $("sheet-note").hidden = text === "";
  }

  // Shows the code of a cell of the sheet, which the page's own type makes
  // readable where the sheet is scaled down.
  function showCell(cell) {
    const chosen = $("sheet").querySelector("g.cell.chosen");
    if (chosen) chosen.classList.remove("chosen");
    if (!cell) {
      $("cell-code").textContent = "Tap or click a glyph for its code.";
      return;
    }
    cell.classList.add("chosen");
    const code = Number(cell.dataset.code);
    const label = cell.querySelector("text");
    const character = label ? label.textContent.slice(String(code).length + 1) : "";
    $("cell-code").textContent = "Code " + code + " (0x" + (code < 0 ? "-" : "") +
      Math.abs(code).toString(16).toUpperCase().padStart(2, "0") + ")" +
      (character === "" ? "" : ": " + character);
  }

  function clearSheet() {
    showCell(null);
    sheet = null;
    $("sheet").replaceChildren();
    $("sheet").style.height = "0";
  }

  function setUpSheet() {
    clearSheet();
    const { font } = current;
    const drawable = font.drawable;
    $("sheet-svg").disabled = $("sheet-png").disabled = true;
    if (!drawable) {
      sheetNote(drawingRefusal(font));
      return;
    }
    const options = sheetOptions();
    let layout;
    try {
      layout = font.sheetLayout(options);
    } catch (error) {
      sheetNote(error.message);
      return;
    }
    sheetNote("");
    $("sheet-svg").disabled = $("sheet-png").disabled = false;
    // The heading: the head's text element, drawn with the first piece.
    const heading = /<text[\s\S]*<\/text>/.exec(layout.head);
    sheet = { options, layout, heading: heading ? heading[0] : "", scale: 1, pieces: new Map(), warnings: new Set() };
    fitSheet();
  }

  // What tarven-kit render says of a font it cannot draw.
  function drawingRefusal(font) {
    try {
      font.sheetLayout({ first: font.firstCode, last: font.firstCode });
    } catch (error) {
      return error.message;
    }
    return "";
  }

  // Scales the sheet to the view's width and draws what shows.
  function fitSheet() {
    if (!sheet) return;
    const width = $("sheet-view").clientWidth;
    const scale = width > 0 ? Math.min(1, width / sheet.layout.width) : 1;
    if (scale !== sheet.scale || sheet.pieces.size === 0) {
      sheet.scale = scale;
      sheet.pieces.clear();
      $("sheet").replaceChildren();
      $("sheet").style.height = sheet.layout.height * scale + "px";
    }
    drawShown();
  }

  function pieceCount() {
    return Math.ceil(sheet.layout.rows / ROWS_PER_PIECE);
  }

  // Piece p: rows p * ROWS_PER_PIECE on, its top and bottom in sheet pixels
  // (the first reaches up to the heading, the last down to the margin).
  function pieceBounds(p) {
    const l = sheet.layout;
    const rowFrom = p * ROWS_PER_PIECE;
    const rowTo = Math.min(l.rows, rowFrom + ROWS_PER_PIECE);
    const top = p === 0 ? 0 : l.top + rowFrom * l.cellHeight;
    const bottom = rowTo === l.rows ? l.height : l.top + rowTo * l.cellHeight;
    const from = l.first + rowFrom * l.columns;
    const to = Math.min(l.last, l.first + rowTo * l.columns - 1);
    return { top, bottom, from, to };
  }

  function drawPiece(p) {
    const b = pieceBounds(p);
    const cells = current.font.sheetCells(sheet.options, b.from, b.to);
    for (const line of cells.warnings) sheet.warnings.add(line);
    const s = sheet.scale;
    const w = sheet.layout.width;
    const holder = document.createElement("div");
    holder.innerHTML = '<svg xmlns="' + SVG_NS + '" viewBox="0 ' + b.top + " " + w + " " + (b.bottom - b.top) +
      '" width="' + w * s + '" height="' + (b.bottom - b.top) * s + '">' +
      (p === 0 ? sheet.heading : "") + cells.svg + "</svg>";
    const picture = holder.firstChild;
    picture.style.top = b.top * s + "px";
    picture.dataset.piece = String(p);
    $("sheet").append(picture);
    sheet.pieces.set(p, picture);
  }

  function drawShown() {
    drawPending = false;
    if (!sheet) return;
    const view = $("sheet-view");
    const l = sheet.layout;
    const top = view.scrollTop / sheet.scale;
    const bottom = (view.scrollTop + Math.max(view.clientHeight, 1)) / sheet.scale;
    const rowOf = (y) => Math.max(0, Math.min(l.rows - 1, Math.floor((y - l.top) / l.cellHeight)));
    const firstPiece = Math.floor(rowOf(top) / ROWS_PER_PIECE);
    const lastPiece = Math.min(pieceCount() - 1, Math.floor(rowOf(bottom) / ROWS_PER_PIECE) + 1);
    const before = sheet.warnings.size;
    try {
      for (let p = firstPiece; p <= lastPiece; ++p) {
        if (!sheet.pieces.has(p)) drawPiece(p);
      }
    } catch (error) {
      showMessage(failureText(current.name, error));
    }
    for (const [p, picture] of sheet.pieces) {
      if (p < firstPiece - PIECES_KEPT || p > lastPiece + PIECES_KEPT) {
        picture.remove();
        sheet.pieces.delete(p);
      }
    }
    if (sheet.warnings.size !== before) showWarnings([...sheet.warnings]);
  }

  function scheduleDraw() {
    if (!drawPending) {
      drawPending = true;
      requestAnimationFrame(drawShown);
    }
  }

  // ---- The line of text -------------------------------------------------------

  let line = null; // the picture shown: { svg, width, height }

  function lineOptions() {
    const spacing = $("spacing").value;
    return { codepage: $("codepage").value, spacing: spacing === "" ? null : Math.max(0, Math.min(256, Math.round(Number(spacing)))) };
  }

  function drawLine() {
    line = null;
    const view = $("line-view");
    view.replaceChildren();
    if (!current) return;
    const { font } = current;
    $("line-svg").disabled = $("line-png").disabled = !font.drawable;
    if (!font.drawable) {
      view.textContent = drawingRefusal(font);
      return;
    }
    try {
      line = font.text($("line").value, lineOptions());
    } catch (error) {
      view.textContent = error.message;
      return;
    }
    view.innerHTML = line.svg.replace(/^<\?xml[^>]*>\s*/, "");
    const picture = view.querySelector("svg");
    const size = Number($("size").value);
    picture.setAttribute("height", String(size));
    picture.setAttribute("width", String((line.width * size) / line.height));
  }

  // ---- Packing and unpacking, off the page's thread --------------------------------

  // The worker's own code, run from its script after the library's: it packs
  // or unpacks the bytes it is sent and posts how far it has come, at most a
  // thousand times a call, then the answer or the error.
  function workerMain() {
    const STEPS = 1000;
    const ready = tarven.load();
    self.onmessage = (event) => {
      const { action, bytes } = event.data;
      ready.then((lib) => {
        let posted = -1;
        const progress = (done, total) => {
          const step = Math.floor((STEPS * done) / total);
          if (step !== posted) {
            posted = step;
            self.postMessage({ done, total });
          }
        };
        try {
          const result = action === "pack" ? { bytes: lib.pack(bytes, { progress }), warnings: 0 }
            : lib.unpack(bytes, { progress });
          self.postMessage({ result }, [result.bytes.buffer]);
        } catch (error) {
          self.postMessage({ error: { kind: error.kind, message: error.message || String(error) } });
        }
      }, (error) => {
        self.postMessage({ error: { message: "the library did not load: " + (error && error.message ? error.message : error) } });
      });
    };
  }

  let worker = null; // { worker, url }
  let job = null; // { name, action }

  // A worker for one job, made from a Blob: a page opened from file:// may
  // start none from a file. It is let go when the job is over, and with it
  // the memory a large font took, which WebAssembly never gives back.
  function newWorker() {
    dropWorker();
    const source = tarven.workerScript() + "(" + workerMain + ")();\n";
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    worker = { worker: new Worker(url), url };
    return worker.worker;
  }

  function dropWorker() {
    if (worker !== null) {
      worker.worker.terminate();
      URL.revokeObjectURL(worker.url);
      worker = null;
    }
  }

  function showProgress(done, total) {
    const bar = $("progress");
    bar.max = total;
    bar.value = done;
    status((job.action === "pack" ? "packing " : "unpacking ") + job.name + ": " +
      Math.floor((100 * done) / total) + "%");
  }

  function jobOver() {
    job = null;
    $("progress").hidden = $("cancel").hidden = true;
    $("progress").removeAttribute("value");
    if (current) {
      $("pack").disabled = current.font.packed;
      $("unpack").disabled = !current.font.packed;
    }
  }

  // Packs or unpacks the open font's bytes in the worker; `finish` takes the
  // answer.
  function runJob(action, { name, bytes }, finish) {
    const work = newWorker();
    job = { name, action };
    $("pack").disabled = $("unpack").disabled = true;
    $("progress").hidden = $("cancel").hidden = false;
    $("progress").removeAttribute("value");
    status((action === "pack" ? "packing " : "unpacking ") + name);
    work.onmessage = (event) => {
      const message = event.data;
      if (message.done !== undefined) {
        showProgress(message.done, message.total);
        return;
      }
      dropWorker();
      jobOver();
      status("");
      if (message.error) {
        showMessage(failureText(name, message.error));
      } else {
        finish(message.result);
      }
    };
    work.onerror = (event) => {
      event.preventDefault();
      dropWorker();
      jobOver();
      status("");
      showMessage(name + ": the worker failed: " + event.message);
    };
    work.postMessage({ action, bytes });
  }

  // Stops the work under way: its worker is let go.
  function cancelJob() {
    if (job === null) return;
    const { name, action } = job;
    dropWorker();
    jobOver();
    status(name + ": " + (action === "pack" ? "packing" : "unpacking") + " cancelled");
  }

  // ---- Opening a font -------------------------------------------------------------

  function closeFont() {
    cancelJob();
    clearSheet();
    line = null;
    if (current) current.font.close();
    current = null;
    for (const id of ["font", "line-section", "sheet-section"]) $(id).hidden = true;
  }

  function openBytes(name, bytes) {
    closeFont();
    showMessage("");
    showWarnings([]);
    performance.mark("tarven-open");
    let font;
    try {
      font = lib.open(bytes);
    } catch (error) {
      showMessage(failureText(name, error));
      setState("ready");
      openingOver();
      return;
    }
    current = { font, name, bytes };
    $("font-name").textContent = name;
    showFields(headerRows(font, name));
    $("fields-json").textContent = "";
    $("pack").disabled = font.packed;
    $("unpack").disabled = !font.packed;
    $("first").value = "";
    $("last").value = "";
    $("first").placeholder = String(font.firstCode);
    $("last").placeholder = String(font.lastCode);
    for (const id of ["font", "line-section", "sheet-section"]) $(id).hidden = false;
    performance.mark("tarven-header");
    setUpSheet();
    drawLine();
    performance.mark("tarven-first-screen");
    setState("open");
    describe();
  }

  function openFile(file) {
    if (!lib) return;
    performance.clearMarks();
    performance.mark("tarven-chosen");
    status("reading " + file.name);
    file.arrayBuffer().then(
      (buffer) => {
        status("");
        openBytes(file.name, new Uint8Array(buffer));
      },
      (error) => {
        status("");
        showMessage(failureText(file.name, error));
        openingOver();
      });
  }

  // ---- Actions --------------------------------------------------------------------

  function guarded(action) {
    return () => {
      if (!current) return;
      try {
        const done = action(current);
        if (done && done.catch) done.catch((error) => showMessage(failureText(current.name, error)));
      } catch (error) {
        showMessage(failureText(current.name, error));
      }
    };
  }

  function wire() {
    $("file").addEventListener("change", () => {
      const file = $("file").files[0];
      if (file) openFile(file);
    });
    const drop = $("drop");
    document.addEventListener("dragover", (event) => {
      event.preventDefault();
      drop.classList.add("over");
    });
    document.addEventListener("dragleave", (event) => {
      if (event.target === document.documentElement || event.relatedTarget === null) drop.classList.remove("over");
    });
    document.addEventListener("drop", (event) => {
      event.preventDefault();
      drop.classList.remove("over");
      const file = event.dataTransfer && event.dataTransfer.files[0];
      if (file) openFile(file);
    });

    $("pack").addEventListener("click", guarded((opened) => {
      const { name } = opened;
      runJob("pack", opened, (packed) => {
        download(packed.bytes, stem(name) + ".tpk", "application/octet-stream");
        status(name + ": packed into " + stem(name) + ".tpk (" + count(packed.bytes.length, "byte", "bytes") + ")");
      });
    }));
    $("unpack").addEventListener("click", guarded((opened) => {
      const { font, name } = opened;
      runJob("unpack", opened, (unpacked) => {
        download(unpacked.bytes, stem(name) + ".tfn", "application/octet-stream");
        showWarnings(unpacked.warnings === 0 ? [] : ["tarven-kit unpack gives " +
          count(unpacked.warnings, "warning", "warnings") + " on this font, naming the glyphs whose original the packed form cannot tell exactly"]);
        status(name + ": " + count(font.glyphCount, "glyph", "glyphs") + " unpacked into " + stem(name) +
          ".tfn (" + count(unpacked.bytes.length, "byte", "bytes") + ")");
      });
    }));
    $("cancel").addEventListener("click", cancelJob);
    $("sheet-svg").addEventListener("click", guarded(({ font, name }) => {
      const picture = font.sheet(sheetOptions());
      download(picture.svg, stem(name) + ".svg", "image/svg+xml");
    }));
    $("sheet-png").addEventListener("click", guarded(({ font, name }) => {
      if (!sheet) return undefined;
      const picture = font.sheet(sheetOptions());
      return pngOf(picture.svg, sheet.layout.width, sheet.layout.height, 1)
        .then((blob) => download(blob, stem(name) + ".png", "image/png"));
    }));
    $("line-svg").addEventListener("click", guarded(({ name }) => {
      if (line) download(line.svg, stem(name) + "-line.svg", "image/svg+xml");
    }));
    $("line-png").addEventListener("click", guarded(({ name }) => {
      if (!line) return undefined;
      const scale = Number($("size").value) / line.height;
      return pngOf(line.svg, line.width, line.height, scale)
        .then((blob) => download(blob, stem(name) + "-line.png", "image/png"));
    }));

    for (const id of ["line", "size", "spacing"]) $(id).addEventListener("input", drawLine);
    $("codepage").addEventListener("change", () => {
      if (!current) return;
      setUpSheet();
      drawLine();
    });
    for (const id of ["first", "last"]) {
      $(id).addEventListener("change", () => {
        if (current) setUpSheet();
      });
    }
    $("sheet-view").addEventListener("scroll", scheduleDraw, { passive: true });
    $("sheet").addEventListener("click", (event) => {
      const cell = event.target.closest ? event.target.closest("g.cell") : null;
      if (cell) showCell(cell);
    });
    if (typeof ResizeObserver === "function") {
      new ResizeObserver(() => fitSheet()).observe($("sheet-view"));
    } else {
      window.addEventListener("resize", () => fitSheet());
    }
  }

  setState("loading");
  status("loading the library");
  wire();
  tarven.load().then(
    (loaded) => {
      lib = loaded;
      status("");
      setState("ready");
    },
    (error) => {
      showMessage("the library did not load: " + (error && error.message ? error.message : error));
      setState("failed");
    });
})();
