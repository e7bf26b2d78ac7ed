'use strict';
// Key press to paint in the real window, typed in bursts, each followed by the debounced work it
// set off, each figure against a peer measured in the same run and web view:
//  - source mode: a 5 MB document against a 10 KB one in the same page;
//  - rich mode, 100 KB and 200 KB, median and 90th percentile: the editor's page against the
//    bare kit page, the kit's instant-rendering page with its default options and none of the
//    editor's code, in a second window typed into by turns with the first;
//  - the same at 200 KB with both windows on one core shared with a busy process.
// Printed, never asserted.
const { execFileSync, spawn } = require('node:child_process');
const { launch } = require('../tests/e2e/harness');
const b = require('./support');

// Five bursts, so that the two windows typed into by turns meet five changes of the machine's
// load alike; eight keys each keep 40 figures for the 90th percentile.
const BURSTS = 5;
const KEYS_PER_BURST = 8;
// The first keys of a page, not counted, so the engine's first compilations are behind it.
const WARM_KEYS = 3;

async function typeInBursts(app, el) {
  await app.run(b.caretInMiddle(el));
  await b.typeBurst(app, WARM_KEYS);
  await app.run('window.__lat = []');
  for (let i = 0; i < BURSTS; i++) await b.typeBurst(app, KEYS_PER_BURST);
  await app.waitFor(`return window.__lat.length >= ${BURSTS * KEYS_PER_BURST}`, { timeout: 30000 });
  return app.run('return window.__lat');
}

// The same, in two windows by turns, burst for burst, so that a change in the machine's load
// falls on both figures alike.
async function typeInterleaved(pair) {
  for (const [app, el] of pair) await app.run(b.caretInMiddle(el));
  for (const [app] of pair) await b.typeBurst(app, WARM_KEYS);
  for (const [app] of pair) await app.run('window.__lat = []');
  for (let i = 0; i < BURSTS; i++) for (const [app] of pair) await b.typeBurst(app, KEYS_PER_BURST);
  const out = [];
  for (const [app] of pair) {
    await app.waitFor(`return window.__lat.length >= ${BURSTS * KEYS_PER_BURST}`, { timeout: 30000 });
    out.push(await app.run('return window.__lat'));
  }
  return out;
}

const openPath = (app, file) =>
  app.runAsync('const done = arguments[arguments.length - 1]; cmdOpenPath(arguments[0]).then(() => done())', [file]);

const started = (app) => app.waitFor('return typeof activeTab !== "undefined" && !!activeTab && !!vditor', { timeout: 60000 });

async function sourceMode() {
  const app = await launch({
    settings: { recent: ['x'], session: { tabs: [], active: 0 } },
    files: { 'm5.md': b.prose(5 * 1024 * 1024), 'k10.md': b.prose(10 * 1024) },
  });
  try {
    await started(app);
    await openPath(app, app.path('m5.md'));
    const big = await typeInBursts(app, 'editorEl()');
    // Source mode stays on once a large document brought it.
    await openPath(app, app.path('k10.md'));
    const small = await typeInBursts(app, 'editorEl()');
    const [p50, s50] = [b.median(big), b.median(small)];
    console.log(`key to paint, source mode, median: 5 MB ${b.ms(p50)} against 10 KB ${b.ms(s50)} in the same page, ` +
      b.ratio(p50, s50, 1.2) + `; 90th percentile ${b.ms(b.percentile(big, 90))} against ${b.ms(b.percentile(small, 90))}`);
  } finally {
    await app.close();
  }
}

// Replaces the editor's page in the same view by the kit alone, with the kit's default options but
// for what a page in this view needs: the kit's files beside it, the window's height, no storage.
async function bareKitPage(app) {
  await app.run(`document.open();
    document.write('<!doctype html><html><head><meta charset="utf-8">' +
      '<link rel="stylesheet" href="../vendor/vditor/dist/index.css"></head>' +
      '<body style="margin:0"><div id="kit" style="height:100vh"></div></body></html>');
    document.close();`);
  await app.runAsync(`const done = arguments[arguments.length - 1];
    window.__kit = new Vditor('kit', {
      mode: 'ir', cdn: '../vendor/vditor', height: '100%', cache: { enable: false }, after: () => done(),
    });`);
}

// Every process of the windows (program, web views, display) on core 0, with a busy process
// beside them there.
function shareOneCore(apps) {
  const busy = spawn('taskset', ['-c', '0', process.execPath, '-e', 'for (;;) {}'], { stdio: 'ignore' });
  for (const app of apps) {
    for (const proc of app.procs) {
      for (const pid of b.processTree(proc.pid)) {
        try {
          execFileSync('taskset', ['-a', '-p', '-c', '0', String(pid)], { stdio: 'ignore' });
        } catch {
          // a process that ended meanwhile
        }
      }
    }
  }
  return busy;
}

async function typeBoth(app, peer, text, label, goal) {
  await peer.run('window.__kit.setValue(arguments[0], true)', [text]);
  const [ours, kit] = await typeInterleaved([[app, 'editorEl()'], [peer, 'window.__kit.vditor.ir.element']]);
  const [o50, k50, o90, k90] = [b.median(ours), b.median(kit), b.percentile(ours, 90), b.percentile(kit, 90)];
  console.log(`key to paint, rich mode, ${label}: median ${b.ms(o50)} against the bare kit page's ${b.ms(k50)}, ` +
    `${b.ratio(o50, k50, goal)}; 90th percentile ${b.ms(o90)} against ${b.ms(k90)}, ${b.ratio(o90, k90, goal)}`);
}

// The editor's page and the bare kit page in two windows of the same build, typed into by turns.
async function richMode() {
  const texts = { 'k100.md': b.prose(100 * 1024), 'k200.md': b.prose(200 * 1024) };
  const settings = { recent: ['x'], session: { tabs: [], active: 0 } };
  const app = await launch({ settings, files: texts });
  let peer = null;
  let busy = null;
  try {
    peer = await launch({ settings });
    await started(app);
    await started(peer);
    await bareKitPage(peer);
    for (const [name, text] of Object.entries(texts)) {
      await openPath(app, app.path(name));
      await typeBoth(app, peer, text, name.slice(1, 4) + ' KB', 1.1);
    }
    busy = shareOneCore([app, peer]);
    await typeBoth(app, peer, texts['k200.md'], '200 KB, one core shared with a busy process', 1.2);
  } finally {
    if (busy) await b.stop(busy);
    if (peer) await peer.close();
    await app.close();
  }
}

// `node typing.js rich` or `source` runs one part only.
(async () => {
  const only = process.argv[2];
  if (only !== 'rich') await sourceMode();
  if (only !== 'source') await richMode();
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
