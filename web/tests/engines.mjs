// Firefox and WebKit for the browser tests, with the same Browser and Page as chromium.mjs offers (open,
// evaluate, wait, real key events, a window size): Firefox headless over WebDriver BiDi (a WebSocket,
// spoken here over node's own sockets), WebKit's MiniBrowser under Xvfb over classic WebDriver (HTTP).
// One browser start per engine; every page is the one window, navigated anew.
import { spawn, execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const FIREFOX = process.env.BRUMEDA_FIREFOX || '/usr/bin/firefox-esr';
export const WEBKIT_DRIVER = process.env.BRUMEDA_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver';
export const MINIBROWSER = process.env.BRUMEDA_MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
export const XVFB = '/usr/bin/Xvfb';
export const XDOTOOL = '/usr/bin/xdotool';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function freePort() {
  const server = createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

// WebDriver's key values for the codes the tests press (the PC keys that have one).
const KEY_VALUES = {
  ShiftLeft: '\uE008', ShiftRight: '\uE050', ControlLeft: '\uE009', ControlRight: '\uE051', AltLeft: '\uE00A',
  AltRight: '\uE052', MetaLeft: '\uE03D', Escape: '\uE00C', Space: ' ', Enter: '\uE006', NumpadEnter: '\uE007',
  Tab: '\uE004', Backspace: '\uE003', Pause: '\uE00B', ArrowDown: '\uE015', ArrowUp: '\uE013',
  ArrowLeft: '\uE012', ArrowRight: '\uE014', Insert: '\uE016', NumpadMultiply: '\uE024', Equal: '=', Minus: '-',
  Semicolon: ';',
};
export function keyValue(code, key) {
  if (key !== undefined) return key;
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1].toLowerCase();
  const digit = /^Digit(\d)$/.exec(code);
  if (digit) return digit[1];
  const f = /^F(\d+)$/.exec(code);
  if (f) return String.fromCharCode(0xE031 + Number(f[1]) - 1);
  if (KEY_VALUES[code]) return KEY_VALUES[code];
  throw new Error(`no WebDriver key value for ${code}`);
}

// The page side every engine's driver shares: waits, state and taps on top of its evaluate and key.
export class PageBase {
  constructor() { this.errors = []; }
  state() { return this.evaluate('brumedaPage.state()'); }
  async waitFor(expression, timeoutMs = 5000) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      if (await this.evaluate(expression)) return;
      if (Date.now() > until) throw new Error(`timed out waiting for ${expression}`);
      await sleep(20);
    }
  }
  async tap(code) {
    await this.key(code, 'down');
    await this.key(code, 'up');
  }
}

// The WebDriver engines' keys, as input actions. `extra.key`: the character typed, for a key WebDriver
// has no value for by its code.
class WebDriverPage extends PageBase {
  async key(code, type, extra = {}) {
    await this.actions([{ type: type === 'down' ? 'keyDown' : 'keyUp', value: keyValue(code, extra.key) }]);
  }
}

// --- a WebSocket client, enough for one local connection -----------------------------------------------

