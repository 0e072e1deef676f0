// The page around the magazine's console: forwards the magazine's key events to it and leaves the
// browser's keys to the browser (a bare Ctrl or Alt waits until the next key says whose the chord is),
// draws the 80 x 25 grid it hands over as
// large as the window allows (box-drawing glyphs drawn as lines on the device pixel grid so they join),
// keeps one clean copy of the screen's text for screen readers and another to select and copy, and shows
// the end of the issue and the printer's text. The console itself (brumeda.js) decides what every key
// means.
'use strict';

(function () {
  const COLUMNS = 80, ROWS = 25;
  const ALL_ROWS = (1 << ROWS) - 1;
  const CELL_WIDTH = 9, CELL_HEIGHT = 16;  // a PC text cell, in the PC's pixels
  const PALETTE = [];  // the 16 colours as CSS, from the console at start
  const BLINK_MS = 267;  // about the PC's blink rate
  const ANNOUNCEMENT_MS = 500;  // how long an announcement's copy stays in the page (well within a second)
  const FONT = '"Brumeda Mono", monospace';
  const TITLE_SUFFIX = 'Brúmeda Tolvenaria Nº2';
  const KEY_GAP = 6;  // CSS px between the touch keys and the screen
  const MAX_CANVAS_PIXELS = 24e6;

  // Box-drawing glyphs of code page 437: the weight of the arm up, right, down, left (1 single, 2 double).
  const BOX = {
    0xB3: [1, 0, 1, 0], 0xB4: [1, 0, 1, 1], 0xB5: [1, 0, 1, 2], 0xB6: [2, 0, 2, 1], 0xB7: [0, 0, 2, 1],
    0xB8: [0, 0, 1, 2], 0xB9: [2, 0, 2, 2], 0xBA: [2, 0, 2, 0], 0xBB: [0, 0, 2, 2], 0xBC: [2, 0, 0, 2],
    0xBD: [2, 0, 0, 1], 0xBE: [1, 0, 0, 2], 0xBF: [0, 0, 1, 1], 0xC0: [1, 1, 0, 0], 0xC1: [1, 1, 0, 1],
    0xC2: [0, 1, 1, 1], 0xC3: [1, 1, 1, 0], 0xC4: [0, 1, 0, 1], 0xC5: [1, 1, 1, 1], 0xC6: [1, 2, 1, 0],
    0xC7: [2, 1, 2, 0], 0xC8: [2, 2, 0, 0], 0xC9: [0, 2, 2, 0], 0xCA: [2, 2, 0, 2], 0xCB: [0, 2, 2, 2],
    0xCC: [2, 2, 2, 0], 0xCD: [0, 2, 0, 2], 0xCE: [2, 2, 2, 2], 0xCF: [1, 2, 0, 2], 0xD0: [2, 1, 0, 1],
    0xD1: [0, 2, 1, 2], 0xD2: [0, 1, 2, 1], 0xD3: [2, 1, 0, 0], 0xD4: [1, 2, 0, 0], 0xD5: [0, 2, 1, 0],
    0xD6: [0, 1, 2, 0], 0xD7: [2, 1, 2, 1], 0xD8: [1, 2, 1, 2], 0xD9: [1, 0, 0, 1], 0xDA: [0, 1, 1, 0],
  };

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const frame = document.getElementById('frame');
  const textLayer = document.getElementById('text');
  const reading = document.getElementById('reading');
  const announce = document.getElementById('announce');
  const cursorMark = document.getElementById('cursor');
  const below = document.getElementById('below');
  const turnHint = document.getElementById('turn');
  const endLine = document.getElementById('end');
  const keysLine = document.getElementById('how');
  const printerLine = document.getElementById('printer-line');
  const printerLink = document.getElementById('printer');
  const keyRow = document.getElementById('keys');
  const failedBox = document.getElementById('failed');
  const failedWhat = document.getElementById('failed-what');
  const NO_WEBASSEMBLY = 'Este número no puede empezar: el navegador no ofrece WebAssembly, o lo tiene desactivado ' +
      '(por una opción de seguridad o una política de la empresa), y sin él no funciona la consola en la que se lee.';
  const MODULE_FAILED = 'Este número no puede empezar: la consola en la que se lee, un programa WebAssembly, ' +
      'no ha podido arrancar en este navegador.';

  const rowElements = [];
  for (let row = 0; row < ROWS; ++row) {
    const line = document.createElement('div');
    textLayer.appendChild(line);
    rowElements.push(line);
  }

  const coarsePointer = matchMedia('(pointer: coarse)');
  const portrait = matchMedia('(orientation: portrait)');
  const reducedMotion = matchMedia('(prefers-reduced-motion: reduce)');
  const forcedColours = matchMedia('(forced-colors: active)');

  let glyphs = null;            // code page 437 code -> character
  let cells = new Uint8Array(COLUMNS * ROWS * 2);
  let cursor = { row: 1, column: 1, shown: false };
  let running = false;
  let ended = null;             // the exit status once the issue has ended
  let blinkOn = true, blinkTimer = null;
  let tickTimer = null;
  let announcementTimer = null;
  let screenName = TITLE_SUFFIX;
  let printerText = '', printerUrl = null;
  let keyStarted = null;
  let forced = null;            // the system's text and background colours in forced-colours mode, or print's
  let failure = null;           // why the module could not start
  const state = { screens: [], idles: 0, presents: 0, firstPresentAt: null, lastKeyToScreenMs: null,
                  lastDrawMs: null, lastRows: 0 };

  // --- size and place ----------------------------------------------------------------------------------

  // The screen's geometry: `scale` CSS px per PC pixel, each cell a whole number of device pixels, so every
  // line and row edge falls on the device pixel grid and every cell is drawn alike.
  const geometry = { scale: 1, ratio: 1, canvasRatio: 1, cellWidth: 9, cellHeight: 16, left: 0, top: 0, keysBeside: false,
                     zoomed: false, windowWidth: 0, windowHeight: 0, deviceWidth: 0,
                     pageZoom: 1, fittedInnerWidth: 0, fittedOuterWidth: 0, fittedOuterHeight: 0 };

  // Device px per CSS px. A zoom that keeps devicePixelRatio (WebKit's) still makes each CSS px larger
  // on the display, by the factor the window's CSS width shrank.
  function deviceRatio() { return (window.devicePixelRatio || 1) * geometry.pageZoom; }
  let advanceRatio = 0.6;  // the font's advance, in ems

  function measureFont() {
    context.font = `100px ${FONT}`;
    advanceRatio = context.measureText('M').width / 100 || 0.6;
  }

  function keysShown() { return running && coarsePointer.matches; }

  // The scale at which the screen fills the room the window leaves it, the touch keys beside it or below
  // it (whichever leaves it larger) where they are shown.
  function fittingScale(width, height, keysWidth, keysHeight) {
    const fit = (w, h) => Math.max(0.05, Math.min(w / (COLUMNS * CELL_WIDTH), h / (ROWS * CELL_HEIGHT)));
    if (!keysShown()) return { scale: fit(width, height), beside: false };
    const beside = fit(width - keysWidth - KEY_GAP, height), under = fit(width, height - keysHeight);
    return beside >= under ? { scale: beside, beside: true } : { scale: under, beside: false };
  }

  // `refit`: the screen takes the largest size the window allows; otherwise it keeps its scale (a zoom).
  function layout(refit) {
    const displayRatio = deviceRatio();
    const width = document.documentElement.clientWidth, height = window.innerHeight;
    keyRow.hidden = !keysShown();
    turnHint.hidden = !(keysShown() && portrait.matches);
    const belowHeight = below.getBoundingClientRect().height;
    let beside = false;
    if (keysShown()) {
      // The keys' room as a row below and as a column beside.
      keyRow.classList.remove('beside');
      keyRow.style.width = '';
      keyRow.style.left = keyRow.style.top = '';
    }
    if (refit || geometry.zoomed === false) {
      const keysHeight = keysShown() ? keyRow.getBoundingClientRect().height : 0;
      const keysWidth = keysShown() ? 48 : 0;
      const fitted = fittingScale(width, height - belowHeight, keysWidth, keysHeight);
      geometry.scale = fitted.scale;
      beside = fitted.beside;
      geometry.zoomed = false;
      geometry.deviceWidth = window.innerWidth * displayRatio;
      geometry.fittedInnerWidth = window.innerWidth;
      geometry.fittedOuterWidth = window.outerWidth;
      geometry.fittedOuterHeight = window.outerHeight;
    } else {
      beside = geometry.keysBeside && keysShown();
    }
    geometry.ratio = displayRatio;
    // Past a canvas of MAX_CANVAS_PIXELS (a zoom of several hundred per cent on a dense display) the
    // canvas is drawn coarser and stretched: the characters, the page's text, stay sharp.
    const ratio = Math.min(displayRatio, Math.sqrt(MAX_CANVAS_PIXELS / (COLUMNS * CELL_WIDTH * ROWS * CELL_HEIGHT)) /
                                         geometry.scale);
    geometry.canvasRatio = ratio;
    geometry.keysBeside = beside;
    geometry.windowWidth = window.innerWidth;
    geometry.windowHeight = window.innerHeight;
    // Whole device pixels per cell; a cell never grows past the room its scale gives.
    const cw = Math.max(1, Math.floor(CELL_WIDTH * geometry.scale * ratio + 1e-6));
    const ch = Math.max(1, Math.floor(CELL_HEIGHT * geometry.scale * ratio + 1e-6));
    geometry.cellWidth = cw;
    geometry.cellHeight = ch;
    const cssWidth = COLUMNS * cw / ratio, cssHeight = ROWS * ch / ratio;
    const keysRoom = beside ? 48 + KEY_GAP : 0;
    const keysBelow = keysShown() && !beside ? keyRow.getBoundingClientRect().height : 0;
    // Centred where there is room, from the window's top left where there is not; on the device grid.
    // Layout places boxes in 1/64 CSS px: a device pixel count whose CSS length that grid holds exactly
    // keeps the canvas unresampled (at ratio 1.5, 10 device px are 6.67 CSS px, which it rounds).
    const snap = (css) => {
      const most = Math.max(0, Math.floor(css * displayRatio));
      for (let d = most; d >= 0 && d > most - 64; --d) if (Number.isInteger(Math.round(d / displayRatio * 64 * 1e6) / 1e6)) return d / displayRatio;
      return most / displayRatio;
    };
    geometry.left = snap((width - cssWidth - keysRoom) / 2);
    geometry.top = snap((height - belowHeight - keysBelow - cssHeight) / 2);
    below.style.top = (geometry.top + cssHeight + keysBelow) + 'px';
    canvas.width = COLUMNS * cw;
    canvas.height = ROWS * ch;
    // The canvas is laid out at one CSS px per canvas pixel, whole numbers, then scaled down by the ratio:
    // a CSS size such as 693.33 px would be rounded in layout and stretch the canvas by a pixel.
    canvas.style.width = canvas.width + 'px';
    canvas.style.height = canvas.height + 'px';
    canvas.style.transform = `scale(${1 / ratio})`;
    frame.style.width = cssWidth + 'px';
    frame.style.height = cssHeight + 'px';
    frame.style.marginLeft = geometry.left + 'px';
    frame.style.marginTop = geometry.top + 'px';
    if (beside) {
      keyRow.classList.add('beside');
      keyRow.style.left = (geometry.left + cssWidth + KEY_GAP) + 'px';
      keyRow.style.top = geometry.top + 'px';
    }
    // The characters: one cell each, centred in it as a PC glyph is, every row at its own cell edge. Like
    // the canvas, the text is laid out in canvas pixels and scaled down, so each row's top and clip are
    // whole device pixels.
    const fontPx = Math.min(ch * 0.86, cw * 0.95 / advanceRatio);  // the row's height, or the cell's width
    const spacing = cw - advanceRatio * fontPx;
    textLayer.style.width = canvas.style.width;
    textLayer.style.height = canvas.style.height;
    textLayer.style.transform = canvas.style.transform;
    textLayer.style.fontSize = fontPx + 'px';
    textLayer.style.letterSpacing = spacing + 'px';
    for (let row = 0; row < ROWS; ++row) {
      const line = rowElements[row].style;
      line.top = (row * ch) + 'px';
      line.height = line.lineHeight = ch + 'px';
      line.paddingLeft = (spacing / 2) + 'px';
    }
    const cellCssWidth = cw / ratio;
    const thickness = Math.max(1, Math.round(2 * ch / CELL_HEIGHT));
    cursorMark.style.width = cellCssWidth + 'px';
    cursorMark.style.height = (thickness / ratio) + 'px';
    if (glyphs) draw(ALL_ROWS);
  }

  // Desktop zoom raises devicePixelRatio and shrinks the window's CSS width by the same factor: the
  // screen then keeps its CSS size, so it grows on the display as the reader asked. Any other change (a
  // new window size, another display) fits it to the window again. On a touch screen the pixel ratio is
  // the hardware's and pinch is the zoom, which moves no layout at all.
  // WebKit zooms without a new ratio: the window's outer size stays and its CSS width shrinks or grows.
  function pageZoomed() {
    return !coarsePointer.matches && geometry.fittedInnerWidth > 0 && window.outerWidth > 0 &&
           window.outerWidth === geometry.fittedOuterWidth && window.outerHeight === geometry.fittedOuterHeight &&
           (window.devicePixelRatio || 1) === geometry.ratio / geometry.pageZoom &&
           window.innerWidth !== Math.round(geometry.fittedInnerWidth / geometry.pageZoom);
  }
  function resized() {
    if (pageZoomed()) {
      // Zoom steps are a few per cent apart: two decimals undo the rounding of innerWidth to whole px.
      geometry.pageZoom = Math.round(geometry.fittedInnerWidth / window.innerWidth * 100) / 100;
      if (geometry.pageZoom === 1) {
        layout(true);
      } else {
        geometry.zoomed = true;
        layout(false);
      }
      return;
    }
    geometry.pageZoom = 1;
    const ratio = window.devicePixelRatio || 1;
    // innerWidth is whole CSS px: at a high ratio its rounding alone moves the product by up to half of it.
    const zoom = !coarsePointer.matches && ratio !== geometry.ratio &&
                 Math.abs(window.innerWidth * ratio - geometry.deviceWidth) <= Math.max(2, ratio / 2 + 0.01);
    if (zoom) geometry.zoomed = true;
    layout(!zoom && !(geometry.zoomed && sameWindow()));
  }
  function sameWindow() {
    return window.innerWidth === geometry.windowWidth && window.innerHeight === geometry.windowHeight &&
           (window.devicePixelRatio || 1) === geometry.ratio;
  }

  // --- drawing ---------------------------------------------------------------------------------------

  // `w` may span a run of cells of a horizontal line; the strokes are placed from the cell's own edges.
  function drawBox(arms, x, y, w, h) {
    const cw = geometry.cellWidth;
    const t = Math.max(1, Math.round(geometry.cellHeight / CELL_HEIGHT));
    const d = Math.max(t, Math.round(cw * 0.18));
    const cx = x + Math.floor((cw - t) / 2), cy = y + Math.floor((h - t) / 2);
    // An arm from the centre to the cell's edge, `spread` pixels either side of the centre line.
    function band(dir, spread) {
      const a = cx - spread, b = cy - spread, size = 2 * spread + t;
      if (dir === 0) context.fillRect(a, y, size, b + size - y);
      else if (dir === 1) context.fillRect(a, b, x + w - a, size);
      else if (dir === 2) context.fillRect(a, b, size, y + h - b);
      else context.fillRect(x, b, a + size - x, size);
    }
    const fg = context.fillStyle;
    // Double arms: a wide band, then its middle carved out again, so corners and tees join.
    for (let dir = 0; dir < 4; ++dir) if (arms[dir] === 2) band(dir, d);
    context.fillStyle = context.background;
    for (let dir = 0; dir < 4; ++dir) if (arms[dir] === 2) band(dir, d - t);
    context.fillStyle = fg;
    for (let dir = 0; dir < 4; ++dir) if (arms[dir] === 1) band(dir, 0);
  }

  function backgroundOf(attribute) { return forced ? forced.background : PALETTE[(attribute >> 4) & 7]; }
  function foregroundOf(attribute) { return forced ? forced.text : PALETTE[attribute & 15]; }

  // One row of the canvas: background runs, and the box-drawing and block glyphs as rectangles (the
  // characters are the page's own text, over the canvas).
  function drawRow(row) {
    const cw = geometry.cellWidth, ch = geometry.cellHeight;
    const y = row * ch, h = ch;
    const base = row * COLUMNS;
    for (let column = 0; column < COLUMNS;) {
      const background = (cells[(base + column) * 2 + 1] >> 4) & 7;
      let end = column + 1;
      while (end < COLUMNS && ((cells[(base + end) * 2 + 1] >> 4) & 7) === background) ++end;
      context.fillStyle = backgroundOf(background << 4);
      context.fillRect(column * cw, y, (end - column) * cw, h);
      column = end;
    }
    for (let column = 0; column < COLUMNS;) {
      const index = base + column, code = cells[index * 2], attribute = cells[index * 2 + 1];
      const x = column * cw, w = cw;
      let next = column + 1;
      if ((attribute & 0x80) && !blinkOn) { column = next; continue; }
      if (drawnByCanvas(code)) {
        context.fillStyle = foregroundOf(attribute);
        context.background = backgroundOf(attribute);
      }
      if (BOX[code]) {
        const arms = BOX[code];
        // A run of a horizontal line is drawn at once.
        if (!arms[0] && !arms[2])
          while (next < COLUMNS && cells[(base + next) * 2] === code && cells[(base + next) * 2 + 1] === attribute) ++next;
        drawBox(arms, x, y, (next - column) * cw, h);
      } else if (code >= 0xDB && code <= 0xDF) {
        // Blocks: full, lower half, left half, right half, upper half.
        const halfW = Math.round(w / 2), halfH = Math.round(h / 2);
        if (code === 0xDB) context.fillRect(x, y, w, h);
        else if (code === 0xDC) context.fillRect(x, y + halfH, w, h - halfH);
        else if (code === 0xDD) context.fillRect(x, y, halfW, h);
        else if (code === 0xDE) context.fillRect(x + halfW, y, w - halfW, h);
        else context.fillRect(x, y, w, halfH);
      } else if (code >= 0xB0 && code <= 0xB2) {
        context.globalAlpha = (code - 0xAF) / 4;  // light, medium and dark shade
        context.fillRect(x, y, w, h);
        context.globalAlpha = 1;
      }
      column = next;
    }
  }

  function drawnByCanvas(code) { return BOX[code] !== undefined || (code >= 0xB0 && code <= 0xB2) || (code >= 0xDB && code <= 0xDF); }
  const LINE = -1;  // a run of cells the canvas draws
  function blankCode(code) { return code === 0x20 || code === 0 || code === 0xFF || drawnByCanvas(code); }

  // The screen's characters as the PC shows them, lines and all (for tests and the golden screens).
  function screenRow(row) {
    let text = '';
    for (let column = 0; column < COLUMNS; ++column) text += glyphs[cells[(row * COLUMNS + column) * 2]];
    return text;
  }

  // One row of the page's text, in runs of one colour (blanks join any run). What the canvas draws is a
  // blank here: selected and copied text holds no frames.
  function textRow(row) {
    const base = row * COLUMNS;
    const runs = [];
    let style = null, text = '';
    for (let column = 0; column < COLUMNS; ++column) {
      const code = cells[(base + column) * 2], attribute = cells[(base + column) * 2 + 1];
      const blank = blankCode(code);
      // The canvas's lines are blanks of their own, which a selection does not paint over.
      const cellStyle = drawnByCanvas(code) ? LINE : attribute & 0x8F;  // colour and blink
      if ((!blank || cellStyle === LINE) && cellStyle !== style) {
        if (text) runs.push([style, text]);
        style = cellStyle;
        text = '';
      }
      text += blank ? ' ' : glyphs[code];
    }
    runs.push([style, text]);
    rowElements[row].replaceChildren(...runs.map(([runStyle, runText]) => {
      const span = document.createElement('span');
      span.textContent = runText;
      if (runStyle === LINE) {
        span.className = 'line';
      } else if (runStyle !== null) {
        if (!forced) span.style.color = PALETTE[runStyle & 15];
        if (runStyle & 0x80) span.className = 'blink';
      }
      return span;
    }));
  }

  function blinkSteady() { return reducedMotion.matches; }

  // Draws the rows in `rows` (bit r for row r + 1), then the cursor.
  function draw(rows) {
    for (let row = 0; row < ROWS; ++row) if (rows & (1 << row)) drawRow(row);
    textLayer.classList.toggle('blink-off', !blinkOn);
    let blinking = false;
    if (!blinkSteady()) for (let i = 1; i < cells.length; i += 2) if (cells[i] & 0x80) { blinking = true; break; }
    // A timer runs only while some cell blinks.
    if (blinking && !blinkTimer) {
      blinkTimer = setInterval(() => { blinkOn = !blinkOn; draw(ALL_ROWS); }, BLINK_MS);
    } else if (!blinking && blinkTimer) {
      clearInterval(blinkTimer);
      blinkTimer = null;
      blinkOn = true;
      draw(ALL_ROWS);
      return;
    }
    cursorMark.hidden = !cursor.shown;
    // As on the PC, the cursor takes the foreground colour of the cell it sits in.
    const under = (cursor.row - 1) * COLUMNS + (cursor.column - 1);
    if (under >= 0 && under < COLUMNS * ROWS) cursorMark.style.backgroundColor = foregroundOf(cells[under * 2 + 1]);
    const ratio = geometry.canvasRatio, thickness = Math.max(1, Math.round(2 * geometry.cellHeight / CELL_HEIGHT));
    cursorMark.style.left = ((cursor.column - 1) * geometry.cellWidth / ratio) + 'px';
    cursorMark.style.top = ((cursor.row * geometry.cellHeight - thickness) / ratio) + 'px';
  }

  // The system's colours in forced-colours mode: the screen in its text and background colours.
  function chooseColours() {
    forced = null;
    if (!forcedColours.matches) return;
    const probe = document.createElement('span');
    probe.style.cssText = 'color: CanvasText; background-color: Canvas';
    document.body.appendChild(probe);
    const style = getComputedStyle(probe);
    forced = { text: style.color, background: style.backgroundColor };
    probe.remove();
  }

  // --- selection -------------------------------------------------------------------------------------

  // The page's selection when any of it is on the screen.
  function selectionInScreen() {
    const selection = window.getSelection();
    return selection && !selection.isCollapsed && selection.rangeCount > 0 &&
           selection.getRangeAt(0).intersectsNode(textLayer) ? selection : null;
  }
  function hasSelection() {
    const selection = window.getSelection();
    return Boolean(selection && !selection.isCollapsed && selection.toString() !== '');
  }
  function clearSelection() {
    const selection = selectionInScreen();
    if (selection) selection.removeAllRanges();
  }

  // The selection's text as the reader sees it on the screen: each row's selected part without the blanks
  // that pad it to 80 columns, nor, where the part begins before the row's first character, the blanks of
  // frame and margin; a line end only between rows; no empty rows before or after the text.
  function copiedText(selection) {
    const range = selection.getRangeAt(0);
    const rows = [];
    for (const line of rowElements) {
      if (!range.intersectsNode(line)) continue;
      const part = document.createRange();
      part.selectNodeContents(line);
      if (range.compareBoundaryPoints(Range.START_TO_START, part) > 0) part.setStart(range.startContainer, range.startOffset);
      if (range.compareBoundaryPoints(Range.END_TO_END, part) < 0) part.setEnd(range.endContainer, range.endOffset);
      if (part.collapsed) continue;  // a selection that ends at the start of a row holds none of it
      const text = part.toString();
      // Where only blanks come before the part on its row, they and the part's own leading blanks are
      // frame and margin, not text.
      const lead = document.createRange();
      lead.selectNodeContents(line);
      lead.setEnd(part.startContainer, part.startOffset);
      const startsInMargin = lead.toString().trim() === '';
      // Where only blanks follow it, its own trailing blanks are the row's padding too.
      const tail = document.createRange();
      tail.selectNodeContents(line);
      tail.setStart(part.endContainer, part.endOffset);
      const endsInPadding = tail.toString().trim() === '';
      let kept = startsInMargin ? text.replace(/^ +/, '') : text;
      if (endsInPadding) kept = kept.replace(/ +$/, '');
      rows.push(kept);
    }
    while (rows.length && rows[0] === '') rows.shift();
    while (rows.length && rows[rows.length - 1] === '') rows.pop();
    return rows.join('\n');
  }
  document.addEventListener('copy', (event) => {
    const selection = selectionInScreen();
    if (!selection || !event.clipboardData) return;
    event.clipboardData.setData('text/plain', copiedText(selection));
    event.preventDefault();
  });

  // --- what screen readers hear -----------------------------------------------------------------------

  // The screen's one copy for assistive technology, under the screen's name: its reading text, as the
  // module reads it from the grid (the same rule as the other editions' reading mode), a paragraph a
  // line. A new screen is announced once; the announcement's copy leaves the page soon after.
  function readScreen(readingText) {
    const lines = readingText.split('\n').filter((line) => line !== '');
    const heard = lines.join('\n');
    if (heard === reading.dataset.heard) return;
    reading.dataset.heard = heard;
    reading.setAttribute('aria-label', `Pantalla: ${screenName}`);
    reading.replaceChildren(...lines.map((line) => {
      const paragraph = document.createElement('p');
      paragraph.textContent = line;
      return paragraph;
    }));
    say(`${screenName}.\n${heard}`);
  }

  // While the announcement is in the page the reading copy is out of the tree: the text is there once.
  function say(words) {
    announce.textContent = words;
    reading.setAttribute('aria-hidden', 'true');
    if (announcementTimer !== null) clearTimeout(announcementTimer);
    announcementTimer = setTimeout(() => {
      announcementTimer = null;
      announce.textContent = '';
      reading.removeAttribute('aria-hidden');
    }, ANNOUNCEMENT_MS);
  }

  // --- the console's calls ---------------------------------------------------------------------------

  const page = {
    started(table, palette) {
      // An error that came first was not the module's: it has started after all.
      if (failure !== null) {
        failure = null;
        failedBox.hidden = true;
        frame.hidden = below.hidden = false;
      }
      glyphs = Array.from(table, (unit) => String.fromCharCode(unit));
      for (const rgb of palette) PALETTE.push('#' + rgb.toString(16).toUpperCase().padStart(6, '0'));
      glyphs[0] = ' ';
      running = true;
      // Which keys are the magazine's and how to reload, while the issue runs: the printer's link and the
      // end line take its place in the row under the screen.
      keysLine.hidden = !printerLine.hidden;
      layout(true);
    },
    // `rows`: the rows that changed since the last present, bit r for row r + 1; `readingText`: the
    // screen's lines for screen readers.
    present(newCells, row, column, shown, rows, readingText) {
      const presentStarted = performance.now();
      cells = newCells;
      cursor = { row, column, shown };
      state.lastRows = rows;
      // A selection belongs to the screen it was made on.
      if (rows) clearSelection();
      draw(rows);
      for (let r = 0; r < ROWS; ++r) if (rows & (1 << r)) textRow(r);
      // A frame that moves only the cursor says nothing.
      if (rows) readScreen(readingText);
      state.presents += 1;
      if (state.firstPresentAt === null) state.firstPresentAt = performance.now();
      state.lastDrawMs = performance.now() - presentStarted;
      if (keyStarted !== null) {
        state.lastKeyToScreenMs = performance.now() - keyStarted;
        keyStarted = null;
      }
    },
    printed(text) {
      printerText += text;
      if (printerUrl) URL.revokeObjectURL(printerUrl);
      printerUrl = URL.createObjectURL(new Blob([printerText], { type: 'text/plain;charset=utf-8' }));
      printerLink.href = printerUrl;
      printerLine.hidden = false;
      keysLine.hidden = true;
    },
    bell() {
      try {
        const audio = new AudioContext();
        const tone = audio.createOscillator();
        tone.frequency.value = 800;
        tone.connect(audio.destination);
        tone.start();
        tone.stop(audio.currentTime + 0.2);
        tone.onended = () => audio.close();
      } catch (error) { /* no sound available */ }
    },
    ended(status) {
      running = false;
      ended = status;
      keysLine.hidden = true;
      endLine.hidden = false;
      heldBack.length = 0;
      browserKeys.clear();
      // An ended page costs nothing: the cursor stays, steady, where the program left it.
      cursorMark.classList.add('steady');
      page.clearTimer();
      // The touch keys go; the screen stays where and as large as it was.
      keyRow.hidden = true;
      say(endLine.textContent);
      document.title = `Fin del número — ${TITLE_SUFFIX}`;
    },
    setTimer(millis) {
      page.clearTimer();
      tickTimer = setTimeout(() => { tickTimer = null; Module._web_timer(); }, millis);
    },
    clearTimer() {
      if (tickTimer !== null) clearTimeout(tickTimer);
      tickTimer = null;
    },
    idle() { state.idles += 1; },
    // The module could not start: `what` is the loader's word for it. The page says so and what to try.
    startFailed(what) {
      if (failure !== null || running || ended !== null) return;
      failure = String(what);
      const noWebAssembly = typeof WebAssembly !== 'object' || /WebAssembly|wasm/i.test(failure) && /support|defined/i.test(failure);
      failedWhat.textContent = noWebAssembly ? NO_WEBASSEMBLY : MODULE_FAILED;
      failedBox.hidden = false;
      frame.hidden = true;
      below.hidden = true;
      keyRow.hidden = true;
      document.title = `No ha podido empezar — ${TITLE_SUFFIX}`;
    },
    screenEntered(screen, name) {
      state.screens.push(screen);
      if (name) {
        screenName = name;
        document.title = `${name} — ${TITLE_SUFFIX}`;
      }
    },
    // For tests and measurements: what the page shows now.
    state() {
      return {
        cells: Array.from(cells), cursor, running, ended, timerPending: tickTimer !== null,
        blinkTimer: blinkTimer !== null, screens: state.screens.slice(), idles: state.idles,
        presents: state.presents, firstPresentAt: state.firstPresentAt,
        lastKeyToScreenMs: state.lastKeyToScreenMs, lastDrawMs: state.lastDrawMs, lastRows: state.lastRows,
        printer: printerText,
        text: glyphs ? Array.from({ length: ROWS }, (_, row) => screenRow(row)) : [],
        geometry: { ...geometry }, heldBack: heldBack.map((press) => press.code), failure,
      };
    },
  };
  window.brumedaPage = page;

  // --- keys ------------------------------------------------------------------------------------------

  // KeyboardEvent.key's code point when it is a single character (not a name like "Shift"); U+FFFF, no
  // character, for a dead key, which types nothing by itself; else 0.
  function typedOf(key) {
    if (typeof key !== 'string') return 0;
    if (key === 'Dead') return 0xFFFF;
    const characters = Array.from(key);
    return characters.length === 1 ? characters[0].codePointAt(0) : 0;
  }

  // Puts a KeyboardEvent.code in the module's buffer. Codes are short ASCII names; anything else is no
  // key the PC had, and goes as none.
  function writeCode(code) {
    const buffer = Module._web_code_buffer(), capacity = Module._web_code_capacity();
    const heap = Module.HEAPU8;
    let length = 0;
    if (code.length <= capacity && /^[A-Za-z0-9]*$/.test(code)) {
      for (; length < code.length; ++length) heap[buffer + length] = code.charCodeAt(length);
    }
    heap[buffer + length] = 0;
  }

  function sendKey(code, type, repeat, locks, typed = 0) {
    if (!running || !Module._web_key_event) return false;
    writeCode(code);
    if (type === 0) keyStarted = performance.now();
    return Module._web_key_event(type, repeat ? 1 : 0, locks, typed) !== 0;
  }

  function locksOf(event) {
    if (typeof event.getModifierState !== 'function') return -1;
    return (event.getModifierState('CapsLock') ? 1 : 0) | (event.getModifierState('NumLock') ? 2 : 0) |
           (event.getModifierState('ScrollLock') ? 4 : 0);
  }

  // Whose a keydown is, by the console's one rule (web/browser_keyboard.cpp): the magazine's, the
  // browser's, or a bare Ctrl, Alt or Shift under them held back until the next key says.
  const BROWSER = 1, HELD_BACK = 2;  // else the magazine's
  function ownerOf(event) {
    const altGraph = typeof event.getModifierState === 'function' && event.getModifierState('AltGraph');
    const mods = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
                 (event.metaKey ? 8 : 0) | (altGraph ? 16 : 0) | (hasSelection() ? 32 : 0);
    writeCode(event.code || '');
    return Module._web_key_owner(mods, typedOf(event.key));
  }

  const heldBack = [];            // presses not yet delivered, in order
  const browserKeys = new Set();  // keys of the browser's chords, whose repeats and releases are its own
  const delivered = new Set();    // keys the console heard pressed and not yet released
  let composing = false;          // an input method is composing: its keys are its own

  const MODIFIERS = new Set(['ControlLeft', 'ControlRight', 'AltLeft', 'AltRight', 'ShiftLeft', 'ShiftRight']);
  function deliverHeldBack(locks) {
    // A modifier still down from a chord of the browser's joins the console's next key as it is.
    for (const code of browserKeys) {
      if (!MODIFIERS.has(code)) continue;
      browserKeys.delete(code);
      sendKey(code, 0, false, locks);
      delivered.add(code);
    }
    for (const press of heldBack.splice(0)) {
      sendKey(press.code, 0, false, press.locks);
      delivered.add(press.code);
    }
  }

  function onKeyDown(event) {
    const code = event.code || '';
    // A composition's keys (Escape among them, to cancel it) are the input method's; its text comes at
    // its end.
    if (composing || event.isComposing || event.key === 'Process') return;
    if (browserKeys.has(code) || heldBack.some((press) => press.code === code)) return;  // repeats
    if (!running || !Module._web_key_owner) return;
    const owner = ownerOf(event);
    if (owner === HELD_BACK && !event.repeat) {
      heldBack.push({ code, locks: locksOf(event) });
      return;
    }
    if (owner === BROWSER) {
      // The chord is the browser's, and so are the presses that waited for it.
      for (const press of heldBack.splice(0)) browserKeys.add(press.code);
      browserKeys.add(code);
      return;
    }
    deliverHeldBack(locksOf(event));
    clearSelection();
    if (sendKey(code, 0, event.repeat, locksOf(event), typedOf(event.key))) {
      event.preventDefault();
      if (code) delivered.add(code);
    }
  }

  function onKeyUp(event) {
    const code = event.code || '';
    if (browserKeys.delete(code)) return;
    const waiting = heldBack.findIndex((press) => press.code === code);
    if (waiting >= 0) {
      // Pressed and released alone, it is the console's after all.
      const [press] = heldBack.splice(waiting, 1);
      clearSelection();
      sendKey(press.code, 0, false, press.locks);
      if (sendKey(code, 1, false, locksOf(event))) event.preventDefault();
      return;
    }
    // Only a key the console heard pressed is released there: not one the browser had (its chord, or a
    // Tab whose focus left the page and came back), nor one held since before the page. Print Screen's
    // release alone is the console's: Windows keeps its press, and the console takes the release for both.
    if (!delivered.delete(code)) {
      if (code !== 'PrintScreen') return;
      deliverHeldBack(locksOf(event));
    }
    if (sendKey(code, 1, event.repeat, locksOf(event), typedOf(event.key))) event.preventDefault();
  }

  // What an input method composed is typed as the characters it is.
  document.addEventListener('compositionstart', () => { composing = true; }, true);
  document.addEventListener('compositionend', (event) => {
    composing = false;
    if (!running) return;
    for (const character of Array.from(event.data || '')) {
      sendKey('', 0, false, -1, character.codePointAt(0));
      sendKey('', 1, false, -1);
    }
  }, true);

  // Once the issue has ended the browser's keys are its own again (F5 reloads).
  window.addEventListener('keydown', (event) => { if (running) onKeyDown(event); }, true);
  window.addEventListener('keyup', (event) => { if (running) onKeyUp(event); }, true);

  // A window that loses the keyboard hears no keyup for keys still held.
  function keyboardLost() {
    heldBack.length = 0;
    browserKeys.clear();
    delivered.clear();
    composing = false;
    if (running && Module._web_keyboard_lost) Module._web_keyboard_lost();
  }
  window.addEventListener('blur', keyboardLost);
  document.addEventListener('visibilitychange', () => { if (document.hidden) keyboardLost(); });

  // The on-screen keys press and release like the physical ones.
  for (const button of keyRow.querySelectorAll('button')) {
    const code = button.dataset.code;
    let down = false;
    const release = () => { if (down) { down = false; sendKey(code, 1, false, -1); } };
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      button.setPointerCapture(event.pointerId);
      down = true;
      sendKey(code, 0, false, -1);
    });
    button.addEventListener('pointerup', release);
    button.addEventListener('pointercancel', release);
    button.addEventListener('lostpointercapture', release);
    // Activation without a pointer (a screen reader's click).
    button.addEventListener('click', (event) => {
      if (event.detail !== 0) return;
      sendKey(code, 0, false, -1);
      sendKey(code, 1, false, -1);
    });
  }

  window.addEventListener('resize', resized);
  for (const query of [coarsePointer, portrait]) query.addEventListener('change', () => layout(true));
  reducedMotion.addEventListener('change', () => draw(ALL_ROWS));
  forcedColours.addEventListener('change', () => {
    chooseColours();
    for (let row = 0; row < ROWS; ++row) if (glyphs) textRow(row);
    draw(ALL_ROWS);
  });
  // Printing gets the screen dark on white at a size that fits a landscape sheet, then the window's size
  // and colours again.
  function recolour() { if (glyphs) for (let row = 0; row < ROWS; ++row) textRow(row); }
  window.addEventListener('beforeprint', () => {
    forced = { text: '#000000', background: '#FFFFFF' };
    recolour();
    geometry.scale = Math.min(1000 / (COLUMNS * CELL_WIDTH), 1.4);
    geometry.zoomed = true;
    layout(false);
  });
  window.addEventListener('afterprint', () => {
    chooseColours();
    recolour();
    layout(true);
  });

  chooseColours();
  measureFont();
  layout(true);
  // A browser without WebAssembly, a module that fails to load or to instantiate: the loader aborts, or
  // an error is thrown before the console has started.
  if (typeof WebAssembly !== 'object') page.startFailed('no WebAssembly support');
  window.addEventListener('error', (event) => {
    if (running || ended !== null) return;
    const script = event.target instanceof HTMLScriptElement ? event.target.src : '';
    page.startFailed(script ? `could not load ${script}` : event.message || 'error');
  }, true);
  // The page's own font arrives a moment after the first layout; the characters' spacing follows it.
  if (document.fonts) document.fonts.load(`16px ${FONT}`).then(() => { measureFont(); layout(false); }, () => {});
})();

var Module = { onAbort(what) { window.brumedaPage.startFailed(what); } };
