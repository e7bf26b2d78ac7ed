'use strict';
// 50 MiB GET and PUT through the page's window.api.httpRequest in the real window, against
// `curl -o /dev/null` and `curl -T` of the same size to the same loopback server, each run of the
// page's followed by one of its peer's; with the
// editor's peak memory growth (PSS of all its processes) against the body. Then the same by path,
// as sync moves files (httpSendFile from a file, httpSaveFile into one), against `curl -T` and
// `curl -o <file>`. Printed, never asserted.
const crypto = require('node:crypto');
const fs = require('node:fs');
const { spawn } = require('node:child_process');
const { launch } = require('../tests/e2e/harness');
const { editorPid } = require('../tests/e2e/editor_support');
const { startEchoServer } = require('../tests/support/echo_server');
const b = require('./support');

const SIZE = 50 * 1024 * 1024;
const RUNS = 3;

function runMs(cmd, args) {
  const t = process.hrtime.bigint();
  return new Promise((resolve, reject) => {
    const p = spawn(cmd, args, { stdio: 'ignore' });
    p.on('error', reject);
    p.on('exit', (code) => (code === 0 ? resolve(Number(process.hrtime.bigint() - t) / 1e6) : reject(new Error(`${cmd} ${code}`))));
  });
}

const curlMs = (args) => runMs('curl', ['-s', '-o', '/dev/null', ...args]);

// Runs `transfer` in the page RUNS times, each run followed by one of its peer's, so a change in
// the machine's load weighs on both sides alike; samples the editor's memory meanwhile. Answers
// the page's and the peer's times, the peak PSS of the editor's processes in MB and the growth
// of its native process alone.
function ownPss(pid) {
  const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
  return m ? Number(m[1]) / 1024 : 0;
}

async function byTurns(app, pid, code, args, peer) {
  let peak = 0;
  let nativePeak = 0;
  const nativeIdle = ownPss(pid);
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak = Math.max(peak, b.treePss(pid));
      nativePeak = Math.max(nativePeak, ownPss(pid));
      await b.sleep(20);
    }
  })();
  await app.run(`const [url, size] = arguments; ${code}; window.__transfer = transfer;`, args);
  const times = [];
  const peers = [];
  try {
    for (let i = 0; i < RUNS; i++) {
      // Started in the page and polled: a transfer may outlast the driver's script time limit.
      await app.run(
        `const size = arguments[0];
         window.__bench = null;
         (async () => {
           const t = performance.now();
           const r = await window.__transfer();
           const ms = performance.now() - t;
           if (r.status === 0 || r.status >= 300) throw new Error('status ' + r.status + ' ' + r.error);
           if (r.check !== undefined && r.check !== size) throw new Error('got ' + r.check + ' bytes');
           window.__bench = { ms };
         })().catch((e) => (window.__bench = { error: String(e) }));`,
        [args[1]]
      );
      const r = await app.waitFor('return window.__bench', { timeout: 600000 });
      if (r.error) throw new Error(r.error);
      times.push(r.ms);
      peers.push(await peer());
    }
  } finally {
    sampling = false;
    await sampler;
    await app.run('window.__transfer = null;');
  }
  return { ms: b.median(times), peer: b.median(peers), peak, nativeGrowth: nativePeak - nativeIdle };
}

(async () => {
  const server = await startEchoServer();
  const bodyFile = `${require('node:os').tmpdir()}/penlume-bench-put-${process.pid}.bin`;
  fs.writeFileSync(bodyFile, crypto.randomBytes(SIZE));
  const savedFile = `${require('node:os').tmpdir()}/penlume-bench-get-${process.pid}.bin`;
  const app = await launch({ settings: { recent: ['/nowhere.md'] } });
  try {
    await app.waitFor('return !!(window.api && window.api.httpRequest) && typeof activeTab !== "undefined" && !!activeTab',
      { timeout: 30000 });
    const pid = editorPid(app);
    const idle = await b.settledPss(pid);
    const get = await byTurns(app, pid,
      `const transfer = async () => {
         const r = await window.api.httpRequest({ method: 'GET', url });
         return { status: r.status, error: r.error, check: r.body.length };
       }`,
      [server.url(`/bytes/${SIZE}`), SIZE], () => curlMs([server.url(`/bytes/${SIZE}`)]));
    const getIdle = await b.settledPss(pid);
    const put = await byTurns(app, pid,
      `const body = new Uint8Array(size);
       for (let i = 0; i < size; i += 65536) crypto.getRandomValues(body.subarray(i, i + 65536));
       const transfer = () => window.api.httpRequest({ method: 'PUT', url, body })`,
      [server.url('/status/201'), SIZE], () => curlMs(['-T', bodyFile, server.url('/status/201')]));
    const putIdle = await b.settledPss(pid);
    const sendFile = await byTurns(app, pid,
      `const transfer = () => window.api.httpSendFile({ method: 'PUT', url, file: ${JSON.stringify(bodyFile)} })`,
      [server.url('/status/201'), SIZE], () => curlMs(['-T', bodyFile, server.url('/status/201')]));
    const sendIdle = await b.settledPss(pid);
    // The editor flushes what it saves before it renames it in place; so does the peer.
    const saveFile = await byTurns(app, pid,
      `const transfer = async () => {
         const r = await window.api.httpSaveFile({ method: 'GET', url, file: ${JSON.stringify(savedFile)} });
         return { status: r.status, error: r.error, check: r.saved && r.saved.size };
       }`,
      [server.url(`/bytes/${SIZE}`), SIZE],
      async () => (await runMs('curl', ['-s', '-o', savedFile + '.curl', server.url(`/bytes/${SIZE}`)])) + (await runMs('sync', [savedFile + '.curl'])));
    const mib = SIZE / (1024 * 1024);
    const report = (label, page, peerName, base, goal = 2) => {
      console.log(`http_request ${label} of 50 MiB from the page, median of ${RUNS} taken by turns: ${page.ms.toFixed(0)} ms; ` +
        `${peerName} ${page.peer.toFixed(0)} ms; ratio ${(page.ms / page.peer).toFixed(2)}x (goal ${goal}x)`);
      console.log(`http_request ${label} peak PSS growth ${(page.peak - base).toFixed(0)} MB for a ${mib} MiB body: ` +
        `the body's ${((page.peak - base) / mib).toFixed(2)}x (goal 4x); of it the native process ` +
        `${page.nativeGrowth.toFixed(0)} MB, ${(page.nativeGrowth / mib).toFixed(2)}x`);
    };
    report('GET', get, 'curl -o /dev/null', idle);
    report('PUT', put, 'curl -T', getIdle);
    report('PUT by path (httpSendFile)', sendFile, 'curl -T', putIdle, 1.5);
    report('GET into a path (httpSaveFile)', saveFile, 'curl -o <file> + sync <file>', sendIdle, 1.5);
  } finally {
    await app.close();
    await server.close();
    for (const f of [bodyFile, savedFile, savedFile + '.curl']) fs.rmSync(f, { force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
