// A small client of Chromium's DevTools protocol over --remote-debugging-pipe (no npm package): starts
// headless Chromium that talks to no outside host, opens pages, evaluates script in them and sends real
// input events. Messages are JSON, each ended by a NUL byte, written to the browser's fd 3 and read from
// its fd 4.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { PageBase } from './engines.mjs';

export const CHROMIUM = process.env.BRUMEDA_CHROMIUM || '/usr/bin/chromium';

// Everything that would reach outside: background networking, updates, sync, reporting, safe browsing.
const QUIET_FLAGS = [
  '--headless=new', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--disable-domain-reliability', '--disable-client-side-phishing-detection',
  '--no-first-run', '--no-default-browser-check', '--disable-breakpad', '--metrics-recording-only',
  '--remote-debugging-pipe', '--window-size=800,600',
];

export class Browser {
  static async launch() {
    const profile = mkdtempSync(join(tmpdir(), 'brumeda-chromium-'));
    const flags = [...QUIET_FLAGS, `--user-data-dir=${profile}`];
    // Chromium refuses to run as root with its sandbox; as any other user it keeps it.
    if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
    const child = spawn(CHROMIUM, [...flags, 'about:blank'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    child.stderr.on('data', () => {});  // a harmless D-Bus complaint, among others
    const browser = new Browser(child, profile);
    await browser.send('Target.setDiscoverTargets', { discover: false });
    return browser;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Map();  // sessionId -> handler of events
    this.input = child.stdio[3];
    let buffered = Buffer.alloc(0);
    child.stdio[4].on('data', (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      let end;
      while ((end = buffered.indexOf(0)) >= 0) {
        const message = JSON.parse(buffered.subarray(0, end).toString('utf8'));
        buffered = buffered.subarray(end + 1);
        this.dispatch(message);
      }
    });
    this.exited = new Promise((resolve) => child.on('exit', resolve));
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const waiter = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (!waiter) return;
      if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
      else waiter.resolve(message.result);
      return;
    }
    const handler = this.listeners.get(message.sessionId);
    if (handler) handler(message.method, message.params);
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.input.write(JSON.stringify(message) + '\0');
    });
  }

  async newPage() {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, targetId, sessionId);
    this.listeners.set(sessionId, (method, params) => page.event(method, params));
    await page.send('Runtime.enable');
    await page.send('Log.enable');
    await page.send('Page.enable');
    await page.send('Network.enable');
    return page;
  }

  async close() {
    try {
      await Promise.race([this.send('Browser.close'), new Promise((r) => setTimeout(r, 2000))]);
    } catch (error) { /* already gone */ }
    await Promise.race([this.exited, new Promise((r) => setTimeout(r, 3000))]);
    if (this.child.exitCode === null) this.child.kill('SIGKILL');
    rmSync(this.profile, { recursive: true, force: true });
  }
}

// The DOM key value and virtual key code Chromium wants alongside `code` for the keys the tests press.
function keyFields(code) {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return { key: letter[1].toLowerCase(), windowsVirtualKeyCode: letter[1].charCodeAt(0) };
  const f = /^F(\d+)$/.exec(code);
  if (f) return { key: code, windowsVirtualKeyCode: 111 + Number(f[1]) };
  const named = {
    Escape: ['Escape', 27], ShiftLeft: ['Shift', 16], ShiftRight: ['Shift', 16], ControlLeft: ['Control', 17],
    ControlRight: ['Control', 17], AltLeft: ['Alt', 18], Space: [' ', 32], Backspace: ['Backspace', 8],
    Tab: ['Tab', 9], Enter: ['Enter', 13], ArrowDown: ['ArrowDown', 40], ArrowUp: ['ArrowUp', 38],
    ArrowLeft: ['ArrowLeft', 37], NumpadMultiply: ['*', 106],
    NumLock: ['NumLock', 144], Pause: ['Pause', 19], PrintScreen: ['PrintScreen', 44], CapsLock: ['CapsLock', 20],
    MetaLeft: ['Meta', 91], Insert: ['Insert', 45], Equal: ['=', 187], Minus: ['-', 189], Digit0: ['0', 48],
  };
  if (named[code]) return { key: named[code][0], windowsVirtualKeyCode: named[code][1] };
  return { key: 'Unidentified', windowsVirtualKeyCode: 0 };
}

export class Page extends PageBase {
  constructor(browser, targetId, sessionId) {
    super();
    this.browser = browser;
    this.targetId = targetId;
    this.sessionId = sessionId;
    this.requests = [];
    this.loaded = null;
  }

  event(method, params) {
    if (method === 'Runtime.exceptionThrown') this.errors.push(params.exceptionDetails.exception?.description ||
                                                                 params.exceptionDetails.text);
    if (method === 'Runtime.consoleAPICalled' && (params.type === 'error' || params.type === 'warning'))
      this.errors.push(`console.${params.type}: ${params.args.map((a) => a.value ?? a.description).join(' ')}`);
    if (method === 'Log.entryAdded' && params.entry.level === 'error') this.errors.push(`log: ${params.entry.text}`);
    if (method === 'Page.loadEventFired' && this.loaded) this.loaded();
    if (method === 'Network.requestWillBeSent') this.requests.push(params.request.url);
  }

  send(method, params = {}) { return this.browser.send(method, params, this.sessionId); }

  // The window as a display of `width` x `height` CSS px at `ratio` device px each, a touch screen with
  // `touch`: as the page sees a real one (innerWidth, devicePixelRatio, pointer: coarse), before or
  // after it loads.
  async emulate({ width, height, ratio = 1, touch = false }) {
    await this.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: ratio, mobile: touch });
    await this.send('Emulation.setTouchEmulationEnabled', { enabled: touch, maxTouchPoints: touch ? 5 : 1 });
  }

  async goto(url) {
    const loaded = new Promise((resolve) => { this.loaded = resolve; });
    await this.send('Page.navigate', { url });
    await loaded;
  }

  async evaluate(expression) {
    const result = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (result.exceptionDetails) throw new Error(`evaluate ${expression}: ${result.exceptionDetails.text} ` +
                                                 (result.exceptionDetails.exception?.description || ''));
    return result.result.value;
  }

  // A real key event, as the keyboard would send it: `type` is 'down' or 'up'.
  async key(code, type, extra = {}) {
    const fields = code === undefined ? {} : { code, ...keyFields(code) };
    await this.send('Input.dispatchKeyEvent', { type: type === 'down' ? 'rawKeyDown' : 'keyUp', ...fields, ...extra });
  }

  async close() { await this.browser.send('Target.closeTarget', { targetId: this.targetId }); }
}
