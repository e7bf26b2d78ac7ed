'use strict';
// Start-up figures of the real window, each printed beside the time the system takes to
// start `true` in the same run (the process floor):
//  - a cold start to the page's app_ready (the moment the window maps), with an empty page;
//  - a second launch's start to the running window's "open-file" event.
// Printed, never asserted.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch, BINARY } = require('../tests/e2e/harness');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const nowMs = () => Number(process.hrtime.bigint()) / 1e6;

function exitOf(proc) {
  return new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
}

async function processFloor(runs) {
  const out = [];
  for (let i = 0; i < runs; i++) {
    const t = nowMs();
    await exitOf(spawn('true'));
    out.push(nowMs() - t);
  }
  return median(out);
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

// A fresh home whose settings already name a recent file, so the page opens an empty tab
// instead of the welcome document. The window maps when the page calls app_ready.
async function coldStart(display) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-bench-'));
  const env = {
    PATH: process.env.PATH,
    HOME: path.join(root, 'home'),
    XDG_CONFIG_HOME: path.join(root, 'home', '.config'),
    XDG_RUNTIME_DIR: path.join(root, 'run'),
    XDG_DATA_DIRS: path.join(root, 'none'),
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
  const t = nowMs();
  const app = spawn(BINARY, [], { env, stdio: 'ignore' });
  let mappedAt = null;
  while (mappedAt === null && nowMs() - t < 10000) {
    const r = spawnSync('xdotool', ['search', '--onlyvisible', '--classname', 'penlume'], { env, encoding: 'utf8' });
    if (r.stdout.trim()) mappedAt = nowMs();
    else await sleep(5);
  }
  app.kill('SIGKILL');
  await exitOf(app);
  fs.rmSync(root, { recursive: true, force: true });
  return mappedAt === null ? null : mappedAt - t;
}

async function secondLaunches(runs) {
  const app = await launch({ files: { 'docs/bench.md': '# bench\n' } });
  try {
    await app.waitFor('return !!window.api');
    await app.runAsync(
      `const done = arguments[arguments.length - 1];
       window.__openAt = [];
       window.__PENLUME__.listen('open-file', () => window.__openAt.push(Date.now())).then(() => done());`
    );
    const out = [];
    for (let i = 0; i < runs; i++) {
      const t = Date.now();
      const child = spawn(BINARY, ['bench.md'], { env: app.env, cwd: app.path('docs'), stdio: 'ignore' });
      await exitOf(child);
      const at = await app.waitFor(`return window.__openAt[${i}]`, { timeout: 5000 });
      out.push(at - t);
    }
    return median(out);
  } finally {
    await app.close();
  }
}

(async () => {
  const floor = await processFloor(30);
  const x = await startXvfb();
  const cold = [];
  try {
    for (let i = 0; i < 5; i++) {
      const ms = await coldStart(x.display);
      if (ms !== null) cold.push(ms);
    }
  } finally {
    x.proc.kill('SIGKILL');
  }
  const handOver = await secondLaunches(10);
  const ratio = (ms) => (ms / floor).toFixed(0) + 'x';
  console.log(`process floor (start of \`true\`), median of 30: ${floor.toFixed(2)} ms`);
  if (cold.length) {
    const c = median(cold);
    console.log(`cold start to app_ready (window mapped, empty page), median of ${cold.length}: ${c.toFixed(0)} ms (${ratio(c)} the floor)`);
  } else {
    console.log('cold start to app_ready: the window never mapped');
  }
  console.log(`second launch to the running window's open-file event, median of 10: ${handOver.toFixed(1)} ms (${ratio(handOver)} the floor)`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
