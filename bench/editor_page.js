'use strict';
// Editor figures in the real window, each printed against a peer measured in the same run:
// start-up with a five-tab session against the empty page's own start, key-press-to-paint in
// large documents against an empty one, and Ctrl+S against save_file called directly.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch, Keys } = require('../tests/e2e/harness');

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => x.toFixed(1) + ' ms';
const sleep = (t) => new Promise((r) => setTimeout(r, t));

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

async function startup() {
  const docs = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-bench-'));
  const tabs = [];
  for (let i = 0; i < 5; i++) {
    const file = path.join(docs, `doc${i}.md`);
    fs.writeFileSync(file, prose(20000));
    tabs.push({ path: file, draftId: null, scrollTop: 0 });
  }
  const app = await launch({ settings: { recent: ['x'], session: { tabs, active: 4 } } });
  try {
    await app.waitFor('return performance.getEntriesByName("first-document-painted").length > 0', { timeout: 30000 });
    const t = await app.run(`return { origin: performance.timeOrigin,
      painted: performance.getEntriesByName('first-document-painted')[0].startTime,
      loaded: performance.timing.loadEventEnd - performance.timing.navigationStart, tabs: tabs.length }`);
    const pageStart = t.origin - app.startedAt;
    console.log(`start-up, session of ${t.tabs} tabs: process start to the empty page ${ms(pageStart)}; ` +
      `page start to its load event ${ms(t.loaded)}; page start to the first document painted ${ms(t.painted)} ` +
      `(${(t.painted / pageStart).toFixed(2)}x the empty page's start; includes WebKitWebDriver set-up)`);
  } finally {
    await app.close();
    fs.rmSync(docs, { recursive: true, force: true });
  }
}

// Real key presses; each is timed from its keydown to two frames later.
async function keyLatency(app, setup, presses = 25) {
  await app.run(`${setup}
    const el = editorEl();
    el.focus();
    if (isSV()) {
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
    window.__onKey && document.removeEventListener('keydown', window.__onKey, true);
    window.__onKey = (e) => {
      const t0 = e.timeStamp;
      requestAnimationFrame(() => requestAnimationFrame(() => window.__lat.push(performance.now() - t0)));
    };
    document.addEventListener('keydown', window.__onKey, true);`);
  for (let i = 0; i < presses; i++) {
    await app.keys(['x']);
    await sleep(120);
  }
  await sleep(300);
  return median(await app.run('return window.__lat'));
}

async function typing() {
  const app = await launch({
    settings: { recent: ['x'], session: { tabs: [], active: 0 } },
    files: { 'k200.md': prose(200 * 1024), 'm5.md': prose(5 * 1024 * 1024) },
    args: ['k200.md'],
  });
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab', { timeout: 30000 });
    const emptyIr = await keyLatency(app, 'newTab();');
    const k200 = await keyLatency(app, 'activateTab(tabs.find((t) => tabName(t) === "k200.md"));');
    await app.runAsync('const done = arguments[arguments.length - 1]; cmdOpenPath(arguments[0]).then(() => done())', [app.path('m5.md')]);
    const m5 = await keyLatency(app, '');
    const emptySv = await keyLatency(app, 'newTab();');
    console.log(`key press to paint, rich mode: empty ${ms(emptyIr)}, 200 KB ${ms(k200)} (${(k200 / emptyIr).toFixed(2)}x; goal 2x)`);
    console.log(`key press to paint, source mode: empty ${ms(emptySv)}, 5 MB ${ms(m5)} (${(m5 / emptySv).toFixed(2)}x)`);
  } finally {
    await app.close();
  }
}

async function saving() {
  const text = prose(1024 * 1024);
  const app = await launch({ settings: { recent: ['x'], session: { tabs: [], active: 0 } }, files: { 'one.md': text }, args: ['one.md'] });
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab', { timeout: 30000 });
    const viaKey = [];
    for (let i = 0; i < 7; i++) {
      await app.run(`const el = editorEl(); el.focus(); el.selectionStart = el.selectionEnd = el.value.length;
        window.__saved = 0;
        window.onDocSaved = () => { window.__saved = performance.now(); };
        document.addEventListener('keydown', (e) => { window.__pressed = e.timeStamp; }, { capture: true, once: true });`);
      await app.keys(['y']);
      await app.keys([Keys.CTRL, 's']);
      await app.waitFor('return window.__saved > 0');
      viaKey.push(await app.run('return window.__saved - window.__pressed'));
    }
    const direct = await app.runAsync(`const done = arguments[arguments.length - 1];
      (async () => {
        const out = [];
        const args = { filePath: activeTab.filePath, content: vditor.getValue(), encoding: 'utf8', eol: 'lf', bom: false, manual: false };
        for (let i = 0; i < 7; i++) {
          const t = performance.now();
          await window.__PENLUME__.invoke('save_file', { args });
          out.push(performance.now() - t);
        }
        done(out);
      })();`);
    const key = median(viaKey);
    const cmd = median(direct);
    console.log(`saving 1 MB: Ctrl+S to the save's reply ${ms(key)}, save_file alone ${ms(cmd)} (the page adds ${ms(key - cmd)})`);
  } finally {
    await app.close();
  }
}

(async () => {
  await startup();
  await typing();
  await saving();
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
