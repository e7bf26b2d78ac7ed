'use strict';
// Figures of the real window started without the driver, each against a peer in the same run:
//  - start to the window's map with the page ready, against a bare WebKitGTK window's blank page;
//  - the same with 20 session tabs of 200 KB to restore, against the empty start;
//  - opening a 10 MB document from the command line to its window's map, against `cat` of the
//    file plus the bare window;
//  - memory once idle (PSS of all processes) with one 100 KB document, against the bare window
//    showing the kit's own page with the same document (the kit with the editor's options, none
//    of the editor's code);
//  - a second launch's start to the running window's "open-file" event, against starting `true`.
// Printed, never asserted.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { launch, BINARY } = require('../tests/e2e/harness');
const b = require('./support');

const RUNS = 5;

async function mapTimes(binary, args, runs, prepare) {
  const x = await b.startXvfb();
  const out = [];
  try {
    for (let i = 0; i < runs; i++) {
      const home = b.freshEnv(x.display);
      const extra = prepare ? prepare(home) : [];
      const run = await b.startToMap(binary, [...args, ...extra], home.env);
      await b.stop(run.proc);
      home.remove();
      if (run.ms !== null) out.push(run.ms);
    }
  } finally {
    await b.stop(x.proc);
  }
  return out;
}

// The same for several programs, started by turns on one display, so that a change in the
// machine's load falls on each alike; answers the median of each.
async function medianMapTimesByTurns(programs, runs) {
  const x = await b.startXvfb();
  const out = programs.map(() => []);
  try {
    for (let i = 0; i < runs; i++) {
      for (const [k, { binary, args, prepare }] of programs.entries()) {
        const home = b.freshEnv(x.display);
        const extra = prepare ? prepare(home) : [];
        const run = await b.startToMap(binary, [...args, ...extra], home.env);
        await b.stop(run.proc);
        home.remove();
        if (run.ms !== null) out[k].push(run.ms);
      }
    }
  } finally {
    await b.stop(x.proc);
  }
  return out.map((times) => (times.length ? b.median(times) : null));
}

async function idlePss(binary, args, prepare) {
  const x = await b.startXvfb();
  const home = b.freshEnv(x.display);
  try {
    const run = await b.startToMap(binary, [...args, ...(prepare ? prepare(home) : [])], home.env);
    try {
      return run.ms === null ? null : await b.settledPss(run.proc.pid);
    } finally {
      await b.stop(run.proc);
    }
  } finally {
    home.remove();
    await b.stop(x.proc);
  }
}

// The kit alone in a page of its own, holding `text`, served from the installed package.
function kitPage(text) {
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'penlume-bench-kit-'));
  const kit = path.join(__dirname, '..', 'node_modules', 'vditor');
  const json = JSON.stringify(text).replace(/</g, '\\u003c');
  fs.writeFileSync(path.join(dir, 'kit.html'), `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="file://${kit}/dist/index.css"><script src="file://${kit}/dist/index.min.js"></script></head>
<body style="margin:0"><div id="kit" style="height:100vh"></div><script>
new Vditor('kit', {
  mode: 'ir', lang: 'zh_CN', cdn: 'file://${kit}', height: '100%', cache: { enable: false }, icon: '',
  undoDelay: 400, tab: '    ', toolbar: ['undo', 'redo'], counter: { enable: false }, outline: { enable: false },
  preview: { mode: 'editor', delay: 300, math: { engine: 'KaTeX', inlineDigit: true },
    markdown: { toc: true, mark: true, footnotes: true, autoSpace: false, fixTermTypo: false, paragraphBeginningSpace: false } },
  value: ${json},
});
</script></body></html>`);
  return { file: path.join(dir, 'kit.html'), remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

function catMs(file) {
  const t = b.nowNs();
  spawnSync('cat', [file], { stdio: ['ignore', 'ignore', 'ignore'] });
  return Number(b.nowNs() - t) / 1e6;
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
      await b.exitOf(child);
      const at = await app.waitFor(`return window.__openAt[${i}]`, { timeout: 5000 });
      out.push(at - t);
    }
    return b.median(out);
  } finally {
    await app.close();
  }
}

async function processFloor(runs) {
  const out = [];
  for (let i = 0; i < runs; i++) {
    const t = b.nowNs();
    await b.exitOf(spawn('true'));
    out.push(Number(b.nowNs() - t) / 1e6);
  }
  return b.median(out);
}

const report = (label, ours, peer, goal) =>
  console.log(ours && peer ? `${label}: ${b.ms(ours)} against ${b.ms(peer)}, ${b.ratio(ours, peer, goal)}` : `${label}: the window never mapped`);

(async () => {
  const chapter = b.prose(200 * 1024);
  const withSession = (home) => {
    const docs = Array.from({ length: 20 }, (_, i) => path.join(home.root, `doc${i}.md`));
    docs.forEach((doc) => fs.writeFileSync(doc, chapter));
    const settings = path.join(home.env.XDG_CONFIG_HOME, 'Penlume', 'settings.json');
    const tabs = docs.map((doc) => ({ path: doc, draftId: null, scrollTop: 0 }));
    fs.writeFileSync(settings, JSON.stringify({ ...JSON.parse(fs.readFileSync(settings, 'utf8')), restoreSession: true, session: { tabs, active: 0 } }));
    return [];
  };
  const [bare, start, session] = await medianMapTimesByTurns([
    { binary: b.PEER_WINDOW, args: [] },
    { binary: BINARY, args: [] },
    { binary: BINARY, args: [], prepare: withSession },
  ], RUNS);
  report(`start to the window's map with the page ready, median of ${RUNS} by turns, against a bare window's blank page`, start, bare, 1.5);
  report(`start with 20 session tabs of 200 KB to the window's map, median of ${RUNS} by turns, against the empty start`, session, start, 1.3);

  const big = b.prose(10 * 1024 * 1024);
  const withFile = (bytes) => (home) => {
    const file = path.join(home.root, 'doc.md');
    fs.writeFileSync(file, bytes);
    return [file];
  };
  const open = b.median(await mapTimes(BINARY, [], 3, withFile(big)));
  const file = path.join(fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'penlume-bench-')), 'doc.md');
  fs.writeFileSync(file, big);
  const cat = b.median([catMs(file), catMs(file), catMs(file)]);
  fs.rmSync(path.dirname(file), { recursive: true, force: true });
  report(`opening 10 MB from the command line to the window's map, median of 3, against cat (${b.ms(cat)}) plus a bare window`,
    open, cat + bare, 3);

  const doc = b.prose(100 * 1024);
  const page = kitPage(doc);
  const pssKit = await idlePss(b.PEER_WINDOW, [page.file]);
  page.remove();
  const pss = await idlePss(BINARY, [], withFile(doc));
  console.log(pss && pssKit
    ? `memory once idle, one 100 KB document: ${pss.toFixed(0)} MB PSS against ${pssKit.toFixed(0)} MB for a bare window showing the kit's page with it, ${b.ratio(pss, pssKit, 1.1)}`
    : 'memory once idle: a window never mapped');

  const floor = await processFloor(30);
  const handOver = await secondLaunches(10);
  console.log(`second launch to the running window's open-file event, median of 10: ${b.ms(handOver)} ` +
    `(${(handOver / floor).toFixed(0)}x the start of \`true\`, ${b.ms(floor)})`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
