'use strict';
// Ten 100 KB documents dropped onto the window at once, from the shell's drop event until the
// last tab is painted, against ten open_path calls for the same sizes; beside it one such document
// opened by path and painted, the part of the drop no batching can take away, and where the drop's
// time goes. Only the shown document's text comes before that paint; when the others' texts are
// in is said beside it. Printed, never asserted.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch } = require('../tests/e2e/harness');
const { median, ms, ratio, prose } = require('./support');

const DOCS = 10;
const RUNS = 8;
// Past the page's longest follow-up of a load that this bench starts (the session's save).
const QUIET_MS = 500;

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-bench-drop-'));
  const text = prose(100 * 1024);
  const write = (name) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, text);
    return file;
  };
  const batches = Array.from({ length: RUNS + 1 }, (_, r) => Array.from({ length: DOCS }, (_, i) => write(`run${r}-doc${i}.md`)));
  const singles = Array.from({ length: RUNS + 1 }, (_, r) => write(`run${r}-single.md`));
  const app = await launch({ settings: { recent: ['x'], session: { tabs: [], active: 0 } } });
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab && !!vditor', { timeout: 30000 });
    const figures = { drop: [], calls: [], single: [], stages: [] };
    // The first batch warms the page up and is not counted. The drop and its peer take turns at
    // going first, so neither is always the one that meets what the other left behind.
    for (let r = 0; r <= RUNS; r++) {
      const run = await app.runAsync(
        `const done = arguments[arguments.length - 1];
         const [paths, single, dropFirst, quietMs] = arguments;
         const frames = () => new Promise((res) => requestAnimationFrame(() => requestAnimationFrame(res)));
         // Each part starts with the page and the native side at rest: the work a load leaves for
         // after its paint, the follow-ups it schedules (the session's save within 400 ms) and the
         // bookkeeping a call does after its answer (the recent list's write, which the next call
         // waits for) belong to the part that caused them.
         const settled = async () => {
           await frames();
           while (loadRest.text !== null || undoBaselineDue) await frames();
           await new Promise((res) => setTimeout(res, quietMs));
           await window.api.invoke('platform_info');
           await frames();
         };
         const peer = async () => {
           await settled();
           const t = performance.now();
           for (const p of paths) await window.api.invoke('open_path', { path: p });
           return performance.now() - t;
         };
         // Painted: two frames from the last tab's load, not from whenever a poll saw it.
         const drop = async () => {
           await settled();
           const last = paths[paths.length - 1];
           const load = window.loadTab;
           const read = window.api.openPaths;
           let shown = null;
           const at = {};
           window.api.openPaths = async (...args) => {
             const docs = await read(...args);
             at.read = performance.now();
             return docs;
           };
           window.loadTab = function (tab) {
             at.load = performance.now();
             const out = load.apply(this, arguments);
             at.loaded = performance.now();
             if (tab && tab.filePath === last && !shown) shown = frames();
             return out;
           };
           const t = performance.now();
           window.__PENLUME__.__dispatch('drag-drop', [{ paths, position: null }]);
           while (!shown) await new Promise((res) => setTimeout(res, 1));
           await shown;
           const took = performance.now() - t;
           // The tabs not shown get their texts after that paint.
           await Promise.all(tabs.map((x) => x.textIn));
           const texts = performance.now() - t;
           window.loadTab = load;
           window.api.openPaths = read;
           return { took, stages: { read: at.read - t, tabs: at.load - at.read, load: at.loaded - at.load, frames: t + took - at.loaded, texts } };
         };
         (async () => {
           let calls, dropped;
           if (dropFirst) {
             dropped = await drop();
             calls = await peer();
           } else {
             calls = await peer();
             dropped = await drop();
           }
           await settled();
           const t = performance.now();
           await cmdOpenPath(single);
           await frames();
           const one = performance.now() - t;
           // Each batch is dropped onto the same window, one document open: the tabs before go.
           for (const tab of tabs.filter((x) => x !== activeTab)) await closeTab(tab, { skipConfirm: true });
           done({ calls, drop: dropped.took, stages: dropped.stages, single: one });
         })();`,
        [batches[r], singles[r], r % 2 === 1, QUIET_MS]
      );
      if (r === 0) continue;
      figures.drop.push(run.drop);
      figures.calls.push(run.calls);
      figures.single.push(run.single);
      figures.stages.push(run.stages);
    }
    const drop = median(figures.drop);
    const calls = median(figures.calls);
    console.log(`drop of ${DOCS} documents of 100 KB to the last tab painted, median of ${RUNS}: ${ms(drop)}; ` +
      `${DOCS} open_path calls ${ms(calls)}; ratio ${ratio(drop, calls, 1.5)}; one such document opened and painted ${ms(median(figures.single))}`);
    const stage = (name) => ms(median(figures.stages.map((s) => s[name])));
    console.log(`   the drop's medians: open_paths answered ${stage('read')}, tabs made ${stage('tabs')}, ` +
      `the shown tab's load ${stage('load')}, its two frames ${stage('frames')}; the other tabs' texts in ${stage('texts')} after the drop`);
  } finally {
    await app.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
