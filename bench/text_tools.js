'use strict';
// Text tools in the real window, each against a peer run in the same page:
//  - the whole-document spacing pass over 1 MB (20,000 mixed lines) against one pass of the
//    spacing replacements over the same text;
//  - a colour change in a 100 KB rich document holding 1,000 colour spans, until painted, against
//    the kit's setValue of the same text, until painted.
// Printed, never asserted.
const { launch } = require('../tests/e2e/harness');
const b = require('./support');

const RUNS = 7;
const FRAMES = 'const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));';

function mixedLines() {
  const kinds = [
    (i) => `第${i}行用Vditor写作，版本v${i}发布了`,
    (i) => `看\`code${i}中\`和[链接${i}](./中${i}.md)以及https://例子.com/页${i}`,
    (i) => `公式$x_${i}中$与<span title="中${i}">标签</span>都不动abc`,
    () => '```',
    (i) => `    缩进代码中${i}`,
    (i) => `已经 spaced 的 ${i} 行`,
  ];
  const lines = [];
  for (let i = 0; i < 20000; i++) lines.push(kinds[i % kinds.length](i));
  const text = lines.join('\n') + '\n';
  // Padded to 1 MB in one step: measuring the whole text after each line took a minute.
  const pad = '补足中文与English混排text\n';
  const short = 1024 * 1024 - Buffer.byteLength(text);
  return short > 0 ? text + pad.repeat(Math.ceil(short / Buffer.byteLength(pad))) : text;
}

function colouredDocument() {
  const parts = [];
  for (let i = 0; i < 1000; i++) {
    parts.push(`这是第 ${i} 段文字，<span style="color: #D9483B">彩色词${i}</span> 其后还有 English words 与更多中文。` +
      (i % 5 === 4 ? '\n\n' : ' '));
  }
  return parts.join('') + '\n';
}

async function timed(app, setup, body, args) {
  const figures = [];
  for (let i = 0; i < RUNS; i++) {
    await app.runAsync(`const done = arguments[arguments.length - 1]; (async () => { ${setup} })().then(() => done());`, args);
    figures.push(await app.runAsync(`const done = arguments[arguments.length - 1]; ${FRAMES}
      (async () => { await frames(); const t = performance.now(); ${body}; await frames(); done(performance.now() - t); })();`, [...args, i]));
  }
  return b.median(figures);
}

async function spacingFigure(app) {
  const text = mixedLines();
  await app.run('window.__text = arguments[0]', [text]);
  const ours = await timed(app, '', 'window.__out = panguText(window.__text)', []);
  const peer = await timed(app, '', 'window.__out = pangu(window.__text)', []);
  console.log(`spacing pass over ${(text.length / 1024).toFixed(0)} K characters (20,000 lines), median of ${RUNS}: ` +
    `${b.ms(ours)} against one pass of the replacements ${b.ms(peer)}, ${b.ratio(ours, peer, 3)}`);
}

// Selects the text of the middle span, whose exact text the colour change then finds.
const SELECT_MIDDLE = `const el = editorEl(); el.focus();
  const open = [...el.querySelectorAll('[data-type="html-inline"]')].filter((n) => n.textContent.startsWith('<span'))[500];
  const r = document.createRange(); r.selectNodeContents(open.nextSibling);
  getSelection().removeAllRanges(); getSelection().addRange(r);`;

async function colourFigure(app) {
  const doc = colouredDocument();
  await app.run('window.__doc = arguments[0]; vditor.setValue(window.__doc); onInput(window.__doc);', [doc]);
  const ours = await timed(app, `vditor.setValue(window.__doc); onInput(window.__doc); ${SELECT_MIDDLE}`,
    "setSpanStyle('color', arguments[0] % 2 ? '#2F7DD1' : '#3A9A62', '蓝色')", []);
  // Only the spans near the view are painted; the text holds all of them.
  const painted = await app.run('return [...CSS.highlights].filter(([k]) => k.startsWith("penlume-color-")).reduce((n, [, h]) => n + h.size, 0)');
  const peer = await timed(app, '', 'vditor.setValue(window.__doc)', []);
  console.log(`colour change in a ${(Buffer.byteLength(doc) / 1024).toFixed(0)} KB rich document with 1,000 colour spans (${painted} near the view), ` +
    `until painted, median of ${RUNS}: ${b.ms(ours)} against the kit's setValue ${b.ms(peer)}, ${b.ratio(ours, peer, 1.5)}`);
}

(async () => {
  const app = await launch();
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab && !!vditor', { timeout: 20000 });
    await spacingFigure(app);
    await colourFigure(app);
  } finally {
    await app.close();
  }
})().catch((e) => {
  console.error('text tools benchmark failed:', e.message);
  process.exitCode = 1;
});
