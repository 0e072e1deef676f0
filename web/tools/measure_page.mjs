// The web edition's numbers, measured in headless Chromium on this machine (not a test): the page's
// weight gzip-compressed (its font apart), the first screen from navigation start and after the load
// event, script time per key, the idle cost on the menu and on the ended page; and screenshots of the
// title and a page into SHOT_DIR. Usage: node measure_page.mjs SITE_DIR [SHOT_DIR]
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

import { Browser } from '../tests/chromium.mjs';

const [siteDir, shotDir] = process.argv.slice(2);
const url = pathToFileURL(resolve(siteDir, 'index.html')).href;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let raw = 0, gzipped = 0, fontRaw = 0, fontGzipped = 0;
for (const name of readdirSync(siteDir)) {
  const bytes = readFileSync(join(siteDir, name));
  const packed = gzipSync(bytes, { level: 9 }).length;
  raw += bytes.length;
  gzipped += packed;
  if (name === 'font.css') [fontRaw, fontGzipped] = [bytes.length, packed];
}

const browser = await Browser.launch();

async function open() {
  const page = await browser.newPage();
  await page.send('Performance.enable', { timeDomain: 'threadTicks' });
  await page.goto(url);
  await page.waitFor('brumedaPage.state().presents > 0');
  return page;
}
async function metric(page, name) {
  const { metrics } = await page.send('Performance.getMetrics');
  return metrics.find((m) => m.name === name).value;
}

// First screen: several fresh loads; the page's clock starts at navigation start.
const firsts = [], fromNavigation = [];
for (let i = 0; i < 9; ++i) {
  const page = await open();
  const [fromStart, afterLoad] = await page.evaluate(`[brumedaPage.state().firstPresentAt,
      brumedaPage.state().firstPresentAt - performance.getEntriesByType('navigation')[0].loadEventStart]`);
  fromNavigation.push(fromStart);
  firsts.push(afterLoad);
  await page.close();
}

// Script time per key: each key a keydown that draws a complete new screen (menu -> page -> next page ...).
const page = await open();
await page.tap('KeyA');
const keys = ['F1', 'F1', 'F1', 'F3', 'F2', 'F1', 'F3', 'F4', 'F1', 'F1', 'F1', 'F3', 'F1', 'F2', 'F3', 'F3', 'F2'];
const scriptMs = [], pageMs = [], taskMs = [], drawMs = [];
for (const code of keys) {
  await sleep(100);
  const before = await metric(page, 'ScriptDuration');
  const taskStart = await metric(page, 'TaskDuration');
  await page.key(code, 'down');
  const after = await metric(page, 'ScriptDuration');
  scriptMs.push((after - before) * 1000);
  const state = await page.evaluate('brumedaPage.state()');
  pageMs.push(state.lastKeyToScreenMs);
  drawMs.push(state.lastDrawMs);
  await sleep(100);  // the layout and paint of the new screen follow in the next frame
  taskMs.push(((await metric(page, 'TaskDuration')) - taskStart) * 1000);
  await page.key(code, 'up');
}
// The browser's task time over 10 s of doing nothing, in ms.
async function idleMs(idlePage) {
  await sleep(500);
  const before = await metric(idlePage, 'TaskDuration');
  await sleep(10000);
  return ((await metric(idlePage, 'TaskDuration')) - before) * 1000;
}
// Idle on the menu, then on the page the issue ended on (the farewell left early with Escape).
await page.tap('F3');
const menuIdleMs = await idleMs(page);
await page.tap('F5');
await page.tap('Escape');
const ended = await page.evaluate('!brumedaPage.state().running && brumedaPage.state().cursor.shown');
const endedIdleMs = await idleMs(page);
await page.close();

if (shotDir) {
  mkdirSync(shotDir, { recursive: true });
  for (const [name, codes] of [['web-title.png', []], ['web-page.png', ['KeyA', 'F2', 'F1']]]) {
    const shot = await open();
    await shot.send('Emulation.setDeviceMetricsOverride', { width: 1500, height: 900, deviceScaleFactor: 1, mobile: false });
    await sleep(200);
    for (const code of codes) await shot.tap(code);
    const { data } = await shot.send('Page.captureScreenshot', { format: 'png' });
    writeFileSync(join(shotDir, name), Buffer.from(data, 'base64'));
    await shot.close();
  }
}
await browser.close();

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const f = (x) => x.toFixed(2);
console.log(`| page, all files, its font included | ${raw} bytes, ${gzipped} bytes gzip -9 |`);
console.log(`| of which the font (font.css) | ${fontRaw} bytes, ${fontGzipped} bytes gzip -9 |`);
const range = (list) => `median ${f(median(list))} ms, ${f(Math.min(...list))}-${f(Math.max(...list))} ms (${list.length} loads)`;
console.log(`| first screen from navigation start | ${range(fromNavigation)} |`);
console.log(`| first screen after the load event | ${range(firsts)} |`);
console.log(`| script time per keydown (DevTools ScriptDuration) | median ${f(median(scriptMs))} ms, max ${f(Math.max(...scriptMs))} ms (${keys.length} keys) |`);
console.log(`| keydown to screen committed (page clock) | median ${f(median(pageMs))} ms, max ${f(Math.max(...pageMs))} ms |`);
console.log(`| of which the page drawing the screen (page clock) | median ${f(median(drawMs))} ms, max ${f(Math.max(...drawMs))} ms |`);
console.log(`| browser task time per keydown, with layout and paint (DevTools TaskDuration) | median ${f(median(taskMs))} ms, max ${f(Math.max(...taskMs))} ms |`);
const idle = (ms) => `${f(ms)} ms busy = ${(ms / 10000 * 100).toFixed(3)} % of a core`;
console.log(`| idle on the menu, 10 s (DevTools TaskDuration) | ${idle(menuIdleMs)} |`);
console.log(`| idle on the ended page, cursor shown, 10 s (DevTools TaskDuration) | ${ended ? idle(endedIdleMs) : 'the issue did not end'} |`);