class Socket {
  static open(url) {
    return new Promise((resolve, reject) => {
      const { hostname, port, pathname } = new URL(url);
      const req = request({ host: hostname, port, path: pathname, headers: {
        Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': randomBytes(16).toString('base64') } });
      req.on('upgrade', (response, socket) => resolve(new Socket(socket)));
      req.on('response', (response) => reject(new Error(`no WebSocket at ${url}: ${response.statusCode}`)));
      req.on('error', reject);
      req.end();
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.onmessage = () => {};
    let buffered = Buffer.alloc(0), message = [];
    socket.on('data', (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      for (;;) {
        if (buffered.length < 2) return;
        const fin = buffered[0] & 0x80, opcode = buffered[0] & 0x0F;
        let length = buffered[1] & 0x7F, at = 2;
        if (length === 126) { if (buffered.length < 4) return; length = buffered.readUInt16BE(2); at = 4; }
        else if (length === 127) { if (buffered.length < 10) return; length = Number(buffered.readBigUInt64BE(2)); at = 10; }
        if (buffered.length < at + length) return;
        const payload = buffered.subarray(at, at + length);
        buffered = buffered.subarray(at + length);
        if (opcode === 9) this.frame(10, payload);
        if (opcode === 0 || opcode === 1) {
          message.push(payload);
          if (fin) { this.onmessage(Buffer.concat(message).toString('utf8')); message = []; }
        }
      }
    });
  }

  frame(opcode, payload) {
    const mask = randomBytes(4);
    const head = payload.length < 126 ? Buffer.from([0x80 | opcode, 0x80 | payload.length])
               : payload.length < 65536 ? Buffer.from([0x80 | opcode, 0x80 | 126, payload.length >> 8, payload.length & 255])
               : Buffer.concat([Buffer.from([0x80 | opcode, 0x80 | 127]), (() => { const b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(payload.length)); return b; })()]);
    const masked = Buffer.from(payload);
    for (let i = 0; i < masked.length; ++i) masked[i] ^= mask[i & 3];
    this.socket.write(Buffer.concat([head, mask, masked]));
  }

  send(text) { this.frame(1, Buffer.from(text, 'utf8')); }
  close() { this.socket.destroy(); }
}

// --- Firefox ----------------------------------------------------------------------------------------------

// A BiDi RemoteValue as a plain value.
function plain(remote) {
  if (!remote) return undefined;
  switch (remote.type) {
    case 'undefined': return undefined;
    case 'null': return null;
    case 'string': case 'boolean': return remote.value;
    case 'number': return typeof remote.value === 'number' ? remote.value : Number(remote.value);
    case 'array': case 'set': return (remote.value || []).map(plain);
    case 'object': case 'map':
      return Object.fromEntries((remote.value || []).map(([key, value]) => [typeof key === 'string' ? key : plain(key), plain(value)]));
    default: return null;
  }
}

export class Firefox {
  static async launch() {
    const profile = mkdtempSync(join(tmpdir(), 'brumeda-firefox-'));
    const port = await freePort();
    const child = spawn(FIREFOX, ['--headless', '--remote-debugging-port', String(port), '--profile', profile, 'about:blank'],
                        { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, MOZ_CRASHREPORTER_DISABLE: '1' } });
    child.stderr.on('data', () => {});  // its own complaints about having no network
    let socket = null;
    for (const until = Date.now() + 60000; !socket;) {
      try {
        socket = await Socket.open(`ws://127.0.0.1:${port}/session`);
      } catch (error) {
        if (Date.now() > until || child.exitCode !== null) { child.kill('SIGKILL'); throw new Error(`Firefox did not listen: ${error.message}`); }
        await sleep(100);
      }
    }
    const browser = new Firefox(child, profile, socket);
    await browser.send('session.new', { capabilities: {} });
    await browser.send('session.subscribe', { events: ['log.entryAdded'] });
    const { contexts } = await browser.send('browsingContext.getTree', {});
    browser.page = new FirefoxPage(browser, contexts[0].context);
    return browser;
  }

  constructor(child, profile, socket) {
    Object.assign(this, { child, profile, socket, nextId: 1, pending: new Map() });
    socket.onmessage = (text) => {
      const message = JSON.parse(text);
      if (message.id !== undefined && this.pending.has(message.id)) {
        const waiter = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (message.type === 'error') waiter.reject(new Error(`${waiter.method}: ${message.error}: ${message.message}`));
        else waiter.resolve(message.result);
      } else if (message.method === 'log.entryAdded' && message.params.level === 'error' && this.page) {
        this.page.errors.push(`log: ${message.params.text}`);
      }
    };
  }

  send(method, params) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  async newPage() { this.page.errors = []; this.page.preload = null; return this.page; }

  async close() {
    try { await Promise.race([this.send('session.end', {}), sleep(2000)]); } catch (error) { /* gone */ }
    this.socket.close();
    // Ending the session leaves the browser running.
    this.child.kill('SIGKILL');
    await new Promise((r) => (this.child.exitCode !== null ? r() : this.child.on('exit', r)));
    rmSync(this.profile, { recursive: true, force: true });
  }
}

class FirefoxPage extends WebDriverPage {
  constructor(browser, context) {
    super();
    this.browser = browser;
    this.context = context;
  }
  send(method, params) { return this.browser.send(method, params); }
  // A script run in every document before its own, until the page is closed.
  async beforeScripts(source) {
    const { script } = await this.send('script.addPreloadScript', { functionDeclaration: `() => { ${source} }` });
    this.preload = script;
  }
  async goto(url) { await this.send('browsingContext.navigate', { context: this.context, url, wait: 'complete' }); }
  async evaluate(expression) {
    const result = await this.send('script.evaluate', { expression, target: { context: this.context }, awaitPromise: true,
                                                         resultOwnership: 'none', serializationOptions: { maxObjectDepth: 20 } });
    if (result.type === 'exception') throw new Error(`evaluate ${expression.slice(0, 200)}: ${result.exceptionDetails.text}`);
    return plain(result.result);
  }
  async actions(keys) {
    await this.send('input.performActions', { context: this.context, actions: [{ type: 'key', id: 'keyboard', actions: keys }] });
  }
  async emulate({ width, height, ratio = 1 }) {
    await this.send('browsingContext.setViewport', { context: this.context, viewport: { width, height }, devicePixelRatio: ratio });
  }
  async close() {
    if (this.preload) await this.send('script.removePreloadScript', { script: this.preload });
    this.preload = null;
    await this.goto('about:blank');
  }
}

// --- WebKit -----------------------------------------------------------------------------------------------

export class WebKit {
  static async launch() {
    // Xvfb picks a free display itself and writes its number once it accepts clients.
    const xvfb = spawn(XVFB, ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'],
                       { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    const display = await new Promise((resolve, reject) => {
      let written = '';
      xvfb.stdio[3].on('data', (chunk) => {
        written += chunk;
        if (written.includes('\n')) resolve(`:${written.trim()}`);
      });
      xvfb.on('exit', () => reject(new Error('Xvfb did not start')));
    });
    const env = { ...process.env, DISPLAY: display };
    const port = await freePort();
    const driver = spawn(WEBKIT_DRIVER, [`--port=${port}`], { stdio: 'ignore', env });
    const browser = new WebKit(xvfb, driver, port, env);
    for (const until = Date.now() + 20000; ;) {
      try { await browser.http('GET', '/status'); break; } catch (error) {
        if (Date.now() > until) { await browser.close(); throw new Error('WebKitWebDriver did not listen'); }
        await sleep(100);
      }
    }
    const { sessionId } = await browser.http('POST', '/session', { capabilities: { alwaysMatch: {
      'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } } } });
    browser.session = `/session/${sessionId}`;
    browser.page = new WebKitPage(browser);
    return browser;
  }

  constructor(xvfb, driver, port, env) { Object.assign(this, { xvfb, driver, port, env, session: null }); }

  http(method, path, body) {
    return new Promise((resolve, reject) => {
      const data = body === undefined ? null : Buffer.from(JSON.stringify(body));
      const req = request({ host: '127.0.0.1', port: this.port, path, method,
                            headers: data ? { 'Content-Type': 'application/json', 'Content-Length': data.length } : {} }, (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('end', () => {
          const reply = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}');
          if (response.statusCode !== 200) reject(new Error(`${method} ${path}: ${reply.value?.error}: ${reply.value?.message}`));
          else resolve(reply.value);
        });
      });
      req.on('error', reject);
      if (data) req.write(data);
      req.end();
    });
  }

  // Keys sent to the browser window itself, as a reader's keyboard would (its own shortcuts included).
  xkeys(...keys) { execFileSync(XDOTOOL, ['key', '--clearmodifiers', ...keys], { env: this.env }); }

  async newPage() { this.page.errors = []; return this.page; }

  async close() {
    if (this.session) { try { await Promise.race([this.http('DELETE', this.session), sleep(5000)]); } catch (error) { /* gone */ } }
    for (const child of [this.driver, this.xvfb]) if (child.exitCode === null) child.kill('SIGKILL');
  }
}

class WebKitPage extends WebDriverPage {
  constructor(browser) {
    super();
    this.browser = browser;
  }
  send(method, path, body) { return this.browser.http(method, this.browser.session + path, body); }
  async goto(url) { await this.send('POST', '/url', { url }); }
  async evaluate(expression) {
    const body = expression.trim().replace(/;$/, '');
    return this.send('POST', '/execute/sync', { script: `return (${body});`, args: [] });
  }
  async actions(keys) {
    await this.send('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: keys }] });
  }
  // The window's outer size: the page's innerWidth and innerHeight follow.
  async emulate({ width, height }) { await this.send('POST', '/window/rect', { width, height }); }
  async close() { await this.goto('about:blank'); }
}

export function available(engine) {
  if (engine === 'firefox') return existsSync(FIREFOX) ? '' : `Firefox (${FIREFOX}): apt-get install firefox-esr`;
  if (engine === 'webkit') {
    const missing = [WEBKIT_DRIVER, MINIBROWSER, XVFB, XDOTOOL].filter((path) => !existsSync(path));
    return missing.length === 0 ? '' : `WebKit (${missing.join(', ')}): apt-get install webkit2gtk-driver libwebkit2gtk-4.1-0 xvfb xdotool`;
  }
  return '';
}
