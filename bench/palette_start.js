'use strict';
// Two costs of a key in the real window, each against a peer in the same page:
//  - quick open over 10 000 documents, key to list painted, against a plain `includes` filter of
//    the same candidates painting its first 60 names;
//  - a single untitled 200 KB tab in rich mode, key to paint with the start-page check against the
//    same keys with the check unhooked.
// Printed, never asserted.
const { launch } = require('../tests/e2e/harness');
const b = require('./support');

const DOCS = 10000;
// Each one finds names, so every key repaints both lists.
const QUERIES = ['note', 'page 12', 'age 3', '99', 'e 5'];
const KEY_GAP_MS = 150;
// Hooked and unhooked bursts by turns: five pairs of nine keys, 45 figures a side.
const PAIRS = 5;
const KEYS_PER_BURST = 9;
const WARM_KEYS = 3;

const started = (app) => app.waitFor('return typeof activeTab !== "undefined" && !!activeTab && !!vditor', { timeout: 60000 });

// The folder walk stops at 5000 documents, so the folder's two commands answer the candidates
// the walk would give, and every reload of the folder keeps them.
function fakeArticles() {
  return `const list = Array.from({ length: ${DOCS} }, (_, i) => ({
    path: '/bench/notes/' + (i % 50) + '/note page ' + i + '.md',
    name: 'note page ' + i + '.md',
    title: '第' + i + '章 chapter ' + i,
  }));
  window.api.listArticles = async () => list;
  window.api.readFolder = async (root) => ({ root, tree: [] });
  state.folder = '/bench/notes';
  return reloadFolder();`;
}

// Times each key from its keydown to two frames after the list `list` (an expression) changed.
function timeListKeys(list) {
  return `window.__lat = [];
    const list = ${list};
    let t0 = null;
    if (window.__onKey) window.removeEventListener('keydown', window.__onKey, true);
    window.__onKey = (e) => { t0 = e.timeStamp; };
    window.addEventListener('keydown', window.__onKey, true);
    if (window.__watch) window.__watch.disconnect();
    window.__watch = new MutationObserver(() => {
      if (t0 === null) return;
      const start = t0;
      t0 = null;
      requestAnimationFrame(() => requestAnimationFrame(() => window.__lat.push(performance.now() - start)));
    });
    window.__watch.observe(list, { childList: true });`;
}

// The peer: an input that filters the same names with includes and paints the first 60.
const PEER_PAGE = `const box = document.createElement('div');
  box.id = 'peer';
  box.style.cssText = 'position:fixed;top:12vh;left:30%;width:620px;z-index:900;background:#fff';
  box.innerHTML = '<input id="peer-input"><div id="peer-list"></div>';
  document.body.appendChild(box);
  const input = box.querySelector('#peer-input');
  const list = box.querySelector('#peer-list');
  const names = articles.map((a) => a.name);
  input.addEventListener('input', () => {
    const q = input.value.trim().toLowerCase();
    const hits = [];
    for (const n of names) if (n.toLowerCase().includes(q) && hits.push(n) >= 60) break;
    list.innerHTML = hits.map((n) => '<div class="pal-item">' + esc(n) + '</div>').join('');
  });`;

async function typeQueries(app, inputCss, queries = QUERIES) {
  const id = await app.find(inputCss);
  for (const q of queries) {
    await app.run(`document.querySelector(arguments[0]).value = ''`, [inputCss]);
    for (const ch of q) {
      await app.type(id, ch);
      await b.sleep(KEY_GAP_MS);
    }
  }
  const keys = queries.join('').length;
  await app.waitFor(`return window.__lat.length >= ${keys}`, { timeout: 30000 });
  return app.run('return window.__lat');
}

async function quickOpen(app) {
  await app.run(fakeArticles());
  await app.run('commands["quick-open"]()');
  // One query first, not counted, so the engine's first compilations are behind each list.
  await app.run(timeListKeys('document.getElementById("pal-list")'));
  await typeQueries(app, '#pal-input', QUERIES.slice(0, 1));
  await app.run(timeListKeys('document.getElementById("pal-list")'));
  const ours = await typeQueries(app, '#pal-input');
  await app.run('document.getElementById("palette").hidden = true');
  await app.run(PEER_PAGE);
  await app.run(timeListKeys('document.getElementById("peer-list")'));
  await typeQueries(app, '#peer-input', QUERIES.slice(0, 1));
  await app.run(timeListKeys('document.getElementById("peer-list")'));
  const peer = await typeQueries(app, '#peer-input');
  await app.run('document.getElementById("peer").remove()');
  const [o, p] = [b.median(ours), b.median(peer)];
  console.log(`quick open over ${DOCS} documents, key to list painted, median: ${b.ms(o)} against a plain includes ` +
    `filter's ${b.ms(p)}, ${b.ratio(o, p, 3)}; 90th percentile ${b.ms(b.percentile(ours, 90))} against ${b.ms(b.percentile(peer, 90))}`);
}

async function burst(app, keys = KEYS_PER_BURST) {
  await app.run(b.caretInMiddle('editorEl()'));
  await b.typeBurst(app, keys);
  await app.waitFor(`return window.__lat.length >= ${keys}`, { timeout: 30000 });
  return app.run('return window.__lat');
}

// Bursts alternate between hooked and unhooked, so both meet the same state of the page.
async function startPageHook(app) {
  await app.run('activeTab.content = arguments[0]; loadTab(activeTab)', [b.prose(200 * 1024)]);
  await app.waitFor('return tabs.length === 1 && !activeTab.filePath && !isSV()');
  await burst(app, WARM_KEYS);
  const figures = { on: [], off: [] };
  // The check itself is timed too: the key figures of a loaded machine vary more than it costs.
  // The hook is the page's global function: unhooking it replaces that name, so it is kept first.
  await app.run(`const check = window.updateStartPage;
    window.__hook = [];
    window.__startPageCheck = check;
    window.__timedStartPage = () => { const t = performance.now(); check(); window.__hook.push(performance.now() - t); };`);
  for (let i = 0; i < PAIRS; i++) {
    await app.run('window.updateStartPage = window.__timedStartPage');
    figures.on.push(...(await burst(app)));
    await app.run('window.updateStartPage = null');
    figures.off.push(...(await burst(app)));
  }
  await app.run('window.updateStartPage = window.__startPageCheck');
  const hook = await app.run('return window.__hook');
  const [on, off] = [b.median(figures.on), b.median(figures.off)];
  console.log(`key to paint, one untitled 200 KB tab, rich mode, median: ${b.ms(on)} with the start-page check against ` +
    `${b.ms(off)} without, ${b.ratio(on, off, 1.1)}; 90th percentile ${b.ms(b.percentile(figures.on, 90))} ` +
    `against ${b.ms(b.percentile(figures.off, 90))}; the check itself ${b.ms(b.median(hook))} median, ` +
    `${b.ms(Math.max(...hook))} at most over ${hook.length} calls`);
}

(async () => {
  const app = await launch({ settings: { recent: ['x'], session: { tabs: [], active: 0 } } });
  try {
    await started(app);
    await quickOpen(app);
    await startPageHook(app);
  } finally {
    await app.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
