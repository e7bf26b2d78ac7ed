'use strict';
// What the page benchmarks share: generated documents, percentiles, a display for programs
// started without the driver, the window's map as a start signal, and the memory of a process tree.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const BUILD = process.env.PENLUME_BENCH_BUILD || path.join(__dirname, '..', 'build', 'bench');
const PEER_WINDOW = path.join(BUILD, 'bench', 'bare_window');
const MAP_WATCH = path.join(BUILD, 'bench', 'map_watch');

const nowNs = () => process.hrtime.bigint();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function percentile(xs, p) {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((s.length * p) / 100))];
}
const median = (xs) => percentile(xs, 50);
const ms = (x) => x.toFixed(1) + ' ms';
const ratio = (a, b, goal) => `${(a / b).toFixed(2)}x` + (goal ? ` (goal ${goal}x)` : '');

// Chinese prose with headings, the kind of text the rich mode is slowest on.
function prose(bytes) {
  const para = '这是一段用于测量编辑器响应速度的中文文字，其中夹杂 English words 与数字 12345。'.repeat(3);
  const out = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block = (i % 8 === 0 ? `## 第 ${i} 节\n\n` : '') + para + '\n\n';
    out.push(block);
    size += Buffer.byteLength(block);
  }
  return out.join('');
}

function exitOf(proc) {
  return new Promise((resolve) => {
    if (proc.exitCode !== null || proc.signalCode !== null) resolve(proc.exitCode);
    else proc.once('exit', (code) => resolve(code));
  });
}

async function stop(proc) {
  if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
  await exitOf(proc);
}

function startXvfb() {
  return new Promise((resolve, reject) => {
    const proc = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1400x900x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    proc.stdout.once('data', (d) => resolve({ proc, display: ':' + String(d).trim() }));
    proc.on('error', reject);
  });
}

// A fresh home for one program run on `display`; settings name a recent file, so the editor opens
// an empty tab rather than the welcome document.
function freshEnv(display) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-bench-'));
  const env = {
    PATH: process.env.PATH,
    HOME: path.join(root, 'home'),
    XDG_CONFIG_HOME: path.join(root, 'home', '.config'),
    XDG_RUNTIME_DIR: path.join(root, 'run'),
    XDG_DATA_DIRS: path.join(root, 'none'),
    GSETTINGS_SCHEMA_DIR: '/usr/share/glib-2.0/schemas',
    DBUS_SESSION_BUS_ADDRESS: 'unix:path=' + path.join(root, 'no-bus'),
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    LANG: 'C.UTF-8',
    DISPLAY: display,
  };
  fs.mkdirSync(path.join(env.XDG_CONFIG_HOME, 'Penlume'), { recursive: true });
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  fs.writeFileSync(path.join(env.XDG_CONFIG_HOME, 'Penlume', 'settings.json'),
    JSON.stringify({ checkUpdate: false, recent: ['/nonexistent/penlume-bench.md'] }));
  // The web engine's own processes can still be writing their store as the program ends.
  return { root, env, remove: () => fs.rmSync(root, { recursive: true, force: true, maxRetries: 10 }) };
}

// Starts a map watcher on the display; resolves with a function that waits for the first map.
// A busy display can refuse the watcher's connection: it ends at once, and is started again.
async function watchMap(env) {
  for (let tries = 1; ; tries++) {
    try {
      return await watchMapOnce(env);
    } catch (e) {
      if (tries === 3) throw e;
    }
  }
}

function watchMapOnce(env) {
  return new Promise((resolve, reject) => {
    const proc = spawn(MAP_WATCH, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    proc.once('exit', (code) => reject(new Error('the map watcher ended with ' + code)));
    let out = '';
    const mapped = new Promise((done) => {
      proc.stdout.on('data', (d) => {
        out += d;
        const lines = out.split('\n');
        if (lines.length > 2) done(BigInt(lines[1]));
      });
    });
    proc.stdout.once('data', () => resolve({ mapped, proc }));
    proc.on('error', reject);
  });
}

// Starts `binary` and answers the milliseconds to its window's map, with the running process.
async function startToMap(binary, args, env, limitMs = 30000) {
  const watch = await watchMap(env);
  const t = nowNs();
  const proc = spawn(binary, args, { env, stdio: 'ignore' });
  const at = await Promise.race([watch.mapped, sleep(limitMs).then(() => null)]);
  await stop(watch.proc);
  return { proc, ms: at === null ? null : Number(at - t) / 1e6 };
}

function children() {
  const kids = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(name));
    } catch {}
  }
  return kids;
}

// A process and all its descendants.
function processTree(pid) {
  const kids = children();
  const out = [];
  for (const todo = [pid]; todo.length;) {
    const p = todo.pop();
    out.push(p);
    todo.push(...(kids.get(p) || []));
  }
  return out;
}

