'use strict';
// Find and the outline in the real window, each against a peer run in the same page:
//  - find in a 5 MB source document, from the input to the painted count, against matchAll of the
//    same pattern over the same text with its count painted (literal and regular expression);
//  - key to paint in that document with the find bar and the outline open, against both closed;
//  - the outline of a 1 MB document with 3000 headings to paint, against splitting the text and
//    testing one pattern per line, its count painted.
// Printed, never asserted.
const { launch } = require('../tests/e2e/harness');
const b = require('./support');

const RUNS = 9;
const BURSTS = 4;
const KEYS_PER_BURST = 9;
const WARM_KEYS = 3;

const FRAMES = 'const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));';

function findDocument() {
  const filler = 'Ordinary words of a long document, line after line of them, with nothing to find. ';
  const lines = [];
  for (let i = 0, size = 0; size < 5 * 1024 * 1024; i++) {
    const line = (i % 200 === 0 ? `## Section ${i / 200}\n` : '') + filler.repeat(3) + (i % 4 === 0 ? `needle${i} ` : '') + filler;
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join('\n') + '\n';
}

function outlineDocument() {
  const body = '一段正文，用来撑起标题之间的距离，其中也有 English words 与数字 12345。'.repeat(6) + '\n\n';
  const parts = [];
  for (let i = 0, size = 0; size < 1024 * 1024 || i < 3000; i++) {
    const part = (i < 3000 ? `${'#'.repeat(1 + (i % 3))} 第 ${i} 节\n\n` : '') + body;
    parts.push(part);
    size += Buffer.byteLength(part);
  }
  return parts.join('');
}

const openPath = (app, file) =>
  app.runAsync('const done = arguments[arguments.length - 1]; cmdOpenPath(arguments[0]).then(() => done())', [file]);

// One run per script call: the driver gives each call 30 s.
async function timed(app, body, args) {
  const figures = [];
  for (let i = 0; i < RUNS; i++) {
    figures.push(await app.runAsync(`const done = arguments[arguments.length - 1]; ${FRAMES}
      (async () => { await frames(); const t = performance.now(); ${body}; await frames(); done(performance.now() - t); })();`, args));
  }
  return b.median(figures);
}

async function findFigures(app) {
  await app.run('openFind(false)');
  for (const [what, query, regex] of [['literal', 'needle', false], ['regex', 'needle\\d+', true]]) {
    await app.run('findState.regex = arguments[0]', [regex]);
    const ours = await timed(app, `findInput.value = ''; await refreshFind(); findInput.value = arguments[0];
      const count = document.getElementById('find-count');
      const shown = new Promise((r) => new MutationObserver((_, o) => { o.disconnect(); r(); }).observe(count, { childList: true, characterData: true, subtree: true }));
      findInput.dispatchEvent(new Event('input'));
      await shown`, [query]);
    // The peer's text lands in the same field, whose own repaint is part of every key typed there.
    const peer = await timed(app, `findInput.value = ''; findInput.value = arguments[0];
      const re = new RegExp(arguments[0], 'giu'); let n = 0;
      for (const m of editorEl().value.matchAll(re)) n++;
      document.getElementById('find-count').textContent = '共 ' + n + ' 处'`, [query]);
    const hits = await app.run('return findState.matches.length');
    console.log(`find in 5 MB, source mode, ${what} (${hits} matches), input to count painted, median of ${RUNS}: ` +
      `${b.ms(ours)} against matchAll ${b.ms(peer)}, ${b.ratio(ours, peer, regex ? 3 : 2)}`);
  }
  await app.run('findState.regex = false');
}

// Times every key from its keydown to two frames on, typed in bursts, each followed by the debounced work.
async function typeInBursts(app) {
  await app.run(b.caretInMiddle('editorEl()'));
  await b.typeBurst(app, WARM_KEYS);
  await app.run('window.__lat = []');
  for (let i = 0; i < BURSTS; i++) await b.typeBurst(app, KEYS_PER_BURST);
  await app.waitFor(`return window.__lat.length >= ${BURSTS * KEYS_PER_BURST}`, { timeout: 30000 });
  return b.median(await app.run('return window.__lat'));
}

async function typingFigures(app) {
  await app.run('openFind(false); findInput.value = "needle"; refreshFind(); commands["sidebar-tab"]("outline")');
  const open = await typeInBursts(app);
  await app.run('document.getElementById("find-close").click(); commands["sidebar-tab"]("files")');
  const closed = await typeInBursts(app);
  console.log(`key to paint in 5 MB, source mode, find bar and outline open against both closed, median: ` +
    `${b.ms(open)} against ${b.ms(closed)}, ${b.ratio(open, closed, 1.2)}`);
}

async function outlineFigures(app) {
  await app.run('commands["sidebar-tab"]("outline")');
  const ours = await timed(app, 'refreshOutline()');
  const peer = await timed(app, `const re = /^#{1,6}\\s+\\S/; let n = 0;
    for (const line of editorEl().value.split('\\n')) if (re.test(line)) n++;
    document.getElementById('outline').textContent = n + ' 个标题'`);
  await app.run('refreshOutline()');
  const [rows, drawn] = await app.run('return [outlineView.items.length, document.querySelectorAll("#outline .ol-item").length]');
  console.log(`outline of 1 MB with ${rows} headings (${drawn} rows drawn) to paint, median of ${RUNS}: ${b.ms(ours)} against split and ` +
    `one pattern per line ${b.ms(peer)}, ${b.ratio(ours, peer, 3)}`);
}

(async () => {
  const app = await launch({
    settings: { recent: ['x'], session: { tabs: [], active: 0 }, sidebar: true },
    files: { 'find.md': findDocument(), 'outline.md': outlineDocument() },
  });
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab && !!vditor', { timeout: 60000 });
    await openPath(app, app.path('find.md'));
    await findFigures(app);
    await typingFigures(app);
    await openPath(app, app.path('outline.md'));
    await outlineFigures(app);
  } finally {
    await app.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
