'use strict';
// A folder refresh as the page takes it: the "refresh-folder" command until the document list
// (2 000 cards) or the tree (10 000 rows) is painted, against the round trip of the two folder
// commands it waits on. Printed, never asserted.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch } = require('../tests/e2e/harness');
const { median, ms, ratio } = require('./support');

const FOLDERS = 100;
const FILES_PER_FOLDER = 99;
const RUNS = 9;

function makeTree() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-bench-folder-'));
  for (let f = 0; f < FOLDERS; f++) {
    const sub = path.join(dir, `第${f}卷`);
    fs.mkdirSync(sub);
    for (let i = 0; i < FILES_PER_FOLDER; i++) {
      fs.writeFileSync(path.join(sub, `第${i}章.md`), `# 第 ${f}-${i} 章\n\n这一章的开头几句话，足够放进卡片的摘要里。\n`);
    }
  }
  return dir;
}

(async () => {
  const dir = makeTree();
  const app = await launch({ settings: { recent: ['x'], lastFolder: dir, fileView: 'tree' } });
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab', { timeout: 30000 });
    await app.waitFor('return articles.length === 2000', { timeout: 60000 });
    // Only the view on screen is drawn, so each view is measured by itself.
    for (const view of ['tree', 'list']) {
      await app.run('setFileView(arguments[0])', [view]);
      const figures = { trip: [], paint: [] };
      // One run per script call: the driver gives each call 30 s.
      for (let i = 0; i < RUNS; i++) {
        const run = await app.runAsync(
          `const done = arguments[arguments.length - 1];
           const dir = arguments[0];
           const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
           (async () => {
             let t = performance.now();
             await Promise.all([window.api.readFolder(dir), window.api.listArticles(dir)]);
             const trip = performance.now() - t;
             await frames();
             t = performance.now();
             await commands['refresh-folder']();
             await frames();
             done({ trip, paint: performance.now() - t });
           })();`,
          [dir]
        );
        figures.trip.push(run.trip);
        figures.paint.push(run.paint);
      }
      const drawn = await app.run(`return document.querySelectorAll(arguments[0] === 'tree' ? '#file-tree .tree-row' : '#file-list .file-card').length`, [view]);
      const all = view === 'tree' ? `tree of ${FOLDERS * (FILES_PER_FOLDER + 1)} rows` : `list of ${await app.run('return articles.length')} cards`;
      const what = `${all}, ${drawn} drawn`;
      const trip = median(figures.trip);
      const paint = median(figures.paint);
      console.log(`sidebar refresh-folder to painted, ${what}, median of ${RUNS}: ${ms(paint)}; ` +
        `read_folder + list_articles round trip ${ms(trip)}; ratio ${ratio(paint, trip, 2)}`);
    }
  } finally {
    await app.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
