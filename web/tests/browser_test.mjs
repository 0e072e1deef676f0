// The built page in headless Chromium, driven with real key events over the DevTools protocol: the golden
// screens cell for cell, the reader's moves, the farewell's end, held keys and a lost focus, the browser's
// own key actions, and bad input.
// Usage: node browser_test.mjs SITE_DIR GOLDEN_DIR SCENARIO_EXPORTER [test-name-filter]
// Exits 77 (skipped) when Chromium or the built page is missing, saying how to get them.
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { Browser, CHROMIUM } from './chromium.mjs';

const SKIPPED = 77;
const [siteDir, goldenDir, exporter, filter] = process.argv.slice(2);
const page_ = resolve(siteDir || '', 'index.html');
const INSTALL = 'apt-get install emscripten chromium';

if (!existsSync(CHROMIUM)) {
  console.log(`SKIPPED: the web edition's browser tests need Chromium (${CHROMIUM}): ${INSTALL}, then make test`);
  process.exit(SKIPPED);
}
if (!existsSync(page_)) {
  if (!existsSync('/usr/bin/em++')) {
    console.log(`SKIPPED: the web edition's page is not built and emscripten is missing: ${INSTALL}, then make test`);
    process.exit(SKIPPED);
  }
  console.log(`FAILED: ${page_} is missing: run make web first`);
  process.exit(1);
}
const URL_ = pathToFileURL(page_).href;

const S = Object.fromEntries([
  'Title', 'MainMenu', 'C1P1', 'C1P2', 'C1P3', 'C1P4', 'C2P1', 'C2P2', 'C2P3', 'C3P1', 'C3P2', 'C3P3', 'C3P4',
  'C4P1', 'C4P2', 'C4P3', 'C4P4', 'C4P5', 'C4P6', 'C4P7', 'C4P8', 'Farewell',
].map((name, place) => [name, place + 1]));  // screen numbers: places in reading order from 1

// ---------------------------------------------------------------------------------------------------

function attributeLetter(attribute) {
  return { 0x07: '.', 0x04: 'r', 0x44: 'R', 0x0E: 'y' }[attribute] ?? '?';
}

// The page's screen in the golden files' form: its text rows (from the page's text), its attributes
// and its cursor.
function describe(state) {
  let text = '# attributes: . grey on black, r red on black, R red on red, y yellow on black\n' +
             `# cursor ${state.cursor.row},${state.cursor.column}\n`;
  for (const line of state.text) text += line + '|\n';
  text += '--\n';
  for (let row = 0; row < 25; ++row) {
    let line = '';
    for (let column = 0; column < 80; ++column) line += attributeLetter(state.cells[(row * 80 + column) * 2 + 1]);
    text += line + '|\n';
  }
  return text;
}

