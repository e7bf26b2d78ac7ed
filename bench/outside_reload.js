'use strict';
// A clean 400 KB tab changed by another program, until the reloaded text is painted, against the
// kit's own setValue of the same text in the same page:
//  - the watcher's event handed to the page until two frames on (the page's own share);
//  - a real outside write until two frames on, less the watcher's 350 ms settling time.
// Printed, never asserted.
const fs = require('node:fs');
const { launch } = require('../tests/e2e/harness');
const b = require('./support');

const ROUNDS = 7;
const SETTLE_MS = 350;
const NOTICE = '文件已在外部更新，已自动重新载入';

const started = (app) => app.waitFor('return typeof activeTab !== "undefined" && !!activeTab && !!vditor', { timeout: 60000 });

// Resolves in the page with the wall-clock time two frames after the reload's notice appeared.
const armPaintClock = (app) => app.run(`window.__paintedAt = 0;
  const seen = new MutationObserver(() => {
    const t = document.querySelector('.toast');
    if (!t || t.firstChild.textContent !== ${JSON.stringify(NOTICE)}) return;
    seen.disconnect();
    t.remove();
    requestAnimationFrame(() => requestAnimationFrame(() => { window.__paintedAt = Date.now(); }));
  });
  seen.observe(document.body, { childList: true });`);

const paintedAt = (app) => app.waitFor('return window.__paintedAt', { timeout: 30000 });

async function eventToPaint(app, file, text) {
  await armPaintClock(app);
  const t0 = await app.run(`const t0 = Date.now();
    window.__PENLUME__.__dispatch('file-changed', [{ bom: false, content: arguments[1], encoding: 'utf8', eol: 'lf', path: arguments[0] }]);
    return t0;`, [file, text]);
  return (await paintedAt(app)) - t0;
}

async function writeToPaint(app, file, text) {
  await armPaintClock(app);
  const t0 = Date.now();
  fs.writeFileSync(file, text);
  return (await paintedAt(app)) - t0 - SETTLE_MS;
}

function setValueToPaint(app, text) {
  return app.runAsync(`const done = arguments[arguments.length - 1];
    const t0 = Date.now();
    vditor.setValue(arguments[0], true);
    requestAnimationFrame(() => requestAnimationFrame(() => done(Date.now() - t0)));`, [text]);
}

(async () => {
  const base = b.prose(400 * 1024);
  const app = await launch({ settings: { recent: ['x'], session: { tabs: [], active: 0 } }, files: { 'k400.md': base }, args: ['k400.md'] });
  try {
    await started(app);
    const file = app.path('k400.md');
    const watching = (await app.invoke('watch_files', { files: [file] })).ok;
    const texts = Array.from({ length: ROUNDS + 1 }, (_, i) => base + `\n第 ${i} 次外部修改。\n`);
    // One round first, not counted, so the engine's first compilations are behind every figure.
    await eventToPaint(app, file, texts[ROUNDS]);
    const events = [];
    for (let i = 0; i < ROUNDS; i++) events.push(await eventToPaint(app, file, texts[i]));
    const writes = [];
    for (let i = 0; watching && i < ROUNDS; i++) writes.push(await writeToPaint(app, file, texts[i] + '。'));
    // Last: the kit's own text change leaves the tab unsaved.
    const kit = [];
    for (let i = 0; i < ROUNDS; i++) kit.push(await setValueToPaint(app, texts[(i + 1) % ROUNDS]));
    const k50 = b.median(kit);
    const e50 = b.median(events);
    console.log(`outside change of a clean 400 KB tab, event to paint, median ${b.ms(e50)} against the kit's setValue ${b.ms(k50)}, ` +
      b.ratio(e50, k50, 1.5));
    if (!watching) {
      console.log('outside write to paint: skipped, this build watches no documents');
      return;
    }
    const w50 = b.median(writes);
    console.log(`outside write to paint of a clean 400 KB tab, less the ${SETTLE_MS} ms settling, median ${b.ms(w50)} ` +
      `against the kit's setValue ${b.ms(k50)}, ` + b.ratio(w50, k50, 1.5));
  } finally {
    await app.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
