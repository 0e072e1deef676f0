// The built page in headless Chromium, driven with real key events over the DevTools protocol: the golden
// screens cell for cell, the reader's moves, the farewell's end, held keys and a lost focus, the browser's
// own key actions and shortcuts, bad input; the screen in windows of every size and pixel ratio, zoomed,
// on touch screens, read from screenshots; screen readers' view, copying, printing, forced colours.
// Usage: node browser_test.mjs [--engine=firefox|webkit] SITE_DIR GOLDEN_DIR SCENARIO_EXPORTER [test-name-filter]
// Every test runs in Chromium; those marked `everywhere` also in Firefox and in WebKit (--engine).
// Exits 77 (skipped) when the browser or the built page is missing, saying how to get them in a line that
// begins "SKIPPED: ".
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { createServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { Browser, CHROMIUM } from './chromium.mjs';
import { Firefox, WebKit, available } from './engines.mjs';
import { decodePng } from './png.mjs';

const SKIPPED = 77;
const engineFlag = process.argv.find((arg) => arg.startsWith('--engine='));
const ENGINE = engineFlag ? engineFlag.slice('--engine='.length) : 'chromium';
const [siteDir, goldenDir, exporter, filter] = process.argv.slice(2).filter((arg) => arg !== engineFlag);
const page_ = resolve(siteDir || '', 'index.html');
const INSTALL = 'apt-get install emscripten chromium';

if (ENGINE !== 'chromium' && available(ENGINE)) {
  console.log(`SKIPPED: the web edition's tests in ${ENGINE} need ${available(ENGINE)}, then make test`);
  process.exit(SKIPPED);
}
if (!existsSync(CHROMIUM) && ENGINE === 'chromium') {
  console.log(`SKIPPED: the web edition's browser tests need Chromium (${CHROMIUM}): ${INSTALL}, then make test`);
  process.exit(SKIPPED);
}
if (!existsSync(page_)) {
  if (!existsSync('/usr/bin/em++')) {
    console.log(`SKIPPED: the web edition's page is not built and emscripten is missing: ${INSTALL}, then make test`);
    process.exit(SKIPPED);
  }
  console.log(`SKIPPED: the web edition's browser tests need the page ${page_}: make web builds it (make test does both)`);
  process.exit(SKIPPED);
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

// A freshly loaded page; `display` ({ width, height, ratio, touch }) is set before it loads.
async function open(browser, display = null) {
  const page = await browser.newPage();
  if (display) await page.emulate(display);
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
const test = (name, body) => tests.push({ name, body, everywhere: false });
// A test that runs in every engine: it uses only what all three drivers give (a page, script, key
// events, a window size).
const everywhere = (name, body) => tests.push({ name, body, everywhere: true });

everywhere('golden screens, cell for cell, from the page', async (browser) => {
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
  const own = ['index.html', 'font.css', 'page.css', 'page.js', 'brumeda.js'].map((name) => base + name);
  // The module inside brumeda.js is read from a data: URL: no request leaves the page.
  const foreign = page.requests.filter((url) => !own.includes(url) && url !== 'about:blank' &&
                                                !url.startsWith('blob:') && !url.startsWith('data:'));
  check(foreign.length === 0, `requests beyond the page's files: ${foreign.map((u) => u.slice(0, 80)).join(' ')}`);
  check(own.every((url) => page.requests.includes(url)), `the page's files were not all loaded: ${page.requests}`);
  // All of it, the font included, at most 90 KB gzip-compressed.
  const weight = readdirSync(siteDir).reduce((sum, name) => sum + gzipSync(readFileSync(join(siteDir, name)), { level: 9 }).length, 0);
  check(weight <= 90000, `the page weighs ${weight} bytes gzip-compressed`);
  await page.close();
});

test('the page also works from a static server', async (browser) => {
  await servedWith(null, async (url) => {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitFor('window.brumedaPage && brumedaPage.state().presents > 0');
    await page.tap('KeyA');
    const state = await page.state();
    check(sameList(state.screens, [S.Title, S.MainMenu]), `served: screens ${state.screens}`);
    check(page.errors.length === 0, `console errors: ${page.errors.join('; ')}`);
    await page.close();
  });
});

everywhere('shift alone ends the title\'s wait', async (browser) => {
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
  // Tab, F6, F11 and F12 are the browser's (see "the browser keeps its keys").
  const read = ['F1', 'F2', 'F3', 'F4', 'F5', 'Escape', 'Space', 'Backspace', 'Enter', 'KeyA', 'ShiftLeft',
                'ArrowDown', 'F10'];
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
  const page = await open(browser, { width: 844, height: 390, ratio: 2, touch: true });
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
  // Pressed and released; and its release alone, which is all a browser on Windows gets of it.
  for (const [how, press] of [['pressed', true], ['released alone', false]]) {
    const page = await open(browser);
    await page.tap('KeyA');
    const before = await page.evaluate(LAYOUT);
    await page.key('ControlLeft', 'down', { modifiers: 2 });
    if (press) await page.key('PrintScreen', 'down', { modifiers: 2 });
    await page.key('PrintScreen', 'up', { modifiers: 2 });
    await page.key('ControlLeft', 'up');
    await page.tap('F1');
    const state = await page.state();
    const link = await page.evaluate(`(() => { const a = document.getElementById('printer');
        return { hidden: document.getElementById('printer-line').hidden, href: a.href, download: a.download }; })()`);
    check(state.screens.at(-1) === S.C1P1, `${how}: F1 after the echo: ${state.screens}`);
    check(state.printer.includes('Capitulo') && state.printer.includes('Editorial'), `${how}: the page was not echoed: ${JSON.stringify(state.printer.slice(0, 120))}`);
    check(!link.hidden && link.href.startsWith('blob:') && link.download.endsWith('.txt'), `${how}: no link: ${JSON.stringify(link)}`);
    // The link's line appeared under the screen without moving it.
    const after = await page.evaluate(LAYOUT);
    check(sameList([after.frame.x, after.frame.y, after.frame.width], [before.frame.x, before.frame.y, before.frame.width]),
          `${how}: the printer's line moved the screen: ${JSON.stringify(before.frame)} to ${JSON.stringify(after.frame)}`);
    check(page.errors.length === 0, `console errors: ${page.errors.join('; ')}`);
    await page.close();
  }
});

// --- the page for every reader -------------------------------------------------------------------------

const BOX_GLYPHS = /[\u2500-\u259F]/;

// Code page 437's box-drawing codes: the weight of the arm up, right, down, left (as the page draws them).
const ARMS = {
  0xB3: [1, 0, 1, 0], 0xBA: [2, 0, 2, 0], 0xBB: [0, 0, 2, 2], 0xBC: [2, 0, 0, 2], 0xC4: [0, 1, 0, 1],
  0xC8: [2, 2, 0, 0], 0xC9: [0, 2, 2, 0], 0xCA: [2, 2, 0, 2], 0xCB: [0, 2, 2, 2], 0xCC: [2, 2, 2, 0],
  0xB9: [2, 0, 2, 2], 0xCD: [0, 2, 0, 2], 0xCE: [2, 2, 2, 2],
};

// The frame's lines as the display shows them, from a screenshot of `rows`: every pixel of a line's cell
// is the line's colour or the background's exactly (no resampling), and every arm of a line meets its
// cell's edge with the very strokes of a straight line of its weight (so double lines keep one gap
// through corners and tees). Answers what is wrong, or ''.
// The display as device pixels (a screenshot of the whole window: a clipped one is drawn again, not read).
async function screenshot(page) {
  const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
  return decodePng(Buffer.from(data, 'base64'));
}

async function lineFaults(page, rows, fg, bg) {
  const state = await page.state();
  const { cellWidth: cw, cellHeight: ch, ratio, canvasRatio } = state.geometry;
  if (canvasRatio !== ratio) return `the canvas is not at the display's ratio (${canvasRatio} for ${ratio})`;
  const frame = await page.evaluate(`(() => { const r = document.getElementById('frame').getBoundingClientRect();
      return { x: r.x, y: r.y }; })()`);
  // Narrower than 6 device px a cell has no room for a double line's two strokes, its gap and a margin
  // either side: the vertical strokes touch the cell's edges, and there is nothing to compare.
  if (cw < 6) return '';
  const first = rows[0];
  const shot = await screenshot(page);
  const left = Math.round(frame.x * ratio), top = Math.round(frame.y * ratio);
  // Within 8 levels: a character's antialiased fringe may reach a row's edge by a fraction of a pixel.
  const near = (p, c) => Math.abs(p[0] - c[0]) <= 8 && Math.abs(p[1] - c[1]) <= 8 && Math.abs(p[2] - c[2]) <= 8;
  const pixel = (x, y) => {
    const at = ((top + first * ch + y) * shot.width + left + x) * 4;
    return shot.pixels.subarray(at, at + 3);
  };
  // An arm's cross-section at the cell's edge: '#' line, '.' background.
  const section = (column, row, dir) => {
    const x0 = column * cw, y0 = (row - first) * ch;
    let out = '';
    if (dir === 1 || dir === 3) for (let y = 0; y < ch; ++y) out += near(pixel(x0 + (dir === 1 ? cw - 1 : 0), y0 + y), fg) ? '#' : '.';
    else for (let x = 0; x < cw; ++x) out += near(pixel(x0 + x, y0 + (dir === 2 ? ch - 1 : 0)), fg) ? '#' : '.';
    return out;
  };
  const straight = {};  // `${orientation}${weight}` -> the straight line's cross-section
  const found = [];
  for (const row of rows) {
    for (let column = 0; column < 80; ++column) {
      const index = (row * 80 + column) * 2, arms = ARMS[state.cells[index]];
      if (!arms || state.cells[index + 1] !== 0x04) continue;
      for (let y = 0; y < ch; ++y)
        for (let x = 0; x < cw; ++x) {
          const p = pixel(column * cw + x, (row - first) * ch + y);
          if (!near(p, fg) && !near(p, bg)) return `row ${row + 1}, column ${column + 1}: a blended pixel ${Array.from(p)}`;
        }
      for (let dir = 0; dir < 4; ++dir) if (arms[dir]) found.push({ row, column, dir, weight: arms[dir], cut: section(column, row, dir) });
    }
  }
  for (const arm of found) {
    const key = `${arm.dir % 2 ? 'across' : 'down'}${arm.weight}`;
    straight[key] ??= arm.cut;
    const strokes = arm.cut.split(/\.+/).filter(Boolean).length;
    if (strokes !== arm.weight) return `row ${arm.row + 1}, column ${arm.column + 1}: ${strokes} strokes for a line of ${arm.weight} (${arm.cut})`;
    if (arm.cut !== straight[key])
      return `row ${arm.row + 1}, column ${arm.column + 1}, arm ${arm.dir}: ${arm.cut} where the line is ${straight[key]}`;
  }
  return found.length > 20 ? '' : `only ${found.length} arms of lines found`;
}

// Each row's characters, from the page's layout: their tops in device px must step by one cell's height
// (within one device pixel).
async function baselineFaults(page) {
  const tops = await page.evaluate(`(() => { const rows = [...document.querySelectorAll('#text > div')];
      return rows.map((row) => { const node = [...row.querySelectorAll('span')].map((s) => s.firstChild)
            .find((text) => text && /\\S/.test(text.textContent));
        if (!node) return null;
        const at = node.textContent.search(/\\S/);
        const range = document.createRange(); range.setStart(node, at); range.setEnd(node, at + 1);
        return range.getBoundingClientRect().bottom * devicePixelRatio; }); })()`);
  const { cellHeight } = (await page.state()).geometry;
  const offsets = tops.map((top, row) => (top === null ? null : top - row * cellHeight)).filter((o) => o !== null);
  if (offsets.length < 5) return `only ${offsets.length} rows with characters`;
  const spread = Math.max(...offsets) - Math.min(...offsets);
  return spread <= 1 ? '' : `rows' characters stray ${spread.toFixed(2)} device px from even steps`;
}

// Where everything is, in CSS px.
const LAYOUT = `(() => { const box = (id) => { const e = document.getElementById(id); const r = e.getBoundingClientRect();
    return { x: r.x, y: r.y, right: r.right, bottom: r.bottom, width: r.width, height: r.height,
             shown: getComputedStyle(e).display !== 'none' }; };
  return { frame: box('frame'), keys: box('keys'), below: box('below'), turn: box('turn'), how: box('how'),
           howText: document.getElementById('how').textContent,
           belowOverflow: (() => { const row = document.getElementById('below'); return row.scrollHeight - row.clientHeight; })(),
           buttons: [...document.querySelectorAll('#keys button')].map((b) => { const r = b.getBoundingClientRect();
             return { width: r.width, height: r.height }; }),
           width: innerWidth, height: innerHeight, ratio: devicePixelRatio,
           scrollWidth: document.documentElement.scrollWidth, scrollHeight: document.documentElement.scrollHeight,
           fontPx: (() => { const text = document.getElementById('text');  // laid out larger, then scaled
             return parseFloat(getComputedStyle(text).fontSize) * text.getBoundingClientRect().height / text.offsetHeight; })() }; })()`;

const DISPLAYS = [
  { name: '1280 x 800', width: 1280, height: 800 }, { name: '1366 x 768', width: 1366, height: 768 },
  { name: '1920 x 1080', width: 1920, height: 1080 },
  { name: 'phone portrait 390 x 844', width: 390, height: 844, touch: true },
  { name: 'phone landscape 844 x 390', width: 844, height: 390, touch: true },
];
const WINDOWS = [
  ...DISPLAYS.flatMap((display) => [1, 1.5, 2, 3].map((ratio) => ({ ...display, ratio }))),
  { name: 'laptop at 150 % scaling, 853 x 533', width: 853, height: 533, ratio: 1.5 },
  { name: '1366 x 768', width: 1366, height: 768, ratio: 1.25 }, { name: '1366 x 768', width: 1366, height: 768, ratio: 1.75 },
];

test('any window at any pixel ratio: the screen fills it, crisp lines, even rows, zoom kept, no scrollbar', async (browser) => {
  const faults = [];
  for (const display of WINDOWS) {
    const where = `${display.name} at ${display.ratio}`;
    const page = await open(browser, display);
    await page.tap('KeyA');  // the menu: double lines, corners and tees
    const at = await page.evaluate(LAYOUT);
    const fault = (message) => faults.push(`${where}: ${message}`);
    if (at.scrollWidth > at.width || at.scrollHeight > at.height) fault(`scrolls: ${at.scrollWidth} x ${at.scrollHeight}`);
    if (at.frame.x < 0 || at.frame.y < 0 || at.frame.right > at.width + 0.01 || at.frame.bottom > at.height + 0.01)
      fault(`the screen is outside the window: ${JSON.stringify(at.frame)}`);
    // The room the screen has, and what whole device pixels per cell leave of it: at most a pixel a cell.
    const besideKeys = display.touch && at.keys.x >= at.frame.right;
    const roomWidth = at.width - (besideKeys ? at.keys.width + 6 : 0);
    const roomHeight = at.height - at.below.height - (display.touch && !besideKeys ? at.keys.height : 0);
    const spareWidth = (roomWidth - at.frame.width) * at.ratio, spareHeight = (roomHeight - at.frame.height) * at.ratio;
    if (spareWidth > 81 && spareHeight > 26) fault(`the screen does not fill its room: ${spareWidth} x ${spareHeight} device px spare`);
    if (display.touch) {
      if (!at.keys.shown || at.buttons.some((b) => b.width < 44 || b.height < 44))
        fault(`touch keys: ${JSON.stringify(at.buttons)}`);
      if (display.width > display.height && (!besideKeys || spareHeight > 26))
        fault(`landscape: keys beside ${besideKeys}, ${spareHeight} device px of height unused`);
      if (display.width < display.height && !at.turn.shown) fault('no hint to turn the phone');
    } else if (at.keys.shown) {
      fault('touch keys shown without a touch screen');
    }
    const lines = await lineFaults(page, [0, 1, 2, 3], [0xAA, 0, 0], [0, 0, 0]) ||
                  await lineFaults(page, [20, 21, 22], [0xAA, 0, 0], [0, 0, 0]);
    if (lines) fault(lines);
    const rows = await baselineFaults(page);
    if (rows) fault(rows);
    // Desktop zoom after load: the window's CSS size shrinks as the pixel ratio grows; the characters grow
    // with it, zooming in further always larger, and back at 100 % the screen fits again.
    if (!display.touch && display.ratio <= 2) {
      let previous = at.fontPx * at.ratio;
      for (const zoom of [1.5, 2, 4, 1]) {
        const ratio = display.ratio * zoom;
        await page.emulate({ width: Math.round(display.width / zoom), height: Math.round(display.height / zoom), ratio });
        await page.waitFor(`devicePixelRatio === ${ratio} && brumedaPage.state().geometry.ratio === ${ratio}`);
        const zoomed = await page.evaluate(LAYOUT);
        const glyph = zoomed.fontPx * zoomed.ratio, expected = at.fontPx * at.ratio * zoom;
        if (Math.abs(glyph - expected) > expected * 0.05 + 1)
          fault(`at ${zoom * 100} % the characters are ${glyph.toFixed(1)} device px, not about ${expected.toFixed(1)}`);
        if (zoom > 1 && glyph <= previous) fault(`zooming in to ${zoom * 100} % made the characters no larger`);
        if (zoom === 1 && (zoomed.scrollWidth > zoomed.width || zoomed.scrollHeight > zoomed.height))
          fault('back at 100 % the page scrolls');
        previous = glyph;
      }
    }
    if (page.errors.length) fault(`console errors: ${page.errors.join('; ')}`);
    await page.close();
  }
  check(faults.length === 0, faults.join('\n      '));
  console.log(`      ${WINDOWS.length} windows`);
});

// The accessibility tree Chromium gives assistive technology: the texts of the nodes not ignored.
async function heardTree(page) {
  const { nodes } = await page.send('Accessibility.getFullAXTree');
  return nodes.filter((node) => !node.ignored).map((node) => ({ role: node.role?.value, name: String(node.name?.value ?? '') }));
}

test('screen readers: one copy of each screen without frames, words as words, its name, the end announced', async (browser) => {
  const page = await open(browser);
  await page.send('Accessibility.enable');
  await page.evaluate(`window.heard = [];
      new MutationObserver(() => heard.push([performance.now(), document.getElementById('announce').textContent]))
          .observe(document.getElementById('announce'), { childList: true, characterData: true, subtree: true });`);
  await page.tap('KeyA');
  // `first`: the copy's first line, the screen's heading; the masthead heads the menu only.
  for (const [code, name, line, first] of [['F1', 'Capítulo 1 (1)', 'Salud, compañeros.', 'Capitulo número 1: Editorial, página 1 de 4'],
                                           ['F2', 'Menú principal', 'F3 - Breve', 'BRUMEDA TOLVENARIA']]) {
    await page.evaluate('heard.length = 0; window.shownAt = performance.now();');
    await page.tap(code);
    // While the announcement is in the page the screen's text is in the tree once all the same.
    const during = (await heardTree(page)).filter((node) => node.role === 'StaticText' && node.name.includes(line));
    check(during.length <= 1, `${name}: "${line}" is in the tree ${during.length} times while announced`);
    check(await page.evaluate('document.title') === `${name} — Brúmeda Tolvenaria Nº2`, `title on ${name}: ${await page.evaluate('document.title')}`);
    // The announcement: once, the screen's name first, no frames, then gone from the page within a second.
    await page.waitFor(`document.getElementById('announce').textContent === ''`, 2000);
    const heard = (await page.evaluate('heard.map(([at, text]) => [at - shownAt, text])')).filter(([, text]) => text !== '');
    check(heard.length === 1, `${name} announced ${heard.length} times`);
    check(heard[0][1].startsWith(`${name}.`) && heard[0][1].includes(line), `${name}: announced ${JSON.stringify(heard[0][1].slice(0, 80))}`);
    check(!BOX_GLYPHS.test(heard[0][1]) && !/B R U M/.test(heard[0][1]), `${name}: noise announced: ${JSON.stringify(heard[0][1].slice(0, 120))}`);
    const gone = await page.evaluate('heard.find(([, text]) => text === "")?.[0] - shownAt');
    check(gone < 1000, `${name}: the announcement stayed ${gone} ms`);
    // The tree: the screen's text once, under a region named after the screen; no box glyph anywhere.
    const tree = await heardTree(page);
    const noisy = tree.filter((node) => BOX_GLYPHS.test(node.name));
    check(noisy.length === 0, `${name}: box glyphs in the tree: ${JSON.stringify(noisy.slice(0, 3))}`);
    const copies = tree.filter((node) => node.role === 'StaticText' && node.name.includes(line));
    check(copies.length === 1, `${name}: "${line}" is in the tree ${copies.length} times`);
    check(tree.some((node) => node.role === 'region' && node.name === `Pantalla: ${name}`), `${name}: no region named after the screen`);
    const copy = await page.evaluate(`[...document.getElementById('reading').children].map((p) => p.textContent)`);
    check(copy[0] === first, `${name}: the copy starts with ${JSON.stringify(copy[0])}`);
    check(copy.filter((text) => text.includes('BRUMEDA')).length === (first.startsWith('BRUMEDA') ? 1 : 0),
          `${name}: the masthead is read ${copy.filter((text) => text.includes('BRUMEDA')).length} times`);
  }
  await page.evaluate('heard.length = 0');
  await screensAfter(page, ['F5', 'Escape']);
  await page.waitFor('heard.some(([, text]) => text.includes("terminado"))', 2000);
  check(await page.evaluate('document.title').then((title) => title.includes('Fin')), 'the title does not say the issue ended');
  check(page.errors.length === 0, `console errors: ${page.errors.join('; ')}`);
  await page.close();
});

// What the console hears: each key event the page passes on, as [type, code].
const CONSOLE_EARS = `window.toConsole = []; (() => { const pass = Module._web_key_event;
    Module._web_key_event = (type, ...rest) => { const at = Module._web_code_buffer(); let code = '';
      for (let i = at; Module.HEAPU8[i]; ++i) code += String.fromCharCode(Module.HEAPU8[i]);
      toConsole.push([type ? 'up' : 'down', code]); return pass(type, ...rest); }; })();
    window.kept = []; for (const type of ['keydown', 'keyup'])
      window.addEventListener(type, (e) => { if (e.defaultPrevented) kept.push(type + ' ' + e.code); });
    window.copied = []; window.addEventListener('copy', (e) => copied.push(e.clipboardData.getData('text/plain')));`;

test('browser keys with real key events: the browser\'s left to it, copy with a selection, the rest the console\'s', async (browser) => {
  // The modifiers pressed in order, the key pressed and released, the modifiers released in reverse;
  // `selected`: rows 6-8 of the first page selected first. Shift alone is the PC's even before Tab.
  const ctrl = ['ControlLeft'];
  const cases = [
    { key: 'KeyC', mods: ctrl, selected: true, browser: true }, { key: 'Insert', mods: ctrl, selected: true, browser: true },
    { key: 'KeyC', mods: ['MetaLeft'], selected: true, browser: true },
    ...['Equal', 'Minus', 'Digit0', 'KeyR', 'KeyL', 'KeyF', 'KeyP', 'KeyA'].map((key) => ({ key, mods: ctrl, browser: true })),
    { key: 'KeyI', mods: ['ControlLeft', 'ShiftLeft'], browser: true }, { key: 'ArrowLeft', mods: ['AltLeft'], browser: true },
    { key: 'KeyR', mods: ['MetaLeft'], browser: true }, { key: 'KeyL', mods: ['MetaLeft'], browser: true },
    ...['Tab', 'F6', 'F11', 'F12'].map((key) => ({ key, mods: [], browser: true })),
    { key: 'Tab', mods: ['ShiftLeft'], browser: true },
    { key: 'KeyC', mods: ctrl, browser: false }, { key: 'NumpadMultiply', mods: ctrl, browser: false },
    { key: 'F1', mods: ['AltLeft'], browser: false },
  ];
  const BITS = { AltLeft: 1, ControlLeft: 2, MetaLeft: 4, ShiftLeft: 8 };
  for (const { key, mods, selected = false, browser: browsers } of cases) {
    const where = `${[...mods, key].join('+')}${selected ? ' with a selection' : ''}`;
    const page = await open(browser);
    await screensAfter(page, ['KeyA', 'F1']);
    await page.evaluate(CONSOLE_EARS);
    if (selected) await page.evaluate(`(() => { const rows = document.querySelectorAll('#text > div');
        const range = document.createRange(); range.setStart(rows[5], 0); range.setEnd(rows[7], rows[7].childNodes.length);
        getSelection().removeAllRanges(); getSelection().addRange(range); })()`);
    let modifiers = 0;
    for (const mod of mods) {
      modifiers |= BITS[mod];
      await page.key(mod, 'down', { modifiers });
    }
    await page.key(key, 'down', { modifiers, commands: key === 'KeyC' || key === 'Insert' ? ['copy'] : [] });
    await page.key(key, 'up', { modifiers });
    for (const mod of [...mods].reverse()) {
      modifiers &= ~BITS[mod];
      await page.key(mod, 'up', { modifiers });
    }
    const { toConsole, kept, copied, presents } = await page.evaluate('({ toConsole, kept, copied, presents: brumedaPage.state().presents })');
    check(presents > 1, `${where}: the page was reloaded`);
    if (browsers) {
      const shiftFirst = mods[0] === 'ShiftLeft';
      const notShift = (code) => !(shiftFirst && code === 'ShiftLeft');
      check(!toConsole.some(([, code]) => notShift(code)), `${where}: the console heard ${JSON.stringify(toConsole)}`);
      check(!kept.some((entry) => notShift(entry.split(' ')[1])), `${where}: kept from the browser: ${kept}`);
    } else {
      const expected = [...mods.map((m) => ['down', m]), ['down', key], ['up', key], ...[...mods].reverse().map((m) => ['up', m])];
      check(sameList(toConsole, expected), `${where}: the console heard ${JSON.stringify(toConsole)}`);
      check(kept.includes(`keydown ${key}`), `${where}: the key was left to the browser`);
    }
    if (selected) {
      const state = await page.state();
      const rows = state.text.slice(5, 8).map((row) => row.replace(/[\u2500-\u259F]/g, ' ').trim()).join('\n');
      check(copied.length === 1 && copied[0] === rows, `${where}: copied ${JSON.stringify(copied)}, not ${JSON.stringify(rows)}`);
      // The next key is the console's, and its new screen clears the selection.
      await page.tap('F1');
      const after = await page.evaluate('({ screens: brumedaPage.state().screens, selected: getSelection().toString() })');
      check(after.screens.at(-1) === S.C1P2 && after.selected === '', `${where}: after F1: ${JSON.stringify(after)}`);
    }
    check(page.errors.length === 0, `${where}: console errors: ${page.errors.join('; ')}`);
    await page.close();
  }
  // Ctrl alone: the console hears it at its release, which ends the title's wait.
  const page = await open(browser);
  await page.key('ControlLeft', 'down');
  check(sameList((await page.state()).screens, [S.Title]), 'Ctrl reached the console before its release');
  await page.key('ControlLeft', 'up');
  check(sameList((await page.state()).screens, [S.Title, S.MainMenu]), 'Ctrl alone did not end the title\'s wait');
  await page.close();
  // Ctrl still held after a chord of the browser's joins the console's next key.
  const again = await open(browser);
  await screensAfter(again, ['KeyA', 'F1']);
  await again.evaluate(CONSOLE_EARS);
  await again.key('ControlLeft', 'down', { modifiers: 2 });
  for (const code of ['KeyL', 'F1']) {
    await again.key(code, 'down', { modifiers: 2 });
    await again.key(code, 'up', { modifiers: 2 });
  }
  await again.key('ControlLeft', 'up');
  const heard = await again.evaluate('toConsole');
  check(sameList(heard, [['down', 'ControlLeft'], ['down', 'F1'], ['up', 'F1'], ['up', 'ControlLeft']]),
        `Ctrl+L then Ctrl+F1: the console heard ${JSON.stringify(heard)}`);
  await again.close();
  // Alt alone waits the same way.
  const alt = await open(browser);
  await alt.key('AltLeft', 'down', { modifiers: 1 });
  check(sameList((await alt.state()).screens, [S.Title]), 'Alt reached the console before its release');
  await alt.key('AltLeft', 'up');
  check(sameList((await alt.state()).screens, [S.Title, S.MainMenu]), 'Alt alone did not end the title\'s wait');
  await alt.close();
});

// The highlight read from the display: selected text cells show the selection's grey, the frame's lines
// never do. (A glyph's box is its cell shifted by half the letter spacing that centres it, so the
// highlight of the blank before a line may reach its cell's edge by that much: the middle of the cell,
// where the line's strokes are, is what counts.)
test('the selection\'s highlight covers the text, not the frame\'s lines', async (browser) => {
  const page = await open(browser, { width: 1280, height: 800, ratio: 1 });
  await screensAfter(page, ['KeyA', 'F1']);
  await page.evaluate(`(() => { const row = document.querySelectorAll('#text > div')[5];
      const range = document.createRange(); range.selectNodeContents(row);
      getSelection().removeAllRanges(); getSelection().addRange(range); })()`);
  const { geometry: { cellWidth: cw, cellHeight: ch }, cells } = await page.state();
  const frame = await page.evaluate(`(() => { const r = document.getElementById('frame').getBoundingClientRect(); return { x: r.x, y: r.y }; })()`);
  const shot = await screenshot(page);
  const grey = (column, from = 0, to = cw) => {
    let count = 0;
    for (let y = 5 * ch; y < 6 * ch; ++y)
      for (let x = column * cw + from; x < column * cw + to; ++x) {
        const at = ((Math.round(frame.y) + y) * shot.width + Math.round(frame.x) + x) * 4;
        if (Math.abs(shot.pixels[at] - 0xAA) < 8 && Math.abs(shot.pixels[at + 1] - 0xAA) < 8 && Math.abs(shot.pixels[at + 2] - 0xAA) < 8) ++count;
      }
    return count;
  };
  const lineColumns = [], textColumns = [];
  for (let column = 0; column < 80; ++column) {
    const code = cells[(5 * 80 + column) * 2];
    if (ARMS[code]) lineColumns.push(column);
    else if (code > 0x20 && code < 0x7F) textColumns.push(column);
  }
  check(lineColumns.length >= 2 && textColumns.length > 10, `row 6: lines ${lineColumns}, text ${textColumns.length}`);
  const paintedLines = lineColumns.filter((column) => grey(column, Math.floor(cw / 4), Math.ceil(cw * 3 / 4)) > 0);
  check(paintedLines.length === 0, `the highlight paints the frame's lines in columns ${paintedLines.map((c) => c + 1)}`);
  check(textColumns.every((column) => grey(column) > cw * ch / 4), 'the selected text is not highlighted');
  await page.close();
});

test('the touch keys are gone once the issue has ended', async (browser) => {
  const page = await open(browser, { width: 844, height: 390, ratio: 2, touch: true });
  await page.send('Accessibility.enable');
  const running = await page.evaluate(LAYOUT);
  check(running.keys.shown, 'no touch keys while the issue runs');
  check(!running.how.shown, 'a touch screen is told of keys it has not');
  await screensAfter(page, ['KeyA', 'F5', 'Escape']);
  check((await page.state()).ended === 0, 'the issue did not end');
  const after = await page.evaluate(`(() => { const buttons = [...document.querySelectorAll('#keys button')];
      return { display: getComputedStyle(document.getElementById('keys')).display,
               focusable: buttons.filter((b) => { b.focus(); return document.activeElement === b; }).length }; })()`);
  check(after.display === 'none' && after.focusable === 0, `after the end: ${JSON.stringify(after)}`);
  const buttons = (await heardTree(page)).filter((node) => node.role === 'button');
  check(buttons.length === 0, `buttons in the tree after the end: ${JSON.stringify(buttons)}`);
  // A phone has no F5 to name.
  const endLine = await page.evaluate('document.getElementById("end").innerText');
  check(endLine.includes('recarga la página') && !endLine.includes('F5'), `the end line on a phone: ${JSON.stringify(endLine)}`);
  const at = await page.evaluate(LAYOUT);
  check(at.scrollWidth <= at.width && at.scrollHeight <= at.height, `the ended page scrolls: ${at.scrollWidth} x ${at.scrollHeight}`);
  await page.close();
});

test('without scripts, printed, in forced colours, with reduced motion', async (browser) => {
  // Scripts off: a line that says so, and no dead buttons.
  let page = await browser.newPage();
  await page.send('Emulation.setScriptExecutionDisabled', { value: true });
  await page.goto(URL_);
  const off = await page.evaluate(`({ line: document.querySelector('.noscript')?.textContent ?? '',
      buttons: [...document.querySelectorAll('button')].filter((b) => b.getClientRects().length > 0).length })`);
  check(off.line.includes('JavaScript') && off.buttons === 0, `with scripts off: ${JSON.stringify(off)}`);
  // No empty landmark for a screen that is not there.
  await page.send('Accessibility.enable');
  const regions = (await heardTree(page)).filter((node) => node.role === 'region');
  check(regions.length === 0, `with scripts off, regions: ${JSON.stringify(regions)}`);
  await page.close();
  // Printed: the screen dark on white, no touch keys, one sheet; the page's own icon.
  page = await open(browser, { width: 844, height: 390, ratio: 2, touch: true });
  await page.tap('KeyA');
  await page.send('Emulation.setEmulatedMedia', { media: 'print' });
  await page.evaluate('window.dispatchEvent(new Event("beforeprint"))');
  const printed = await page.evaluate(LAYOUT);
  check(!printed.keys.shown && printed.frame.width > 0, `printed: keys ${printed.keys.shown}, screen ${printed.frame.width}`);
  const look = await page.evaluate(`(() => { const c = document.getElementById('screen'), data = c.getContext('2d')
        .getImageData(0, 0, c.width, c.height).data, colours = new Set();
      for (let i = 0; i < data.length; i += 4) colours.add(data[i] + ',' + data[i + 1] + ',' + data[i + 2]);
      const text = [...document.querySelectorAll('#text span')].map((span) => getComputedStyle(span).color);
      return { scheme: getComputedStyle(document.documentElement).colorScheme, colours: [...colours].sort(),
               text: [...new Set(text)], body: getComputedStyle(document.body).backgroundColor,
               icon: document.querySelector('link[rel=icon]').href.slice(0, 19) }; })()`);
  check(look.scheme === 'light' && look.icon === 'data:image/svg+xml,', `scheme and icon: ${JSON.stringify(look)}`);
  check(sameList(look.colours, ['0,0,0', '255,255,255']) && sameList(look.text, ['rgb(0, 0, 0)']) &&
        look.body === 'rgb(255, 255, 255)', `printed colours: ${JSON.stringify(look)}`);
  // Laid out for print (in the window, read from a screenshot), white outside the frame: no line of the
  // page's own runs down its sides.
  const sheet = await screenshot(page), box = printed.frame, r = printed.ratio;
  let stray = 0, firstStray = null;
  for (let y = 0; y < sheet.height; ++y)
    for (let x = 0; x < sheet.width; ++x) {
      if (x >= box.x * r - 1 && x < box.right * r + 1 && y >= box.y * r - 1 && y < box.bottom * r + 1) continue;
      const at = (y * sheet.width + x) * 4;
      if (sheet.pixels[at] === 255 && sheet.pixels[at + 1] === 255 && sheet.pixels[at + 2] === 255) continue;
      stray += 1;
      firstStray ??= { x, y, rgb: [...sheet.pixels.subarray(at, at + 3)] };
    }
  check(stray === 0, `printed: ${stray} pixels not white outside the frame, first ${JSON.stringify(firstStray)}`);
  const { data: pdf } = await page.send('Page.printToPDF', { preferCSSPageSize: true });
  const sheets = (Buffer.from(pdf, 'base64').toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length;
  check(sheets === 1, `the screen printed on ${sheets} sheets`);
  await page.evaluate('window.dispatchEvent(new Event("afterprint"))');
  await page.close();
  // Forced colours: the screen in the system's colours, no per-row backplates over it.
  page = await browser.newPage();
  await page.send('Emulation.setEmulatedMedia', { features: [{ name: 'forced-colors', value: 'active' }] });
  await page.goto(URL_);
  await page.waitFor('window.brumedaPage && brumedaPage.state().presents > 0');
  await page.tap('KeyA');
  // The colours of the canvas's pixels over the frame's first three rows: the system's two, lines in one.
  const forced = await page.evaluate(`(() => { const probe = document.createElement('span');
      probe.style.cssText = 'color: CanvasText; background: Canvas'; document.body.appendChild(probe);
      const style = getComputedStyle(probe), c = document.getElementById('screen');
      const { cellHeight: ch } = brumedaPage.state().geometry;
      const data = c.getContext('2d').getImageData(0, 0, c.width, 3 * ch).data, colours = {};
      for (let i = 0; i < data.length; i += 4) { const key = data[i] + ',' + data[i + 1] + ',' + data[i + 2];
        colours[key] = (colours[key] || 0) + 1; }
      return { text: style.color, background: style.backgroundColor, colours,
               adjust: getComputedStyle(document.getElementById('text')).forcedColorAdjust,
               inline: [...document.querySelectorAll('#text span')].filter((s) => s.style.color).length }; })()`);
  const rgb = (css) => css.match(/\d+/g).slice(0, 3).join(',');
  check(forced.adjust === 'none' && forced.inline === 0, `forced colours: the text keeps its own colours: ${JSON.stringify(forced)}`);
  const used = Object.keys(forced.colours).sort();
  check(sameList(used, [rgb(forced.text), rgb(forced.background)].sort()) && forced.colours[rgb(forced.text)] > 1000,
        `forced colours: the screen is not in the system's colours: ${JSON.stringify(forced)}`);
  await page.close();
  // Reduced motion: the report's blinking word stays.
  page = await browser.newPage();
  await page.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-reduced-motion', value: 'reduce' }] });
  await page.goto(pathToFileURL(resolve(siteDir, '..', 'report-probe', 'index.html')).href);
  await page.waitFor('window.brumedaPage && brumedaPage.state().text.some((row) => row.includes("parpadea"))');
  await sleep(600);
  const steady = await page.evaluate(`({ timer: brumedaPage.state().blinkTimer,
      shown: getComputedStyle(document.querySelector('#text .blink')).visibility })`);
  check(!steady.timer && steady.shown === 'visible', `reduced motion: ${JSON.stringify(steady)}`);
  await page.close();
});

// --- every engine ---------------------------------------------------------------------------------------

// Key events as the page's script sees them, dispatched in the page: which keydowns and keyups the page
// kept from the browser (defaultPrevented, read in a listener of the test's after the page's), and
// what the console heard. A chord is its codes pressed in order and let go in reverse.
const KEY_NAMES = { ControlLeft: 'Control', AltLeft: 'Alt', AltRight: 'AltGraph', ShiftLeft: 'Shift', MetaLeft: 'Meta',
                    Tab: 'Tab', ArrowLeft: 'ArrowLeft', Escape: 'Escape', NumLock: 'NumLock', Pause: 'Pause',
                    PrintScreen: 'PrintScreen', NumpadMultiply: '*', Equal: '=', Insert: 'Insert' };
const chordIn = (codes, typed = {}) => `(() => {
    const codes = ${JSON.stringify(codes)}, typed = ${JSON.stringify(typed)}, names = ${JSON.stringify(KEY_NAMES)};
    const flags = { ControlLeft: 'ctrlKey', AltLeft: 'altKey', ShiftLeft: 'shiftKey', MetaLeft: 'metaKey' };
    const held = {}, kept = [], heard = [];
    const pass = Module._web_key_event;
    Module._web_key_event = (type, ...rest) => { const at = Module._web_code_buffer(); let code = '';
      for (let i = at; Module.HEAPU8[i]; ++i) code += String.fromCharCode(Module.HEAPU8[i]);
      heard.push((type ? 'up ' : 'down ') + code); return pass(type, ...rest); };
    const note = (e) => { if (e.defaultPrevented) kept.push(e.type + ' ' + e.code); };
    window.addEventListener('keydown', note); window.addEventListener('keyup', note);
    const fire = (type, code) => {
      const key = typed[code] ?? names[code] ?? (/^Key[A-Z]$/.test(code) ? code.slice(3).toLowerCase() : code);
      window.dispatchEvent(new KeyboardEvent(type, { code, key, bubbles: true, cancelable: true, ...held }));
    };
    for (const code of codes) { if (flags[code]) held[flags[code]] = true; fire('keydown', code); }
    for (const code of [...codes].reverse()) { fire('keyup', code); if (flags[code]) delete held[flags[code]]; }
    Module._web_key_event = pass;
    window.removeEventListener('keydown', note); window.removeEventListener('keyup', note);
    return { kept, heard }; })()`;

everywhere('the browser keeps its keys; the magazine gets the PC\'s', async (browser) => {
  const page = await open(browser);
  await page.tap('KeyA');
  await page.tap('F1');  // a chapter page
  const faults = [];
  // The browser's: never cancelled, never heard by the console (Shift alone before Tab is the PC's).
  const theBrowsers = [['Tab'], ['ShiftLeft', 'Tab'], ['F6'], ['F11'], ['F12'], ['ControlLeft', 'KeyR'],
                       ['ControlLeft', 'KeyL'], ['ControlLeft', 'KeyF'], ['ControlLeft', 'KeyP'], ['ControlLeft', 'KeyA'],
                       ['ControlLeft', 'ShiftLeft', 'KeyI'], ['AltLeft', 'ArrowLeft'], ['MetaLeft', 'KeyR'],
                       ['MetaLeft', 'KeyL'], ['MetaLeft'], ['ControlLeft', 'Equal'], ['AltLeft', 'KeyF'],
                       ['ControlLeft', 'Insert']];
  for (const chord of theBrowsers) {
    const { kept, heard } = await page.evaluate(chordIn(chord));
    const pcShift = (entry) => chord[0] === 'ShiftLeft' && entry.endsWith(' ShiftLeft');
    if (kept.some((e) => !pcShift(e))) faults.push(`${chord.join('+')}: cancelled ${kept}`);
    if (heard.some((e) => !pcShift(e))) faults.push(`${chord.join('+')}: the console heard ${heard}`);
  }
  // The magazine's: the console hears every press and release, and the page keeps the key's.
  const theMagazines = [
    [['ControlLeft', 'F1']], [['AltLeft', 'F2']], [['ControlLeft', 'ShiftLeft', 'F3']], [['ControlLeft', 'KeyC']],
    [['ControlLeft', 'NumpadMultiply']], [['ControlLeft']], [['AltLeft']],
    [['AltRight', 'Digit2'], { Digit2: '@' }], [['ControlLeft', 'AltLeft', 'KeyQ'], { KeyQ: '@' }],
    [['AltLeft', 'KeyA'], { KeyA: 'å' }],
  ];
  for (const [chord, typed = {}] of theMagazines) {
    const { kept, heard } = await page.evaluate(chordIn(chord, typed));
    const expected = [...chord.map((c) => `down ${c}`), ...[...chord].reverse().map((c) => `up ${c}`)];
    if (!sameList(heard, expected)) faults.push(`${chord.join('+')}: the console heard ${heard}`);
    const last = chord.at(-1);
    if (chord.length > 1 && !kept.includes(`keydown ${last}`)) faults.push(`${chord.join('+')}: ${last} left to the browser`);
  }
  check(faults.length === 0, faults.join('\n      '));
  // Ctrl+F1, Alt+F2 and Ctrl+Shift+F3 turned the page, back and to the menu; nothing was left held, so
  // F1 there opens chapter 1.
  const { screens } = await page.state();
  check(sameList(screens.slice(-3), [S.C1P2, S.C1P1, S.MainMenu]), `the F keys with modifiers: ${screens}`);
  await page.tap('F1');
  check((await page.state()).screens.at(-1) === S.C1P1, `F1 after the chords: ${(await page.state()).screens}`);
  await page.close();
});

everywhere('keys with their releases: Pause holds, a lost focus lets Ctrl go, a held key ends the wait once', async (browser) => {
  const page = await open(browser);
  await page.key('KeyA', 'down');  // held: ends the title's wait; its repeats and release do nothing more
  await page.key('KeyA', 'up');
  await page.key('ControlLeft', 'down');
  await page.evaluate('window.dispatchEvent(new Event("blur"))');
  // Were Ctrl still down, Pause would be Break and no pause; F1 is trapped and waits for the pause's end.
  await page.tap('Pause');
  await page.tap('F1');
  let state = await page.state();
  check(sameList(state.screens, [S.Title, S.MainMenu]), `Pause did not hold the menu: ${state.screens}`);
  await page.key('ControlLeft', 'up');
  await page.tap('Space');
  state = await page.state();
  check(sameList(state.screens, [S.Title, S.MainMenu, S.C1P1]), `after the pause: ${state.screens}`);
  check(page.errors.length === 0, `console errors: ${page.errors.join('; ')}`);
  await page.close();
});

// Typed characters with no code of their own, as Firefox ("") and WebKit ("Unidentified") send them,
// and an input method's keys, which wait for its text.
everywhere('keys without a code type their character; a composition types its text at its end', async (browser) => {
  for (const code of ['', 'Unidentified']) {
    const page = await open(browser);
    await page.evaluate(`window.dispatchEvent(new KeyboardEvent('keydown', { code: '${code}', key: 'a', cancelable: true }))`);
    check(sameList((await page.state()).screens, [S.Title, S.MainMenu]), `an 'a' with code "${code}" did not end the wait`);
    await page.close();
  }
  const page = await open(browser);
  await page.tap('KeyA');
  await page.evaluate(`(() => {
      document.dispatchEvent(new CompositionEvent('compositionstart', { data: '' }));
      for (const key of ['Process', 'Escape']) window.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyE', key, isComposing: true, cancelable: true }));
      window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Escape', key: 'Escape', isComposing: true, cancelable: true }));
    })()`);
  check(sameList((await page.state()).screens, [S.Title, S.MainMenu]), 'a composition\'s Escape moved the magazine');
  await page.evaluate(`document.dispatchEvent(new CompositionEvent('compositionend', { data: 'é' }))`);
  // The menu reads the composed é as a key and stays (it is none of its keys); F1 then opens chapter 1.
  await page.tap('F1');
  check(sameList((await page.state()).screens, [S.Title, S.MainMenu, S.C1P1]), `after the composition: ${(await page.state()).screens}`);
  await page.close();
});

// A selection over the screen's text layer: from (row, column) to (row, column), in the page's text nodes.
const selectCells = (from, to) => `(() => { const rows = document.querySelectorAll('#text > div');
    const point = (row, column) => { let left = column;
      for (const span of rows[row].childNodes) { const text = span.firstChild, length = text ? text.length : 0;
        if (left <= length) return [text, left]; left -= length; }
      const last = rows[row].lastChild.firstChild; return [last, last.length]; };
    const range = document.createRange();
    ${from ? 'range.setStart(...point(' + from + '));' : 'range.setStart(document.body, 0);'}
    ${to ? 'range.setEnd(...point(' + to + '));' : 'range.setEnd(document.body, document.body.childNodes.length);'}
    getSelection().removeAllRanges(); getSelection().addRange(range);
    // What the page puts on the clipboard, read where it puts it (Firefox keeps an untrusted event's
    // data from the script that made it).
    const data = new DataTransfer(), copy = new ClipboardEvent('copy', { clipboardData: data, bubbles: true, cancelable: true });
    let copied = null;
    const record = (event) => { const set = event.clipboardData.setData;
      event.clipboardData.setData = function (type, value) { if (type === 'text/plain') copied = value; return set.call(this, type, value); }; };
    document.addEventListener('copy', record, true);
    document.dispatchEvent(copy);
    document.removeEventListener('copy', record, true);
    return copy.defaultPrevented ? copied : null; })()`;

everywhere('copying gives the text selected exactly as it reads', async (browser) => {
  const page = await open(browser);
  await page.tap('KeyA');
  await page.tap('F1');
  const rows = (await page.state()).text.map((row) => row.replace(/[\u2500-\u259F]/g, ' '));
  const cases = [
    // [from, to, expected]
    ['whole rows 6 to 8', '5, 0', '7, 80', rows.slice(5, 8).map((row) => row.trim()).join('\n')],
    ['stopping mid-row', '5, 20', '6, 30', rows[5].slice(20).trimEnd() + '\n' + rows[6].slice(0, 30).trim()],
    ['one row, to the next row\'s start (a triple click)', '5, 0', '6, 0', rows[5].trim()],
    ['within one row', '5, 4', '5, 9', rows[5].slice(4, 9)],
    ['from before the screen to after it', null, null,
     rows.map((row) => row.trim()).join('\n').replace(/^\n+/, '').replace(/\n+$/, '')],
  ];
  const faults = [];
  for (const [name, from, to, expected] of cases) {
    const copied = await page.evaluate(selectCells(from, to));
    if (copied !== expected) faults.push(`${name}: copied ${JSON.stringify(copied)}, not ${JSON.stringify(expected)}`);
  }
  check(faults.length === 0, faults.join('\n      '));
  // The frame's lines are blanks of their own that a selection does not paint.
  const lines = await page.evaluate(`[...document.querySelectorAll('#text > div:nth-child(6) .line')].map((s) => s.textContent)`);
  check(lines.length >= 2 && lines.every((text) => /^ +$/.test(text)), `the frame's cells in row 6: ${JSON.stringify(lines)}`);
  await page.close();
});

everywhere('the screen fits the window at a few sizes; the line about the keys and the end line move nothing', async (browser) => {
  const faults = [];
  const sizes = browser.engine === 'webkit' ? [[1280, 800], [1024, 768]] : [[1280, 800, 1], [1366, 768, 1.5], [800, 600, 2]];
  for (const [width, height, ratio = 1] of sizes) {
    const page = await browser.newPage();
    await page.emulate({ width, height, ratio });
    await page.goto(URL_);
    await page.waitFor('window.brumedaPage && brumedaPage.state().presents > 0');
    await page.tap('KeyA');
    const at = await page.evaluate(LAYOUT), { geometry } = await page.state();
    const where = `${width} x ${height} at ${ratio}`;
    if (at.scrollWidth > at.width || at.scrollHeight > at.height) faults.push(`${where}: scrolls`);
    if (at.frame.x < 0 || at.frame.y < 0 || at.frame.right > at.width + 0.01 || at.frame.bottom > at.height + 0.01)
      faults.push(`${where}: the screen is outside the window: ${JSON.stringify(at.frame)}`);
    const spareWidth = (at.width - at.frame.width) * at.ratio, spareHeight = (at.height - at.below.height - at.frame.height) * at.ratio;
    if (spareWidth > 81 && spareHeight > 26) faults.push(`${where}: ${spareWidth} x ${spareHeight} device px spare`);
    if (Math.abs(at.frame.width * at.ratio - 80 * geometry.cellWidth) > 0.5) faults.push(`${where}: cells of no whole device px`);
    // While the issue runs the row under the screen says whose the keys are and how to reload, within
    // the window and its row, clear of the screen.
    if (!at.how.shown) faults.push(`${where}: no line about the keys`);
    else if (at.how.y < at.frame.bottom - 0.01 || at.how.x < -0.01 || at.how.right > at.width + 0.01 ||
             at.how.bottom > Math.min(at.height, at.below.bottom) + 0.01 || at.belowOverflow > 0)
      faults.push(`${where}: the line about the keys is at ${JSON.stringify(at.how)} (${at.belowOverflow} px out of its row), the screen at ${JSON.stringify(at.frame)}`);
    for (const words of ['F1 a F5', 'Esc', 'de la revista', 'Ctrl+R', '⌘R', 'recarga'])
      if (!at.howText.includes(words)) faults.push(`${where}: the line about the keys lacks "${words}": ${JSON.stringify(at.howText)}`);
    // The farewell and the end: the screen stays where it was, as large.
    await page.tap('F5');
    await page.tap('Escape');
    await page.waitFor('!brumedaPage.state().running');
    const after = await page.evaluate(LAYOUT);
    const endShown = await page.evaluate('!document.getElementById("end").hidden');
    if (!endShown) faults.push(`${where}: no end line`);
    if (after.how.shown) faults.push(`${where}: the line about the keys stays after the end`);
    if (!sameList([after.frame.x, after.frame.y, after.frame.width, after.frame.height], [at.frame.x, at.frame.y, at.frame.width, at.frame.height]))
      faults.push(`${where}: the end line moved the screen from ${JSON.stringify(at.frame)} to ${JSON.stringify(after.frame)}`);
    await page.close();
  }
  check(faults.length === 0, faults.join('\n      '));
});

// A zoom keeps the screen's CSS size, so it grows on the display as the reader asked: Chromium and
// Firefox raise devicePixelRatio and shrink the window's CSS width; WebKit only shrinks innerWidth.
everywhere('a zoom is kept, in each engine\'s way of zooming', async (browser) => {
  const page = await browser.newPage();
  await page.emulate({ width: 1200, height: 800, ratio: 1 });
  await page.goto(URL_);
  await page.waitFor('window.brumedaPage && brumedaPage.state().presents > 0');
  const before = await page.evaluate(LAYOUT);
  if (browser.engine === 'webkit') {
    browser.xkeys('ctrl+plus');
    await page.waitFor(`innerWidth < ${before.width}`);
  } else {
    await page.emulate({ width: 800, height: 533, ratio: 1.5 });
    await page.waitFor('devicePixelRatio === 1.5');
  }
  await page.waitFor(`brumedaPage.state().geometry.zoomed`, 3000);
  const zoomed = await page.evaluate(LAYOUT), { geometry } = await page.state();
  // Within the whole device pixels a cell takes at the new ratio.
  check(Math.abs(zoomed.frame.width - before.frame.width) <= before.frame.width * 0.05, `zoomed, the screen went from ${before.frame.width} to ${zoomed.frame.width} CSS px`);
  check(geometry.ratio > 1.1 && Number.isInteger(geometry.cellWidth), `zoomed: ${JSON.stringify(geometry)}`);
  if (browser.engine === 'webkit') {
    browser.xkeys('ctrl+0');
    await page.waitFor(`innerWidth === ${before.width}`);
    await page.waitFor('!brumedaPage.state().geometry.zoomed', 3000);
    const back = await page.evaluate(LAYOUT);
    check(Math.abs(back.frame.width - before.frame.width) <= 1, `back at 100 % the screen is ${back.frame.width}, not ${before.frame.width}`);
  }
  await page.close();
});

// The page from a static server of the test's, with `source` as a script first in its head (same
// origin, as its policy allows) unless it is null.
async function servedWith(source, body) {
  const types = { html: 'text/html', js: 'text/javascript', css: 'text/css' };
  const server = createServer((request, response) => {
    const name = request.url === '/' ? 'index.html' : request.url.slice(1);
    if (name === 'probe.js') return response.writeHead(200, { 'Content-Type': 'text/javascript' }).end(source);
    if (!/^[a-z]+\.(html|js|css)$/.test(name) || !existsSync(join(siteDir, name))) return response.writeHead(404).end();
    let content = readFileSync(join(siteDir, name));
    if (name === 'index.html' && source !== null) content = content.toString('utf8').replace('<head>', '<head>\n<script src="probe.js"></script>');
    response.writeHead(200, { 'Content-Type': types[name.split('.').pop()] }).end(content);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  try {
    await body(`http://127.0.0.1:${server.address().port}/`);
  } finally {
    server.close();
  }
}

everywhere('a page that cannot start says so, in Spanish', async (browser) => {
  const probes = [
    ['WebAssembly removed', 'delete window.WebAssembly;', /no ofrece WebAssembly/],
    ['a module that fails', `WebAssembly.instantiate = () => Promise.reject(new Error('refused'));
        WebAssembly.instantiateStreaming = WebAssembly.instantiate;
        WebAssembly.Module = function () { throw new Error('refused'); };`, /no ha podido arrancar/],
  ];
  for (const [name, source, words] of probes) {
    await servedWith(source, async (url) => {
      const page = await browser.newPage();
      await page.goto(url);
      await page.waitFor('window.brumedaPage && brumedaPage.state().failure !== null', 8000);
      const shown = await page.evaluate(`({ text: document.getElementById('failed').hidden ? '' : document.getElementById('failed').textContent,
          screen: getComputedStyle(document.getElementById('frame')).display, running: brumedaPage.state().running })`);
      check(words.test(shown.text) && /otro navegador/.test(shown.text) && /terminal/.test(shown.text),
            `${name}: the page says ${JSON.stringify(shown.text)}`);
      check(shown.screen === 'none' && !shown.running, `${name}: ${JSON.stringify(shown)}`);
      await page.close();
    });
  }
});

// ---------------------------------------------------------------------------------------------------

const browser = await { chromium: Browser, firefox: Firefox, webkit: WebKit }[ENGINE].launch();
browser.engine = ENGINE;
let failed = 0;
for (const { name, body, everywhere: inEvery } of tests) {
  if (filter && !name.includes(filter)) continue;
  if (ENGINE !== 'chromium' && !inEvery) continue;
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
console.log(failed ? `${failed} failed in ${ENGINE}` : `all passed in ${ENGINE}`);
process.exit(failed ? 1 : 0);
