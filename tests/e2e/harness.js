'use strict';
// Starts the real editor for one test: its own Xvfb display, a private D-Bus session,
// WebKitWebDriver, and a fresh HOME with XDG folders inside a temporary folder.
//
//   const { launch } = require('./harness');
//   const app = await launch({ settings: {...}, files: {'doc.md': 'text'}, args: ['doc.md'] });
//   await app.invoke('platform_info')       -> {ok: true, value} or {ok: false, error}
//   await app.run('return document.title')  -> runs a function body in the page
//   await app.waitFor('return !!document.querySelector("#x")')
//   app.path('doc.md'), app.read('doc.md'), app.home, app.dataDir (…/.config/Penlume)
//   app.answerDialogs([path, null, ...])    -> answers for the next open/save dialogs
//   app.askedDialogs()                      -> what the dialogs were asked, in order
//   await app.keys([Keys.CTRL, 's']); await app.screenshot('name'); await app.close()
//   await app.strokes('## x')               -> the characters as key presses, one after another at full speed
//   app.env                                 -> environment to start a second instance with
//   await startWindowManager(app)           -> openbox on the test's display, for real focus and minimise
//   await minimizeWindow(app)               -> minimises through the window manager, retrying until it took
//   await focusWindow(app)                  -> openbox, then the editor's window active and its page focused; its X id
//
// `args` are the editor's arguments after --automation; relative ones resolve in app.root.
// `beforeStart(app)` runs once the display and the bus are up, before the editor starts.
// Settings given are written to settings.json before start; the update check, AI and
// image hosts stay off unless a test sets them to a loopback server.

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { newSession, Keys, ELEMENT } = require('./webdriver');

const ROOT = path.resolve(__dirname, '..', '..');
const BINARY = process.env.PENLUME_BINARY || path.join(ROOT, 'build', 'test', 'penlume');
const ARTIFACTS = path.join(ROOT, 'build', 'e2e-artifacts');
const START_LIMIT_MS = 30000;

// Nothing a test starts reaches the maker's site or a hosted AI service: both point at a
// loopback port where nothing listens unless a test says otherwise.
const CLOSED_LOOPBACK = 'http://127.0.0.1:9';
const DEFAULT_SETTINGS = { checkUpdate: false, ai: { baseUrl: CLOSED_LOOPBACK + '/v1' } };

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

function startXvfb() {
  return new Promise((resolve, reject) => {
    const proc = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1400x900x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve({ proc, display: ':' + out.trim() });
    });
    proc.on('exit', (code) => reject(new Error('Xvfb exited with ' + code)));
  });
}

function displayAnswers(display) {
  try {
    execFileSync('xprop', ['-root', '-display', display, '_NET_SUPPORTING_WM_CHECK'], { stdio: 'ignore', timeout: 5000 });
    return true;
  } catch {
    return false;
  }
}

// A display that has announced itself is asked once more before the editor starts on it: with
// many servers coming and going at once, one has been seen to refuse its first client.
async function startDisplay(procs) {
  for (let tries = 0; ; tries++) {
    const xvfb = await startXvfb();
    procs.push(xvfb.proc);
    for (let end = Date.now() + 5000; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
      if (displayAnswers(xvfb.display)) return xvfb;
    }
    await kill(xvfb.proc);
    if (tries === 2) throw new Error('no Xvfb display answered');
  }
}