// Proportional set size of a process and all its descendants, in megabytes.
function treePss(pid) {
  let kb = 0;
  for (const p of processTree(pid)) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
      if (m) kb += Number(m[1]);
    } catch {}
  }
  return kb / 1024;
}

// The tree's memory once it has settled: three readings a second apart within 2 % of each other.
async function settledPss(pid, limitMs = 60000) {
  const end = Date.now() + limitMs;
  const last = [];
  while (Date.now() < end) {
    last.push(treePss(pid));
    if (last.length > 3) last.shift();
    if (last.length === 3 && Math.max(...last) - Math.min(...last) < Math.max(...last) * 0.02) return last[2];
    await sleep(1000);
  }
  return last[last.length - 1];
}

// The page's pending timers of up to 3 s, which hold the debounced work a burst of keys sets off,
// and a way to run them at once, soonest first, with those they set in turn: once the keys have
// stopped, a debounced call does the same work now as when its timer ends.
const TRACK_TIMERS = `if (!window.__pendingTimers) {
    const pending = new Map();
    const set = window.setTimeout.bind(window);
    const clear = window.clearTimeout.bind(window);
    window.__untrackedTimeout = set;
    window.setTimeout = (fn, ms, ...args) => {
      if (typeof fn !== 'function' || ms > 3000) return set(fn, ms, ...args);
      const run = () => {
        pending.delete(id);
        fn.apply(window, args);
      };
      const id = set(run, ms);
      pending.set(id, { due: performance.now() + (ms || 0), run });
      return id;
    };
    window.clearTimeout = (id) => {
      pending.delete(id);
      clear(id);
    };
    window.__runPendingTimers = (most) => {
      for (let n = 0; n < most && pending.size; n++) {
        const [id, timer] = [...pending].reduce((a, b) => (b[1].due < a[1].due ? b : a));
        clear(id);
        try {
          timer.run();
        } catch (e) {
          set(() => { throw e; }, 0);
        }
      }
      return pending.size === 0;
    };
    window.__pendingTimers = pending;
  }`;

const KEY_GAP_MS = 90;
// The page is left alone this long after a burst, as a typist's pause, before the rest of its
// debounced work is run.
const PAUSE_MS = 1000;
// A page whose timers keep setting timers is given this long in all.
const SETTLE_LIMIT_MS = 2500;

// Lets the page pause, runs its pending debounced work, and waits two frames.
async function settle(app) {
  await app.runAsync(`const done = arguments[arguments.length - 1];
    const [pause, limit] = arguments;
    const end = performance.now() + limit;
    const frames = () => requestAnimationFrame(() => requestAnimationFrame(() => done()));
    const check = () => (window.__runPendingTimers(100) || performance.now() >= end ? frames() : window.__untrackedTimeout(check, 10));
    window.__untrackedTimeout(check, pause);`, [PAUSE_MS, SETTLE_LIMIT_MS]);
}

// `keys` presses of "x" at a typing pace, then the page's debounced work run.
async function typeBurst(app, keys) {
  for (let k = 0; k < keys; k++) {
    await app.keys(['x']);
    await sleep(KEY_GAP_MS);
  }
  await settle(app);
}

// Places the caret in the middle of the text of the editing element `el` (an expression), and
// times every later key from its keydown to two frames on.
function caretInMiddle(el) {
  return `${TRACK_TIMERS}
    const el = ${el};
    el.focus();
    if (typeof el.selectionStart === 'number') {
      el.selectionStart = el.selectionEnd = Math.floor(el.value.length / 2);
    } else {
      const blocks = el.querySelectorAll('[data-block="0"]');
      const block = blocks[Math.floor(blocks.length / 2)] || el;
      const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
      const node = walker.nextNode();
      const r = document.createRange();
      if (node) r.setStart(node, Math.floor(node.data.length / 2)); else r.selectNodeContents(el);
      r.collapse(true);
      getSelection().removeAllRanges();
      getSelection().addRange(r);
    }
    window.__lat = [];
    if (window.__onKey) window.removeEventListener('keydown', window.__onKey, true);
    window.__onKey = (e) => {
      const t0 = e.timeStamp;
      requestAnimationFrame(() => requestAnimationFrame(() => window.__lat.push(performance.now() - t0)));
    };
    window.addEventListener('keydown', window.__onKey, true);`;
}

module.exports = {
  caretInMiddle, TRACK_TIMERS, settle, typeBurst,
  BUILD, PEER_WINDOW, nowNs, sleep, percentile, median, ms, ratio, prose, exitOf, stop, startXvfb, freshEnv,
  startToMap, processTree, treePss, settledPss,
};