function firstDifference(actual, expected) {
  const a = actual.split('\n'), e = expected.split('\n');
  for (let i = 0; i < Math.max(a.length, e.length); ++i)
    if (a[i] !== e[i]) return `line ${i + 1}:\n  page:   ${JSON.stringify(a[i])}\n  golden: ${JSON.stringify(e[i])}`;
  return 'none';
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function open(browser) {
  const page = await browser.newPage();
  await page.goto(URL_);
  await page.waitFor('window.brumedaPage && brumedaPage.state().presents > 0');
  return page;
}

async function screensAfter(page, codes) {
  for (const code of codes) await page.tap(code);
  return (await page.state()).screens;
}

function sameList(actual, expected) { return JSON.stringify(actual) === JSON.stringify(expected); }

// ---------------------------------------------------------------------------------------------------

const tests = [];
const test = (name, body) => tests.push({ name, body });

test('golden screens, cell for cell, from the page', async (browser) => {
  const goldens = [
    ['title', []], ['main_menu', ['KeyA']], ['page_01_first', ['KeyA', 'F1']],
    ['page_06_middle', ['KeyA', 'F2', 'F1']], ['page_07_last', ['KeyA', 'F2', 'F1', 'F1']],
    ['farewell', ['KeyA', 'F5']],
  ];
  for (const [name, codes] of goldens) {
    const page = await open(browser);
    for (const code of codes) await page.tap(code);
    const state = await page.state();
    const expected = readFileSync(join(goldenDir, `${name}.txt`), 'utf8');
    if (name === 'title') {
      // The red bands in the standard palette's red, exactly: the middle of row 4, column 10.
      const pixel = await page.evaluate(`(() => { const c = document.getElementById('screen');
          const d = c.getContext('2d').getImageData(Math.floor(c.width / 80 * 9.5), Math.floor(c.height / 25 * 3.5), 1, 1).data;
          return [d[0], d[1], d[2]]; })()`);
      check(sameList(pixel, [0xAA, 0, 0]), `the title's band is not #AA0000: ${pixel}`);
    }
    const actual = describe(state);
    check(actual === expected, `${name} differs from its golden file at ${firstDifference(actual, expected)}`);
    check(!state.cursor.shown, `${name}: the cursor shows while the issue runs`);
    check(page.errors.length === 0, `${name}: console errors: ${page.errors.join('; ')}`);
    await page.close();
  }
});

// The module says which rows changed with each frame, and the page draws those alone: all of them first,
// then from one page of a chapter to the next the rows that differ (the golden screens check that what
// is drawn is right).
test('a new frame redraws only the rows the console says changed', async (browser) => {
  const page = await open(browser);
  const first = await page.state();
  check(first.lastRows === (1 << 25) - 1, `the first frame did not draw every row: ${first.lastRows.toString(2)}`);
  await page.tap('KeyA');
  await page.tap('F2');
  const before = await page.state();
  await page.tap('F1');
  const after = await page.state();
  check(after.screens.at(-1) === S.C2P2, `F1 did not turn the page: ${after.screens}`);
  check(after.presents === before.presents + 1, `one key, ${after.presents - before.presents} frames`);
  let differing = 0;
  for (let row = 0; row < 25; ++row)
    for (let i = row * 160; i < (row + 1) * 160; ++i)
      if (before.cells[i] !== after.cells[i]) { differing |= 1 << row; break; }
  check(differing !== 0 && differing !== (1 << 25) - 1, `the two pages differ in rows ${differing.toString(2)}`);
  check(after.lastRows === differing, `rows drawn ${after.lastRows.toString(2)}, rows changed ${differing.toString(2)}`);
  check(page.errors.length === 0, `console errors: ${page.errors.join('; ')}`);
  await page.close();
});

test('the page asks for nothing but its own files', async (browser) => {
  const page = await open(browser);
  await screensAfter(page, ['KeyA', 'F1', 'F3', 'F5', 'Escape']);
  const base = URL_.slice(0, URL_.lastIndexOf('/') + 1);
  const own = ['index.html', 'page.css', 'page.js', 'brumeda.js'].map((name) => base + name);
  // The module inside brumeda.js is read from a data: URL: no request leaves the page.
  const foreign = page.requests.filter((url) => !own.includes(url) && url !== 'about:blank' &&
                                                !url.startsWith('blob:') && !url.startsWith('data:'));
  check(foreign.length === 0, `requests beyond the page's files: ${foreign.map((u) => u.slice(0, 80)).join(' ')}`);
  check(own.every((url) => page.requests.includes(url)), `the page's files were not all loaded: ${page.requests}`);
  await page.close();
});

test('the page also works from a static server', async (browser) => {
  const types = { html: 'text/html', js: 'text/javascript', css: 'text/css' };
  const server = createServer((request, response) => {
    const name = request.url === '/' ? 'index.html' : request.url.slice(1);
    if (!/^[a-z]+\.(html|js|css)$/.test(name) || !existsSync(join(siteDir, name))) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[name.split('.').pop()] }).end(readFileSync(join(siteDir, name)));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitFor('window.brumedaPage && brumedaPage.state().presents > 0');
    await page.tap('KeyA');
    const state = await page.state();
    check(sameList(state.screens, [S.Title, S.MainMenu]), `served: screens ${state.screens}`);
    check(page.errors.length === 0, `console errors: ${page.errors.join('; ')}`);
    await page.close();
  } finally {
    server.close();
  }
});