function startBus(dir) {
  const config = path.join(dir, 'bus.conf');
  fs.writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${dir}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`
  );
  return new Promise((resolve, reject) => {
    const proc = spawn('dbus-daemon', ['--config-file', config, '--nofork', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve({ proc, address: out.trim() });
    });
    proc.on('exit', (code) => reject(new Error('dbus-daemon exited with ' + code)));
  });
}

async function waitForPort(port, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

// Ends a child and waits for it, so nothing still writes into the test's folder.
function kill(proc) {
  if (!proc || proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 3000);
    proc.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    try {
      proc.kill('SIGKILL');
    } catch {
      clearTimeout(timer);
      resolve();
    }
  });
}

// A display can refuse the editor although it answered just before; a fresh one is tried then.
async function launch(opts = {}) {
  for (let tries = 0; ; tries++) {
    try {
      return await launchOnce(opts);
    } catch (e) {
      if (tries === 2 || !/cannot open the display/.test(e.message)) throw e;
    }
  }
}

async function launchOnce(opts) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-e2e-'));
  const home = path.join(root, 'home');
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: path.join(root, 'run'),
    // No desktop handlers from the machine: a test that opens something installs its own.
    XDG_DATA_DIRS: path.join(root, 'xdg-data-dirs'),
    GSETTINGS_SCHEMA_DIR: '/usr/share/glib-2.0/schemas',
    TMPDIR: path.join(root, 'tmp'),
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    LANG: 'C.UTF-8',
    PENLUME_TEST_DIALOG_ANSWERS: path.join(root, 'dialog-answers.jsonl'),
    PENLUME_UPDATE_FEED: CLOSED_LOOPBACK + '/update.json',
    ...opts.env,
  };
  for (const d of [env.XDG_CONFIG_HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.XDG_DATA_DIRS, env.TMPDIR]) {
    fs.mkdirSync(d, { recursive: true });
  }
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const dataDir = path.join(env.XDG_CONFIG_HOME, 'Penlume');
  if (opts.settings !== null) {
    fs.mkdirSync(dataDir, { recursive: true });
    fs.writeFileSync(path.join(dataDir, 'settings.json'), JSON.stringify({ ...DEFAULT_SETTINGS, ...opts.settings }, null, 2));
  }
  for (const [rel, content] of Object.entries(opts.files || {})) {
    const p = path.join(root, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, content);
  }
  fs.writeFileSync(env.PENLUME_TEST_DIALOG_ANSWERS, '');

  const procs = [];
  const app = { root, home, dataDir, env, procs, session: null };
  try {
    const xvfb = await startDisplay(procs);
    env.DISPLAY = xvfb.display;
    const bus = await startBus(root);
    procs.push(bus.proc);
    env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    // Services the editor reads at start go on the bus first; the test adds them to app.procs.
    if (opts.beforeStart) await opts.beforeStart(app);

    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env,
      cwd: opts.cwd || root,
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    procs.push(driver);
    let driverLog = '';
    driver.stderr.on('data', (d) => (driverLog += d));
    await waitForPort(port, 10000);

    const args = ['--automation', ...(opts.args || [])];
    app.startedAt = Date.now();
    app.session = await newSession(
      `http://127.0.0.1:${port}`,
      { alwaysMatch: { 'webkitgtk:browserOptions': { binary: BINARY, args } } },
      START_LIMIT_MS
    ).catch((e) => {
      throw new Error(`the editor did not start: ${e.message}\n${driverLog}`);
    });
  } catch (e) {
    await teardown(app);
    throw e;
  }
  return Object.assign(app, api(app));
}

// Openbox takes over the window (moves, maximise, minimise, focus and Alt+F4 are then real).
async function startWindowManager(app) {
  if (app.windowManager) return;
  // Openbox finds its theme and key bindings in the system folders the editor is kept from.
  const env = { ...app.env, XDG_DATA_DIRS: '/usr/share', XDG_CONFIG_DIRS: '/etc/xdg' };
  const wm = spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
  app.procs.push(wm);
  app.windowManager = wm;
  for (let i = 0; i < 100; i++) {
    try {
      const check = execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env: app.env, encoding: 'utf8' });
      if (check.includes('window id')) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('openbox did not start');
}

