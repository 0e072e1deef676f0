// The page around the magazine's console: forwards key events to it, draws the 80 x 25 grid it hands
// over (box-drawing glyphs drawn as lines so they join), keeps the screen's text in the page for screen
// readers, copying and tests, and shows the end of the issue and the printer's text. The console itself
// (brumeda.js) decides what every key means.
'use strict';

(function () {
  const COLUMNS = 80, ROWS = 25;
  const CELL_WIDTH = 9, CELL_HEIGHT = 16;  // a PC text cell, in CSS pixels at scale 1
  const PALETTE = [];  // the 16 colours as CSS, from the console at start
  const ALL_ROWS = (1 << ROWS) - 1;
  const BLINK_MS = 267;  // about the PC's blink rate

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
  const announce = document.getElementById('announce');
  const cursorMark = document.getElementById('cursor');
  const endLine = document.getElementById('end');
  const printerLink = document.getElementById('printer');
  const keyRow = document.getElementById('keys');

  const rowElements = [];
  for (let row = 0; row < ROWS; ++row) {
    const line = document.createElement('div');
    textLayer.appendChild(line);
    rowElements.push(line);
  }

  let glyphs = null;            // code page 437 code -> character
  let cells = new Uint8Array(COLUMNS * ROWS * 2);
  let cursor = { row: 1, column: 1, shown: false };
  let running = false;
  let ended = null;             // the exit status once the issue has ended
  let blinkOn = true, blinkTimer = null;
  let tickTimer = null;
  let scale = 1, pixelRatio = 1;
  let printerText = '', printerUrl = null;
  let keyStarted = null;
  const state = { screens: [], idles: 0, presents: 0, firstPresentAt: null, lastKeyToScreenMs: null,
                  lastDrawMs: null, lastRows: 0 };

  // --- drawing ---------------------------------------------------------------------------------------

  function chooseScale() {
    const room = document.documentElement.clientWidth - 16;
    const height = window.innerHeight - 96;
    const fit = Math.min(room / (COLUMNS * CELL_WIDTH), height / (ROWS * CELL_HEIGHT));
    // Whole steps where the window allows; a narrow screen gets the largest size that fits.
    scale = fit >= 1 ? Math.floor(fit) : Math.max(fit, 0.25);
    pixelRatio = window.devicePixelRatio || 1;
    const cssWidth = COLUMNS * CELL_WIDTH * scale, cssHeight = ROWS * CELL_HEIGHT * scale;
    canvas.width = Math.round(cssWidth * pixelRatio);
    canvas.height = Math.round(cssHeight * pixelRatio);
    frame.style.width = canvas.style.width = cssWidth + 'px';
    frame.style.height = canvas.style.height = cssHeight + 'px';
    const fontPx = CELL_HEIGHT * scale * 0.8;
    textLayer.style.fontSize = fontPx + 'px';
    textLayer.style.lineHeight = (CELL_HEIGHT * scale) + 'px';
    context.font = fontPx + 'px monospace';
    const advance = context.measureText('M').width;
    // Each character takes exactly one cell, centred in it as a PC glyph is.
    textLayer.style.letterSpacing = (CELL_WIDTH * scale - advance) + 'px';
    textLayer.style.paddingLeft = ((CELL_WIDTH * scale - advance) / 2) + 'px';
    cursorMark.style.width = (CELL_WIDTH * scale) + 'px';
    cursorMark.style.height = Math.max(2, Math.round(2 * scale)) + 'px';
  }

  function edge(index, size) { return Math.round(index * size); }

  // `w` may span a run of cells of a horizontal line; `cellWidth` sets the gap of double lines.
  function drawBox(arms, x, y, w, h, cellWidth) {
    const t = Math.max(1, Math.round(scale * pixelRatio));
    const d = Math.max(t, Math.round(cellWidth * 0.18));
    const cx = x + Math.floor(w / 2), cy = y + Math.floor(h / 2);
    const half = Math.floor(t / 2);
    // An arm from the centre to the cell's edge, `spread` pixels either side of the centre line.
    function band(dir, spread) {
      const a = cx - spread, b = cy - spread, size = 2 * spread + t;
      if (dir === 0) context.fillRect(a - half, y, size, b - y + size - half);
      else if (dir === 1) context.fillRect(a - half, b - half, x + w - a + half, size);
      else if (dir === 2) context.fillRect(a - half, b - half, size, y + h - b + half);
      else context.fillRect(x, b - half, a - x + size - half, size);
    }
    const fg = context.fillStyle;
    // Double arms: a wide band, then its middle carved out again, so corners and tees join.
    for (let dir = 0; dir < 4; ++dir) if (arms[dir] === 2) band(dir, d);
    context.fillStyle = context.background;
    for (let dir = 0; dir < 4; ++dir) if (arms[dir] === 2) band(dir, d - t);
    context.fillStyle = fg;
    for (let dir = 0; dir < 4; ++dir) if (arms[dir] === 1) band(dir, 0);
  }

  // One row of the canvas: background runs, and the box-drawing and block glyphs as rectangles (the
  // characters are the page's own text, over the canvas).
  function drawRow(row) {
    const cw = CELL_WIDTH * scale * pixelRatio, ch = CELL_HEIGHT * scale * pixelRatio;
    const y = edge(row, ch), h = edge(row + 1, ch) - y;
    const base = row * COLUMNS;
    for (let column = 0; column < COLUMNS;) {
      const background = (cells[(base + column) * 2 + 1] >> 4) & 7;
      let end = column + 1;
      while (end < COLUMNS && ((cells[(base + end) * 2 + 1] >> 4) & 7) === background) ++end;
      context.fillStyle = PALETTE[background];
      context.fillRect(edge(column, cw), y, edge(end, cw) - edge(column, cw), h);
      column = end;
    }
    for (let column = 0; column < COLUMNS;) {
      const index = base + column, code = cells[index * 2], attribute = cells[index * 2 + 1];
      const x = edge(column, cw), w = edge(column + 1, cw) - x;
      const colour = attribute & 15;
      let next = column + 1;
      if ((attribute & 0x80) && !blinkOn) { column = next; continue; }
      if (drawnByCanvas(code)) {
        context.fillStyle = PALETTE[colour];
        context.background = PALETTE[(attribute >> 4) & 7];
      }
      if (BOX[code]) {
        const arms = BOX[code];
        // A run of a horizontal line is drawn at once.
        if (!arms[0] && !arms[2])
          while (next < COLUMNS && cells[(base + next) * 2] === code && cells[(base + next) * 2 + 1] === attribute) ++next;
        drawBox(arms, x, y, edge(next, cw) - x, h, w);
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

  // One row of the page's text, in runs of one colour (blanks join any run). The glyphs the canvas draws
  // stay in the text, for reading and copying, but invisible.
  function textRow(row) {
    const base = row * COLUMNS;
    const runs = [];
    let style = null, text = '';
    for (let column = 0; column < COLUMNS; ++column) {
      const code = cells[(base + column) * 2], attribute = cells[(base + column) * 2 + 1];
      const blank = code === 0x20 || code === 0 || code === 0xFF;
      const cellStyle = drawnByCanvas(code) ? -1 : attribute & 0x8F;  // colour and blink
      if (!blank && cellStyle !== style) {
        if (text) runs.push([style, text]);
        style = cellStyle;
        text = '';
      }
      text += glyphs[code];
    }
    runs.push([style, text]);
    rowElements[row].replaceChildren(...runs.map(([runStyle, runText]) => {
      const span = document.createElement('span');
      span.textContent = runText;
      if (runStyle === -1) span.className = 'drawn';
      else if (runStyle !== null) {
        span.style.color = PALETTE[runStyle & 15];
        if (runStyle & 0x80) span.className = 'blink';
      }
      return span;
    }));
  }

  // Draws the rows in `rows` (bit r for row r + 1), then the cursor.
  function draw(rows) {
    for (let row = 0; row < ROWS; ++row) if (rows & (1 << row)) drawRow(row);
    textLayer.classList.toggle('blink-off', !blinkOn);
    let blinking = false;
    for (let i = 1; i < cells.length; i += 2) if (cells[i] & 0x80) { blinking = true; break; }
    // A timer runs only while some cell blinks.
    if (blinking && !blinkTimer) {
      blinkTimer = setInterval(() => { blinkOn = !blinkOn; draw(ALL_ROWS); }, BLINK_MS);
    } else if (!blinking && blinkTimer) {
      clearInterval(blinkTimer);
      blinkTimer = null;
      blinkOn = true;
    }
    cursorMark.hidden = !cursor.shown;
    // As on the PC, the cursor takes the foreground colour of the cell it sits in.
    const under = (cursor.row - 1) * COLUMNS + (cursor.column - 1);
    if (under >= 0 && under < COLUMNS * ROWS) cursorMark.style.backgroundColor = PALETTE[cells[under * 2 + 1] & 15];
    cursorMark.style.left = ((cursor.column - 1) * CELL_WIDTH * scale) + 'px';
    cursorMark.style.top = ((cursor.row * CELL_HEIGHT - 2) * scale) + 'px';
  }

  // --- the console's calls ---------------------------------------------------------------------------

  const page = {
    started(table, palette) {
      glyphs = Array.from(table, (unit) => String.fromCharCode(unit));
      for (const rgb of palette) PALETTE.push('#' + rgb.toString(16).toUpperCase().padStart(6, '0'));
      glyphs[0] = ' ';
      running = true;
    },
    // `rows`: the rows that changed since the last present, bit r for row r + 1.
    present(newCells, row, column, shown, rows) {
      const presentStarted = performance.now();
      cells = newCells;
      cursor = { row, column, shown };
      draw(rows);
      state.lastRows = rows;
      const lines = [];
      for (let r = 0; r < ROWS; ++r) {
        if (rows & (1 << r)) textRow(r);
        // The announcement leaves out the frames, lines and blocks, which a screen reader would spell out.
        const line = rowElements[r].textContent.replace(/[\u2500-\u259F]/g, ' ').trim();
        if (line !== '') lines.push(line);
      }
      // A completed screen is heard once, as a whole; a frame that moves only the cursor says nothing.
      const heard = lines.join('\n');
      if (heard !== announce.textContent) announce.textContent = heard;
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
      printerLink.hidden = false;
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
      endLine.hidden = false;
      keyRow.hidden = true;
      // An ended page costs nothing: the cursor stays, steady, where the program left it.
      cursorMark.classList.add('steady');
      page.clearTimer();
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
    screenEntered(screen) { state.screens.push(screen); },
    // For tests and measurements: what the page shows now.
    state() {
      return {
        cells: Array.from(cells), cursor, running, ended, timerPending: tickTimer !== null,
        blinkTimer: blinkTimer !== null, screens: state.screens.slice(), idles: state.idles,
        presents: state.presents, firstPresentAt: state.firstPresentAt,
        lastKeyToScreenMs: state.lastKeyToScreenMs, lastDrawMs: state.lastDrawMs, lastRows: state.lastRows,
        printer: printerText,
        text: rowElements.map((line) => line.textContent),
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

  function sendKey(code, type, repeat, locks, typed = 0) {
    if (!running || !Module._web_key_event) return false;
    const buffer = Module._web_code_buffer(), capacity = Module._web_code_capacity();
    const heap = Module.HEAPU8;
    let length = 0;
    // Codes are short ASCII names; anything else is no key the PC had.
    if (code.length <= capacity && /^[A-Za-z0-9]*$/.test(code)) {
      for (; length < code.length; ++length) heap[buffer + length] = code.charCodeAt(length);
    }
    heap[buffer + length] = 0;
    if (type === 0) keyStarted = performance.now();
    return Module._web_key_event(type, repeat ? 1 : 0, locks, typed) !== 0;
  }

  function locksOf(event) {
    if (typeof event.getModifierState !== 'function') return -1;
    return (event.getModifierState('CapsLock') ? 1 : 0) | (event.getModifierState('NumLock') ? 2 : 0) |
           (event.getModifierState('ScrollLock') ? 4 : 0);
  }

  function onKey(event, type) {
    if (!running) return;  // once the issue has ended the browser's keys are its own again (F5 reloads)
    if (sendKey(event.code || '', type, event.repeat, locksOf(event), typedOf(event.key))) event.preventDefault();
  }
  window.addEventListener('keydown', (event) => onKey(event, 0), true);
  window.addEventListener('keyup', (event) => onKey(event, 1), true);

  // A window that loses the keyboard hears no keyup for keys still held.
  function keyboardLost() {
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

  window.addEventListener('resize', () => { chooseScale(); draw(ALL_ROWS); });
  chooseScale();
})();

var Module = {};