test('shift alone ends the title\'s wait', async (browser) => {
  const page = await open(browser);
  await page.key('ShiftLeft', 'down');
  let state = await page.state();
  check(sameList(state.screens, [S.Title, S.MainMenu]), `screens after shift down: ${state.screens}`);
  await page.key('ShiftLeft', 'up');
  await page.tap('F2');
  state = await page.state();
  check(sameList(state.screens, [S.Title, S.MainMenu, S.C2P1]), `shift buffered something: ${state.screens}`);
  await page.close();
});

// The navigation scenarios (exported from their table by web_scenario_export), replayed in the page. A
// step's arrival is dispatched in one task, as the scripted platform hands all of it over before the
// program runs on; ticks are waited for in real time. Scenarios that aim a key inside a screen's drawing
// cannot be replayed in a page, nor "not yet after 90 ticks" without timing the test.
test('navigation scenarios replayed in the page', async (browser) => {
  check(exporter && existsSync(exporter), `the scenario exporter is missing: ${exporter}`);
  const scenarios = JSON.parse(execFileSync(exporter, { encoding: 'utf8' }));
  let replayed = 0;
  for (const scenario of scenarios) {
    if (!scenario.replayable || scenario.steps.some((step) => step.ticks > 0 && step.ticks < 91)) continue;
    const page = await open(browser);
    for (const step of scenario.steps) {
      if (step.events.length > 0) {
        const idles = (await page.state()).idles;
        await page.evaluate(`(() => { for (const [code, type] of ${JSON.stringify(step.events)})
            window.dispatchEvent(new KeyboardEvent(type === 'down' ? 'keydown' : 'keyup', { code, cancelable: true })); })()`);
        await page.waitFor(`brumedaPage.state().idles > ${idles} || !brumedaPage.state().running`, 2000);
      }
      if (step.ticks >= 91) await page.waitFor('!brumedaPage.state().running', 8000);
    }
    const state = await page.state();
    check(sameList(state.screens, scenario.screens), `${scenario.name}: screens ${state.screens}, expected ${scenario.screens}`);
    check(state.running === !scenario.ends, `${scenario.name}: ${state.running ? 'still running' : 'ended'}`);
    check(page.errors.length === 0, `${scenario.name}: console errors: ${page.errors.join('; ')}`);
    await page.close();
    ++replayed;
  }
  check(replayed >= scenarios.length / 2, `only ${replayed} of ${scenarios.length} scenarios could be replayed`);
  console.log(`      replayed ${replayed} of ${scenarios.length} scenarios`);
});

test('ñ typed on a Spanish keyboard ends the title\'s wait, and € with no PC key ends the farewell', async (browser) => {
  const page = await open(browser);
  await page.key('Semicolon', 'down', { key: '\u00f1', text: '\u00f1' });
  await page.key('Semicolon', 'up', { key: '\u00f1' });
  let state = await page.state();
  check(sameList(state.screens, [S.Title, S.MainMenu]), `screens after ñ: ${state.screens}`);
  // A character with no PC key at all (no code) still counts as a press.
  await page.tap('F5');
  await page.key(undefined, 'down', { key: '\u20ac', text: '\u20ac' });
  state = await page.state();
  check(!state.running && state.ended === 0, `€ on the farewell did not end the issue`);
  check(page.errors.length === 0, `console errors: ${page.errors.join('; ')}`);
  await page.close();
});

