'use strict';
// Another program rewriting an open 1 MB document 1000 times a second for 10 s: the editor's CPU
// above its idle use and its peak thread count, against `inotifywait -m` on the same folder, the
// floor of any inotify watcher. Printed, never asserted.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const { launch } = require('../tests/e2e/harness');
const b = require('./support');

const RATE = 1000;
const SECONDS = 10;
const TAIL_MS = 1000;  // the last check comes 350 ms after the last write
const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// Writes in place, as a shell redirection does, paced to RATE a second; prints how many it wrote.
const WRITER = `const fs = require('node:fs');
  const [file, rate, seconds] = process.argv.slice(1);
  const text = fs.readFileSync(file);
  const pause = new Int32Array(new SharedArrayBuffer(4));
  const start = Date.now();
  let n = 0;
  while (Date.now() - start < seconds * 1000) {
    text[0] = 48 + (n % 10);
    fs.writeFileSync(file, text);
    n++;
    const ahead = start + (n * 1000) / rate - Date.now();
    if (ahead > 0) Atomics.wait(pause, 0, 0, ahead);
  }
  console.log(n);`;

function cpuMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(f[11]) + Number(f[12])) * TICK_MS;
}

const threads = (pid) => Number(/^Threads:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

function editorPid(driverPid) {
  for (const todo = [driverPid]; todo.length;) {
    const p = todo.pop();
    for (const name of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(name)) continue;
      try {
        const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
        if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) !== p) continue;
        if (stat.includes('(penlume)')) return Number(name);
        todo.push(Number(name));
      } catch {}
    }
  }
  throw new Error('the editor process was not found');
}

// CPU used by `pid` and its most threads over `ms`, while `during` (if any) runs.
async function measure(pid, ms, during) {
  let most = threads(pid);
  const sampler = setInterval(() => (most = Math.max(most, threads(pid))), 20);
  const cpu0 = cpuMs(pid);
  const writes = during ? await during() : (await b.sleep(ms - TAIL_MS), null);
  await b.sleep(TAIL_MS);
  clearInterval(sampler);
  return { cpu: cpuMs(pid) - cpu0, most, writes };
}

// The page's own start-up work is over once a half-second passes with under 2 % of a core used.
async function quiet(pid, limitMs = 10000) {
  for (const end = Date.now() + limitMs; Date.now() < end;) {
    const before = cpuMs(pid);
    await b.sleep(500);
    if (cpuMs(pid) - before <= 10) return;
  }
}

function rewrite(file) {
  return new Promise((resolve, reject) => {
    const w = spawn(process.execPath, ['-e', WRITER, file, String(RATE), String(SECONDS)], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    w.stdout.on('data', (d) => (out += d));
    w.on('exit', (code) => (code === 0 ? resolve(Number(out)) : reject(new Error('writer failed'))));
  });
}

// inotifywait says on its error output when its watch is set up.
function watchesEstablished(watcher) {
  return new Promise((resolve, reject) => {
    let said = '';
    watcher.stderr.on('data', (d) => {
      said += d;
      if (said.includes('Watches established')) resolve();
    });
    watcher.once('exit', (code) => reject(new Error('inotifywait ended with ' + code)));
  });
}

(async () => {
  const app = await launch({ settings: { recent: ['x'], session: { tabs: [], active: 0 } }, files: { 'big.md': b.prose(1024 * 1024) }, args: ['big.md'] });
  const file = app.path('big.md');
  let editor, peer;
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab && !!vditor', { timeout: 60000 });
    if (!(await app.invoke('watch_files', { files: [file] })).ok) {
      console.log('document watcher under load: skipped, this build watches no documents');
      return;
    }
    const pid = editorPid(app.procs[2].pid);
    await quiet(pid);
    const idle = await measure(pid, SECONDS * 1000 + TAIL_MS);
    editor = await measure(pid, 0, () => rewrite(file));
    const last = String((editor.writes - 1) % 10);
    const reloaded = await app
      .waitFor('return activeTab.content[0] === arguments[0]', { timeout: 30000, args: [last] })
      .then(() => 'the last text', () => 'an older text');

    const watcher = spawn('inotifywait', ['-m', app.root], { stdio: ['ignore', 'ignore', 'pipe'] });
    await watchesEstablished(watcher);
    peer = await measure(watcher.pid, 0, () => rewrite(file));
    await b.stop(watcher);

    const above = editor.cpu - idle.cpu;
    console.log(`1 MB document rewritten ${RATE}×/s for ${SECONDS} s (${editor.writes} and ${peer.writes} writes): ` +
      `editor CPU above idle ${b.ms(above)} against inotifywait -m ${b.ms(peer.cpu)}, ${b.ratio(Math.max(above, 0), Math.max(peer.cpu, TICK_MS), 2)}; ` +
      `peak threads ${editor.most} (goal ${idle.most + 1}), idle ${idle.most}, inotifywait ${peer.most}; the tab shows ${reloaded}`);
  } finally {
    await app.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
