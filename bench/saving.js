'use strict';
// Saving an 8 MB document from the page, by Ctrl+S (key press to the save's end) and by the
// autosave timer (the save's start to its end), against `cp` of the same file plus `sync`.
// Printed, never asserted.
const { spawnSync } = require('node:child_process');
const { launch, Keys } = require('../tests/e2e/harness');
const b = require('./support');

const RUNS = 5;

function copyAndSync(from, to) {
  const t = b.nowNs();
  spawnSync('sh', ['-c', 'cp "$0" "$1" && sync', from, to], { stdio: 'ignore' });
  return Number(b.nowNs() - t) / 1e6;
}

// Every save is timed from its start, and its call to the native side (the text's encoding, the
// body's transfer and the native save) on its own; the page's functions are wrapped, not changed.
const TIMED_SAVES = `window.__saves = [];
  const save = saveDoc;
  const call = window.api.save;
  let callMs = 0;
  window.api.save = async (...args) => {
    const t = performance.now();
    try {
      return await call(...args);
    } finally {
      callMs = performance.now() - t;
    }
  };
  saveDoc = async (...args) => {
    const t = performance.now();
    const reply = await save(...args);
    window.__saves.push({ start: t, end: performance.now(), call: callMs });
    return reply;
  };`;

async function typeAtEnd(app) {
  await app.run('const el = editorEl(); el.focus(); el.selectionStart = el.selectionEnd = el.value.length;');
  await app.keys(['y']);
}

(async () => {
  const app = await launch({
    settings: { recent: ['x'], session: { tabs: [], active: 0 } },
    files: { 'm8.md': b.prose(8 * 1024 * 1024) },
    args: ['m8.md'],
  });
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab && isSV()', { timeout: 60000 });
    await app.run(TIMED_SAVES);
    const byKey = [];
    for (let i = 0; i < RUNS; i++) {
      await typeAtEnd(app);
      await app.waitFor('return activeTab.dirty');
      await app.run(`window.__pressed = 0;
        window.addEventListener('keydown', (e) => { window.__pressed = e.timeStamp; }, { capture: true, once: true });`);
      await app.keys([Keys.CTRL, 's']);
      await app.waitFor(`return window.__saves.length === ${i + 1} && !activeTab.dirty`, { timeout: 30000 });
      byKey.push(await app.run('return window.__saves.at(-1).end - window.__pressed'));
    }
    await app.run('setAutoSave(true)');
    const auto = [];
    for (let i = 0; i < RUNS; i++) {
      await typeAtEnd(app);
      await app.waitFor(`return window.__saves.length === ${RUNS + i + 1} && !activeTab.dirty`, { timeout: 30000 });
      auto.push(await app.run('const s = window.__saves.at(-1); return s.end - s.start;'));
    }
    const file = app.path('m8.md');
    const peer = b.median(Array.from({ length: RUNS }, (_, i) => copyAndSync(file, app.path(`copy${i}.md`))));
    const [key, timer] = [b.median(byKey), b.median(auto)];
    const calls = b.median(await app.run('return window.__saves.map((s) => s.call)'));
    console.log(`saving 8 MB from the page, median of ${RUNS}: Ctrl+S ${b.ms(key)}, autosave ${b.ms(timer)}, ` +
      `against cp + sync ${b.ms(peer)}: ${b.ratio(key, peer, 3)} and ${b.ratio(timer, peer, 3)}; ` +
      `of a save, the native call (encoding, transfer, write) ${b.ms(calls)}: ${b.ratio(calls, peer)}`);
  } finally {
    await app.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