test('a pause holds the page; a keyup for a key never pressed does not end it', async (browser) => {
  const page = await open(browser);
  await screensAfter(page, ['KeyA', 'F1']);
  await page.key('ControlLeft', 'down');
  await page.tap('NumLock');
  await page.key('ControlLeft', 'up');
  await page.key('KeyZ', 'up');  // never pressed: while paused a release would count as a press
  await page.tap('F1');          // trapped: remembered, does not end the pause
  let state = await page.state();
  check(sameList(state.screens, [S.Title, S.MainMenu, S.C1P1]), `the pause did not hold: ${state.screens}`);
  await page.tap('Space');
  state = await page.state();
  check(sameList(state.screens, [S.Title, S.MainMenu, S.C1P1, S.C1P2]), `after the pause: ${state.screens}`);
  await page.close();
});

test('a lost focus releases every key held', async (browser) => {
  // A blur; the page frozen and thawed (where the browser blurs it first); the page hidden alone, with
  // no blur at all, as a browser may report it when its tab is switched away.
  const hiddenAlone = `(() => { Object.defineProperty(document, 'hidden', { value: true, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
      delete document.hidden; })()`;
  for (const [lose, losing] of [['blurred', 'window.dispatchEvent(new Event("blur"))'], ['frozen', null],
                                ['hidden alone', hiddenAlone]]) {
    const page = await open(browser);
    await screensAfter(page, ['KeyA', 'F1']);
    await page.key('ControlLeft', 'down');
    if (losing) {
      await page.evaluate(losing);
    } else {
      await page.send('Page.setWebLifecycleState', { state: 'frozen' });
      await page.send('Page.setWebLifecycleState', { state: 'active' });
    }
    // Were Ctrl still held, this would be Ctrl+Num Lock: the pause, and F1 would wait for its end.
    await page.tap('NumLock');
    await page.tap('F1');
    const state = await page.state();
    check(sameList(state.screens, [S.Title, S.MainMenu, S.C1P1, S.C1P2]), `${lose}: Ctrl stayed held: ${state.screens}`);
    await page.key('ControlLeft', 'up');  // the late keyup is dropped
    check(page.errors.length === 0, `console errors: ${page.errors.join('; ')}`);
    await page.close();
  }
});

test('every key the magazine reads is kept from the browser while the issue runs, and only then', async (browser) => {
  const recorder = `window.seen = []; for (const type of ['keydown', 'keyup'])
      window.addEventListener(type, (e) => seen.push([type, e.code, e.defaultPrevented]));`;
  const read = ['F1', 'F2', 'F3', 'F4', 'F5', 'Escape', 'Space', 'Backspace', 'Tab', 'Enter', 'KeyA', 'ShiftLeft',
                'ArrowDown', 'F11', 'F12'];
  // Each key on the title (where any key ends the wait) and on the menu (which reads every key).
  for (const code of read) {
    const page = await open(browser);
    await page.evaluate(recorder);
    await page.tap(code);
    await page.tap('KeyA');
    if ((await page.state()).screens.at(-1) === S.MainMenu) await page.tap(code);
    const seen = await page.evaluate('seen');
    const notKept = seen.filter(([, , prevented]) => !prevented);
    check(notKept.length === 0, `not kept from the browser: ${JSON.stringify(notKept)}`);
    check(seen.filter(([, c]) => c === code).length >= 2, `${code} was not seen: ${JSON.stringify(seen)}`);
    await page.close();
  }
  // Once the issue has ended, F5 reloads it again.
  const page = await open(browser);
  await screensAfter(page, ['KeyA', 'F5', 'Escape']);
  check((await page.state()).ended === 0, 'the issue did not end');
  await page.evaluate(recorder);
  await page.tap('F5');
  const after = await page.evaluate('seen');
  check(after.length > 0 && after.every(([, , prevented]) => !prevented), `kept after the end: ${JSON.stringify(after)}`);
  await page.close();
});