// The window manager can still be taking the window over when it first shows: it reparents,
// places and focuses it then, and the blur that comes with that closes any menu a test opened.
// Done once the manager calls the window active and the page has the focus.
async function focusWindow(app) {
  await startWindowManager(app);
  const xdotool = (args) => execFileSync('xdotool', args, { env: app.env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  let seen = 'no window';
  for (let end = Date.now() + 30000; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
    try {
      const wid = xdotool(['search', '--onlyvisible', '--classname', 'penlume']).split('\n')[0];
      if (!wid) continue;
      seen = `window ${wid}`;
      let active = '';
      try {
        active = xdotool(['getactivewindow']);
      } catch {
        // nothing active yet
      }
      seen += `, active ${active || 'none'}`;
      if (active !== wid) {
        xdotool(['windowactivate', wid]);
        continue;
      }
      if (await app.session.execute('return document.hasFocus()')) return wid;
      seen += ', the page not focused';
    } catch (e) {
      seen += ` (${e.message.split('\n')[0]})`;
    }
  }
  throw new Error('the window never became active: ' + seen);
}

// Minimises the window, asking again while the window manager has not taken it over yet.
async function minimizeWindow(app) {
  for (let i = 0; i < 20; i++) {
    await app.invoke('plugin:window|minimize', { label: 'main' });
    await new Promise((r) => setTimeout(r, 250));
    const state = await app.invoke('plugin:window|is_minimized', { label: 'main' });
    if (state.ok && state.value) return;
  }
  throw new Error('the window did not minimise');
}

async function teardown(app) {
  if (app.session) await app.session.close();
  for (const p of app.procs.slice().reverse()) await kill(p);
  if (!process.env.PENLUME_KEEP_E2E) {
    fs.rmSync(app.root, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  }
}

// A wait that timed out leaves a picture of the page behind, for a failure seen only in CI.
let failures = 0;
async function failureScreenshot(session) {
  try {
    return saveArtifact(`failed-${process.pid}-${++failures}`, await session.screenshotPng());
  } catch {
    return '';
  }
}

function saveArtifact(name, png) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const file = path.join(ARTIFACTS, name + '.png');
  fs.writeFileSync(file, png);
  return file;
}

function api(app) {
  const s = app.session;
  return {
    path: (rel) => path.join(app.root, rel),
    read: (rel) => fs.readFileSync(path.join(app.root, rel)),
    run: (body, args) => s.execute(body, args),
    runAsync: (body, args) => s.executeAsync(body, args),
    keys: (seq) => s.keys(seq),
    strokes: (text) => s.strokes(text),
    find: (css) => s.find(css),
    click: (id) => s.click(id),
    // A list may draw again between finding an element and the press: find it again then.
    async clickFound(body, args) {
      for (let tries = 0; ; tries++) {
        const el = await s.execute(body, args);
        if (!el) throw new Error('nothing to click: ' + body + ' ' + JSON.stringify(args));
        try {
          return await s.click(el[ELEMENT]);
        } catch (e) {
          if (tries > 20 || !/stale element/.test(e.message)) throw e;
        }
      }
    },
    clickCss(css) {
      return this.clickFound('return document.querySelector(arguments[0])', [css]);
    },
    type: (id, text) => s.type(id, text),
    async invoke(cmd, args) {
      return s.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__PENLUME__.invoke(arguments[0], arguments[1])
           .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
        [cmd, args === undefined ? {} : args]
      );
    },
    // Generous: on a busy machine a condition can take many seconds, and a met one returns at once.
    async waitFor(body, { timeout = 30000, args = [] } = {}) {
      const end = Date.now() + timeout;
      let last;
      while (Date.now() < end) {
        try {
          last = await s.execute(body, args);
          if (last) return last;
        } catch (e) {
          last = e;
        }
        await new Promise((r) => setTimeout(r, 100));
      }
      const shot = await failureScreenshot(s);
      throw new Error(`timed out waiting for: ${body} (last: ${last})${shot ? '; the page then: ' + shot : ''}`);
    },
    answerDialogs(answers) {
      fs.appendFileSync(app.env.PENLUME_TEST_DIALOG_ANSWERS, answers.map((a) => JSON.stringify(a) + '\n').join(''));
    },
    askedDialogs() {
      const f = app.env.PENLUME_TEST_DIALOG_ANSWERS + '.asked';
      if (!fs.existsSync(f)) return [];
      return fs.readFileSync(f, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
    },
    // Waits two animation frames first: the first paint after a load can be blank.
    async screenshot(name) {
      await s.executeAsync('const d = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => d()));');
      return saveArtifact(name, await s.screenshotPng());
    },
    close: () => teardown(app),
  };
}

module.exports = { launch, startWindowManager, focusWindow, minimizeWindow, Keys, BINARY, ROOT };
