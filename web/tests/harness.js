'use strict';
// Page tests in WebKitGTK, the engine the program ships: a private Xvfb, WebKitWebDriver driving
// WebKitGTK's MiniBrowser, and a loopback server that serves web/ as the program does, with the
// fake native side (fake-nesk.js) and its configuration, then the shell's own page scripts, put
// before each page's own scripts.
// One browser session serves all the cases of a test file.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { Builder, By, Key, until } = require('selenium-webdriver');

const WEB_DIR = path.resolve(__dirname, '..');
const DESKTOP_DIR = path.resolve(WEB_DIR, '..', 'desktop');
const SCREENSHOT_DIR = path.resolve(WEB_DIR, '..', 'build', 'screenshots');
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
// Bounds for waiting on a state, so that a broken page fails its test instead of hanging it.
const PATIENCE_MS = 60000;

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
};

// The scripts the shell injects into every page, in its order, as the definition names them.
function pageScriptFiles() {
  const definition = JSON.parse(fs.readFileSync(path.join(DESKTOP_DIR, 'nesk.json'), 'utf8'));
  return definition.pageScripts.map((file) => path.join(DESKTOP_DIR, file));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// A configuration folder of the browser's own whose toolkit settings give a double-click 1.5 s:
// on a busy machine the two clicks of a WebDriver double-click reach the engine further apart
// than a hand's 400 ms, and would count as two single clicks.
function toolkitSettings() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'nesk-pages-config-'));
  fs.mkdirSync(path.join(folder, 'gtk-3.0'));
  fs.writeFileSync(path.join(folder, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-double-click-time=1500\n');
  return folder;
}

function startDisplay() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                       { stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    xvfb.once('error', reject);
    xvfb.once('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
    xvfb.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve({ process: xvfb, display: ':' + out.trim() });
    });
  });
}

async function waitForPort(port, child) {
  const deadline = Date.now() + PATIENCE_MS;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error('WebKitWebDriver ended at start');
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
      socket.once('error', () => resolve(false));
    });
    if (open) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('WebKitWebDriver did not open its port');
}

// Folders first, then by lower-cased name, as the native list_dir answers; [] for a folder that
// cannot be read.
function listDir(folder) {
  let entries;
  try {
    entries = fs.readdirSync(folder, { withFileTypes: true });
  } catch (_) {
    return [];
  }
  return entries
    .map((entry) => ({ name: entry.name, is_dir: entry.isDirectory() }))
    .sort((a, b) => (a.is_dir !== b.is_dir ? (a.is_dir ? -1 : 1)
      : a.name.toLowerCase() < b.name.toLowerCase() ? -1
      : a.name.toLowerCase() > b.name.toLowerCase() ? 1 : 0));
}

function startServer(state) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (url.pathname === '/__fake/list_dir') {
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end(JSON.stringify(listDir(url.searchParams.get('path') || '')));
      return;
    }
    const file = path.join(WEB_DIR, path.normalize(decodeURIComponent(url.pathname)));
    if (!file.startsWith(WEB_DIR + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    let body = fs.readFileSync(file);
    const type = CONTENT_TYPES[path.extname(file)] || 'application/octet-stream';
    if (path.extname(file) === '.html') {
      const config = JSON.stringify(state.config).replace(/</g, '\\u003c');
      const scripts = [path.join(__dirname, 'fake-nesk.js'), ...pageScriptFiles()]
        .map((file) => `<script>${fs.readFileSync(file, 'utf8')}</script>`).join('');
      const head = `<script>window.__neskFakeConfig = ${config};</script>${scripts}`;
      body = Buffer.from(body.toString('utf8').replace(/<head>/i, (tag) => tag + head));
    }
    response.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' });
    response.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function waitUntil(driver, script, args, what) {
  const deadline = Date.now() + PATIENCE_MS;
  for (;;) {
    const value = await driver.executeScript(script, ...args);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what || script}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

class Page {
  constructor(driver) {
    this.driver = driver;
    this.key = Key;
    this.By = By;
  }

  // A script body run in the page; a promise it returns is awaited.
  run(script, ...args) {
    if (typeof script === 'function') return this.driver.executeScript(script, ...args);
    return this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const args = Array.prototype.slice.call(arguments, 0, -1);
       Promise.resolve().then(() => (async function () { ${script} }).apply(null, args))
         .then((value) => done({ value }), (error) => done({ error: String(error) }));`,
      ...args).then((outcome) => {
      if (outcome && 'error' in outcome) throw new Error(`page script failed: ${outcome.error}`);
      return outcome ? outcome.value : undefined;
    });
  }

  waitFor(script, ...args) {
    return waitUntil(this.driver, script, args);
  }

  // Resolves once no command is waiting for its answer and the page has drawn twice since.
  async idle() {
    await this.waitFor('return window.__nesk.pending() === 0');
    await this.run('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))');
    await this.waitFor('return window.__nesk.pending() === 0');
  }

  calls(cmd) {
    return this.run('return window.__nesk.calls.filter((c) => !arguments[0] || c.cmd === arguments[0])',
                    cmd || null);
  }

  store() {
    return this.run('return window.__nesk.store');
  }

  consoleErrors() {
    return this.run('return window.__nesk.consoleErrors');
  }

  async emit(event) {
    await this.run('window.__nesk.emit(arguments[0])', event);
    await this.idle();
  }

  find(css) {
    return this.driver.findElement(By.css(css));
  }

  findAll(css) {
    return this.driver.findElements(By.css(css));
  }

  async screenshot(name) {
    fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
    const file = path.join(SCREENSHOT_DIR, `pages-${name}.png`);
    fs.writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), 'base64'));
    return file;
  }
}

class Browser {
  constructor(parts) {
    Object.assign(this, parts);
  }

  // Loads a page of web/ (for instance 'renderer/index.html') with a fresh fake store, waits for
  // its load and for the commands its start-up sent, and gives the page's handle.
  async load(page, options = {}) {
    const handle = await this.open(page, options);
    await handle.idle();
    return handle;
  }

  // The same, without waiting for the start-up's commands: for what a user does at once.
  async open(page, options = {}) {
    this.state.config = options;
    const size = options.size || { width: 900, height: 700 };
    await this.driver.manage().window().setRect(size).catch(() => {});
    await this.driver.get(`http://127.0.0.1:${this.server.address().port}/${page}`);
    const handle = new Page(this.driver);
    await handle.waitFor('return document.readyState === "complete" && !!window.__nesk');
    return handle;
  }

  async close() {
    await this.driver.quit().catch(() => {});
    this.server.close();
    this.webdriver.kill('SIGTERM');
    this.display.process.kill('SIGTERM');
  }
}

async function openBrowser() {
  const display = await startDisplay();
  const port = await freePort();
  const config = toolkitSettings();
  const env = { ...process.env, DISPLAY: display.display, NO_AT_BRIDGE: '1', XDG_CONFIG_HOME: config };
  delete env.WAYLAND_DISPLAY;
  const webdriver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  const cleanUp = () => {
    webdriver.kill('SIGKILL');
    display.process.kill('SIGKILL');
    fs.rmSync(config, { recursive: true, force: true });
  };
  process.once('exit', cleanUp);
  try {
    await waitForPort(port, webdriver);
    const state = { config: {} };
    const server = await startServer(state);
    const driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'MiniBrowser',
        'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] },
      })
      .build();
    await driver.manage().setTimeouts({ script: PATIENCE_MS });
    return new Browser({ display, webdriver, server, driver, state });
  } catch (error) {
    cleanUp();
    throw error;
  }
}

module.exports = { openBrowser, Key, By, until, listDir };