test('the farewell ends the issue after five seconds, cursor shown below the panel', async (browser) => {
  const page = await open(browser);
  await screensAfter(page, ['KeyA']);
  // The wait is timed on the page's own clock, from the timer the farewell sets to the end: the test's
  // clock runs late by as much as a busy machine keeps it from its turn. Counts the timers set from here
  // on, and the script side's idles once F5 is down and up again.
  await page.evaluate(`window.timersSet = 0; window.timerSetAt = null; window.endedAt = null;
      window.idlesInWait = null;
      const set = brumedaPage.setTimer, ended = brumedaPage.ended, idle = brumedaPage.idle;
      brumedaPage.setTimer = (millis) => { timersSet += 1; timerSetAt ??= performance.now(); set(millis); };
      brumedaPage.ended = (status) => { endedAt = performance.now(); ended(status); };
      brumedaPage.idle = () => { if (idlesInWait !== null && endedAt === null) idlesInWait += 1; idle(); };`);
  await page.tap('F5');
  await page.evaluate('idlesInWait = 0');
  let state = await page.state();
  check(state.running && state.timerPending, 'no timer set for the farewell\'s ticks');
  await page.waitFor('!brumedaPage.state().running', 5000 + 10000);  // the wait, and patience
  state = await page.state();
  const { timersSet, idlesInWait, waited } =
      await page.evaluate('({ timersSet, idlesInWait, waited: endedAt - timerSetAt })');
  check(waited >= 4900, `the farewell ended after ${waited} ms`);
  // No tick before the last changes anything: one timer for the whole wait.
  check(timersSet === 1, `${timersSet} timers set during the farewell`);
  // The ticks run on the arrival side; the script side stays suspended until the last one.
  check(idlesInWait === 0, `the script side woke ${idlesInWait} times during the wait`);
  check(state.cursor.shown && state.cursor.row === 19 && state.cursor.column === 1,
        `cursor at the end: ${JSON.stringify(state.cursor)}`);
  // The cursor takes its cell's foreground, red there (attribute 0x04), as on the PC.
  const under = state.cells[((19 - 1) * 80 + 0) * 2 + 1];
  const colour = await page.evaluate('getComputedStyle(document.getElementById("cursor")).backgroundColor');
  check(under === 0x04 && colour === 'rgb(170, 0, 0)', `the cursor over attribute ${under} is ${colour}`);
  check(!state.timerPending, 'a timer is still set after the end');
  const endLine = await page.evaluate('document.getElementById("end").hidden ? "" : document.getElementById("end").textContent');
  check(endLine.includes('terminado'), `no end line outside the screen: "${endLine}"`);
  check(page.errors.length === 0, `console errors: ${page.errors.join('; ')}`);
  await page.close();
});

// Nothing due: no timer, no blink timer, no animation (a running CSS animation restyles the page every
// frame), and the program does not wake.
test('waiting for a key and the ended page set no timer and run no animation', async (browser) => {
  const page = await open(browser);
  for (const [where, codes] of [['the title', []], ['the menu', ['KeyA']], ['the ended page', ['F5', 'Escape']]]) {
    await screensAfter(page, codes);
    await sleep(100);
    const before = await page.state();
    await sleep(300);
    const after = await page.state();
    check(where !== 'the ended page' || (!after.running && after.cursor.shown), `${where}: not ended with the cursor shown`);
    check(!after.timerPending && !after.blinkTimer, `${where}: a timer is set`);
    const animations = await page.evaluate(`document.getAnimations().filter((a) => a.playState === 'running')
        .map((a) => (a.animationName || 'animation') + ' on ' + a.effect.target.id)`);
    check(animations.length === 0, `${where}: animations run: ${animations}`);
    check(after.idles === before.idles && after.presents === before.presents,
          `${where}: the page worked: ${before.idles}->${after.idles} idles`);
  }
  await page.close();
});

