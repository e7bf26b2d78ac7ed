'use strict';
// A folder refresh as the page takes it: the "refresh-folder" command until the document list
// (2 000 cards) or the tree (10 000 rows) is painted, against the round trip of the two folder
// commands it waits on; opening a folder until its tree is painted, against `find | sort`; a
// folder search from the box until its results are painted, against ripgrep. Printed, never
// asserted.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch } = require('../tests/e2e/harness');
const { median, ms, ratio } = require('./support');

const FOLDERS = 100;
const FILES_PER_FOLDER = 99;
const RUNS = 9;
const QUERY = '7 章';

function shellMs(cmd) {
  const t = process.hrtime.bigint();
  spawnSync('sh', ['-c', cmd], { stdio: 'ignore' });
  return Number(process.hrtime.bigint() - t) / 1e6;
}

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

    // Two like folders in turn, so that no open keeps the last one's answers.
    const other = makeTree();
    try {
      await app.run('setFileView("tree"); switchTab("files")');
      const open = { tree: [], peer: [] };
      for (let i = 0; i < RUNS; i++) {
        const target = i % 2 ? dir : other;
        app.answerDialogs([target]);
        const run = await app.runAsync(
          `const done = arguments[arguments.length - 1];
           const dir = arguments[0];
           const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
           const box = document.getElementById('file-tree');
           (async () => {
             const t = performance.now();
             const drawn = new Promise((resolve) => {
               const watch = new MutationObserver(() => {
                 if (treeData && treeData.root === dir) {
                   watch.disconnect();
                   resolve();
                 }
               });
               watch.observe(box, { childList: true, subtree: true });
             });
             const opening = commands['open-folder']();
             await drawn;
             await frames();
             const tree = performance.now() - t;
             await opening;
             done({ tree });
           })();`,
          [target]
        );
        open.tree.push(run.tree);
        open.peer.push(shellMs(`find '${target}' -name '.*' -prune -o -print | sort -V > /dev/null`));
      }
      const tree = median(open.tree);
      const find = median(open.peer);
      console.log(`opening a folder of ${FOLDERS * (FILES_PER_FOLDER + 1)} entries to its tree painted, median of ${RUNS}: ${ms(tree)}; ` +
        `find | sort ${ms(find)}; ${ratio(tree, find, 2)}`);
    } finally {
      fs.rmSync(other, { recursive: true, force: true });
    }

    await app.run('state.folder = arguments[0]; return reloadFolder()', [dir]);
    await app.run('switchTab("search"); document.getElementById("gs-input").value = arguments[0]', [QUERY]);
    const search = { paint: [], peer: [] };
    for (let i = 0; i < RUNS; i++) {
      const run = await app.runAsync(
        `const done = arguments[arguments.length - 1];
         const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
         (async () => {
           const t = performance.now();
           await runGlobalSearch();
           await frames();
           done({ paint: performance.now() - t, summary: document.getElementById('gs-summary').textContent,
             drawn: document.querySelectorAll('#gs-results .gs-row').length });
         })();`
      );
      search.paint.push(run.paint);
      search.what = run;
      search.peer.push(shellMs(`rg --no-ignore -m 200 --max-filesize 8M --iglob '*.md' --iglob '*.markdown' --iglob '*.mdown' ` +
        `--iglob '*.mkd' --iglob '*.txt' -i -F -e '${QUERY}' '${dir}' > /dev/null`));
    }
    const paint = median(search.paint);
    const rg = median(search.peer);
    console.log(`folder search "${QUERY}" from the box to its results painted (${search.what.summary}, ${search.what.drawn} rows drawn), ` +
      `median of ${RUNS}: ${ms(paint)}; rg ${ms(rg)}; ${ratio(paint, rg, 1.5)}`);
  } finally {
    await app.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