test('bad input: unknown keys, no code, a storm, a page hidden for ten seconds', async (browser) => {
  const page = await open(browser);
  await page.tap('KeyA');
  const menu = await page.state();
  for (const code of ['IntlRo', 'Lang1', 'AudioVolumeUp', 'NumpadEqual', 'Fn', 'BrowserBack'])
    await page.tap(code);
  await page.key(undefined, 'down', { key: 'x' });
  await page.key(undefined, 'up', { key: 'x' });
  // Thousands of events in one task: letters, unknown codes, no codes, releases of keys never pressed.
  await page.evaluate(`(() => {
    const codes = ['KeyQ', 'KeyW', '', 'Nonsense', 'Digit7', 'ShiftLeft', 'ArrowLeft', 'Numpad5', 'x'.repeat(40), 'é'];
    for (let i = 0; i < 5000; ++i) {
      const code = codes[i % codes.length];
      window.dispatchEvent(new KeyboardEvent(i % 3 === 2 ? 'keyup' : 'keydown', { code, repeat: i % 7 === 0 }));
    }
    window.dispatchEvent(new KeyboardEvent('keyup', { code: 'ShiftLeft' }));
  })()`);
  await sleep(100);
  let state = await page.state();
  check(sameList(state.screens, menu.screens) && sameList(state.cells, menu.cells), 'the storm changed the menu');
  await page.send('Page.setWebLifecycleState', { state: 'frozen' });
  const hidden = await page.evaluate('document.visibilityState');
  await sleep(10000);
  await page.send('Page.setWebLifecycleState', { state: 'active' });
  state = await page.state();
  check(sameList(state.cells, menu.cells) && state.running, 'the menu changed while hidden');
  await page.tap('F2');
  state = await page.state();
  check(state.screens.at(-1) === S.C2P1, `the menu no longer answers (hidden state "${hidden}"): ${state.screens}`);
  check(page.errors.length === 0, `console errors: ${page.errors.join('; ')}`);
  await page.close();
});

test('an error report shows as on the terminal, waits for its key, then the issue ends', async (browser) => {
  // The page make web builds beside the site for this test, whose program fails on purpose.
  const probe = pathToFileURL(resolve(siteDir, '..', 'report-probe', 'index.html')).href;
  const page = await browser.newPage();
  await page.goto(probe);
  // The report's brief pause drops keys; its key wait begins with the program's first idle (the probe
  // has none before).
  await page.waitFor('window.brumedaPage && brumedaPage.state().idles > 0');
  let state = await page.state();
  const report = state.text.map((row) => row.trimEnd());
  check(report[2] === '    antes del fallo' && report[3] === 'parpadea', `the screen before the report: ${report.slice(2, 4)}`);
  check(/^Illegal function call in module BT-2     at address [0-9A-F]{4}:[0-9A-F]{4}$/.test(report[5]),
        `the report line: ${JSON.stringify(report[5])}`);
  check(report[6] === '' && report[7] === 'Hit any key to return to system', `after it: ${JSON.stringify(report.slice(6, 8))}`);
  // The blinking word blinks: a timer runs while it is on the screen, and its cells come and go.
  check(state.blinkTimer && state.cells[(3 * 80) * 2 + 1] === 0x84, 'no blinking cells, or no blink timer');
  // Looked at until both are seen: a busy machine may run the blink's timer late.
  const blinkPixels = new Set();
  for (const until = Date.now() + 10000; blinkPixels.size < 2 && Date.now() < until;) {
    blinkPixels.add(await page.evaluate(`getComputedStyle(document.querySelector('#text .blink')).visibility`));
    await sleep(90);
  }
  check(blinkPixels.size === 2, 'the blinking word did not come and go');
  check(state.running, 'the report did not wait for its key');
  await page.tap('KeyQ');
  state = await page.state();
  check(!state.running && state.ended === 1, `after the key: running ${state.running}, status ${state.ended}`);
  check(state.cursor.shown, 'no cursor after the report');
  check(page.errors.length === 0, `console errors: ${page.errors.join('; ')}`);
  await page.close();
});

test('the on-screen keys press and release like the physical ones', async (browser) => {
  const page = await open(browser);
  await page.tap('KeyA');
  for (const code of ['F2', 'F1']) {
    const { x, y } = await page.evaluate(`(() => { const r = document.querySelector('button[data-code="${code}"]')
        .getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
    for (const type of ['mousePressed', 'mouseReleased'])
      await page.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
  }
  const state = await page.state();
  check(sameList(state.screens, [S.Title, S.MainMenu, S.C2P1, S.C2P2]), `screens after F2, F1 on screen: ${state.screens}`);
  await page.close();
});

test('ctrl+print screen sends what is printed to a text the reader can save', async (browser) => {
  const page = await open(browser);
  await page.tap('KeyA');
  await page.key('ControlLeft', 'down');
  await page.tap('PrintScreen');
  await page.key('ControlLeft', 'up');
  await page.tap('F1');
  const state = await page.state();
  const link = await page.evaluate(`(() => { const a = document.getElementById('printer');
      return { hidden: a.hidden, href: a.href, download: a.download }; })()`);
  check(state.screens.at(-1) === S.C1P1, `F1 after the echo: ${state.screens}`);
  check(state.printer.includes('Capitulo') && state.printer.includes('Editorial'), `the page was not echoed: ${JSON.stringify(state.printer.slice(0, 120))}`);
  check(!link.hidden && link.href.startsWith('blob:') && link.download.endsWith('.txt'), `no link: ${JSON.stringify(link)}`);
  check(page.errors.length === 0, `console errors: ${page.errors.join('; ')}`);
  await page.close();
});

test('the screen\'s text is in the page and heard once per screen, without its lines', async (browser) => {
  const page = await open(browser);
  await page.tap('KeyA');
  let state = await page.state();
  check(state.text.length === 25 && state.text.every((row) => row.length === 80), 'the text is not 25 rows of 80');
  // The rows are the page's text, in order, as a reader selects and copies them.
  const shown = (await page.evaluate('document.getElementById("text").innerText')).split('\n');
  check(sameList(shown.map((row) => row.trimEnd()), state.text.map((row) => row.trimEnd())),
        `the page's text is not the screen's rows: ${JSON.stringify(shown.slice(0, 3))}`);
  check(await page.evaluate('document.getElementById("announce").getAttribute("aria-live")') === 'polite',
        'the announcement is not a polite live region');
  // Every change of the live region from here on, as assistive technology would hear it.
  await page.evaluate(`window.heard = [];
      new MutationObserver((records) => { for (const r of records) heard.push(r.target.textContent); })
          .observe(document.getElementById('announce'), { childList: true, characterData: true, subtree: true });`);
  await page.tap('F2');  // chapter 2's first page: framed, with rules and blocks
  state = await page.state();
  check(state.screens.at(-1) === S.C2P1, `F2 did not open chapter 2: ${state.screens}`);
  const heard = await page.evaluate('heard');
  check(heard.length === 1, `the screen was announced ${heard.length} times`);
  const box = /[\u2500-\u259F]/;
  check(!box.test(heard[0]), `box-drawing characters are read out: ${JSON.stringify((heard[0].match(/[\u2500-\u259F]+/g) || []).slice(0, 5))}`);
  const expected = state.text.map((row) => row.replace(/[\u2500-\u259F]/g, ' ').trim()).filter((row) => row !== '');
  check(expected.length > 5 && heard[0] === expected.join('\n'), `the announcement is not the screen's rows: ${JSON.stringify(heard[0].slice(0, 200))}`);
  // The visible text keeps the screen's characters exactly, lines and all.
  check(state.text.some((row) => box.test(row)), 'the page\'s text lost the box-drawing characters');
  await page.close();
});

// ---------------------------------------------------------------------------------------------------

const browser = await Browser.launch();
let failed = 0;
for (const { name, body } of tests) {
  if (filter && !name.includes(filter)) continue;
  const started = Date.now();
  try {
    await body(browser);
    console.log(`ok    ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL  ${name}\n      ${error.message}`);
  }
}
await browser.close();
console.log(failed ? `${failed} failed` : 'all passed');
process.exit(failed ? 1 : 0);
