'use strict';
// The window's small secondary texts stay readable in a light and a dark theme: each is measured
// against the background it is really drawn on (semi-transparent layers composited), and the
// placeholders, which no computed style reports, are read from the screen's pixels.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const { launch } = require('./harness');
const { started, typeText, settled } = require('./editor_support');

const AA = 4.5;
// A selection must stand out from the box it is made in, as any other mark of state does.
const MARK = 3;
// A placeholder is not taken for a typed value.
const NOT_A_VALUE = 1.6;

// Page helpers: colours as [r, g, b, a], the colour an element's box shows (its own and its
// ancestors' backgrounds laid over each other), and the contrast of two opaque colours.
const PAGE_COLOURS = `
  // Mixed colours come as color(srgb r g b / a) with channels from 0 to 1.
  const rgba = (text) => {
    const m = text.match(/(rgba?|color)\\((?:srgb )?([^)]+)\\)/);
    const v = m[2].split(/[ ,/]+/).filter(Boolean).map(Number);
    const k = m[1] === 'color' ? 255 : 1;
    return [v[0] * k, v[1] * k, v[2] * k, v.length > 3 ? v[3] : 1];
  };
  const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1);
  const boxColour = (el) => {
    const layers = [];
    for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
      const c = rgba(getComputedStyle(e).backgroundColor);
      if (c[3] > 0) layers.push(c);
      if (c[3] === 1) break;
    }
    return layers.reduceRight((under, top) => over(top, under), [255, 255, 255, 1]);
  };
  const lum = (c) => {
    const [r, g, b] = c.slice(0, 3).map((x) => { x /= 255; return x <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const contrast = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
  const textContrast = (el, pseudo) => {
    const bg = boxColour(el);
    return contrast(over(rgba(getComputedStyle(el, pseudo || null).color), bg), bg);
  };`;

// What each case measures, found in the page as a user leaves it after the steps below.
const TEXTS = [
  ['file list: time of the open document', `return document.querySelector('#file-list .file-card.active .fc-date')`],
  ['file list: time of another document', `return document.querySelector('#file-list .file-card:not(.active) .fc-date')`],
  ['file list: folder of a document', `return [...document.querySelectorAll('#file-list .fc-path')].find((e) => e.textContent)`],
  ['heading label in the margin', `return editorEl().querySelector('h2')`, '::before'],
  ['unsaved state', `const s = document.getElementById('sb-saved'); return s.textContent === '未保存' && s`],
  ['menu shortcut', `return [...document.querySelectorAll('#ctx-menu .ctx-key')].find((e) => e.textContent)`],
];

// Where a placeholder shows, with the steps that show it and put it away again.
const PLACEHOLDERS = [
  ['#file-filter'],
  ['#pal-input', 'runCommand("quick-open")', 'closePalette()'],
];

function lum(c) {
  const [r, g, b] = c.map((x) => {
    x /= 255;
    return x <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
const contrast = (a, b) => {
  const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
};

// The pixels of a box of the window, as ImageMagick reads the page's screenshot: the colour most
// of them have (the background), and the one that differs from it most (the text's own colour).
function inkOf(file, r) {
  const out = execFileSync('convert', [file, '-crop', `${r.width}x${r.height}+${r.left}+${r.top}`, '+repage', '-depth', '8', 'txt:-'],
    { encoding: 'utf8', maxBuffer: 64 << 20 });
  const counts = new Map();
  for (const line of out.split('\n')) {
    const m = line.match(/:\s*\((\d+),(\d+),(\d+)/);
    if (m) counts.set(m.slice(1, 4).join(','), (counts.get(m.slice(1, 4).join(',')) || 0) + 1);
  }
  const colours = [...counts.keys()].map((k) => k.split(',').map(Number));
  const bg = colours.reduce((a, b) => (counts.get(b.join(',')) > counts.get(a.join(',')) ? b : a));
  const ink = colours.reduce((a, b) => (contrast(b, bg) > contrast(a, bg) ? b : a));
  return { bg, ink };
}

// Each shortfall as a line, so that one run names them all.
async function measure(app, theme, low) {
  const check = (ok, what) => ok || low.push(`${theme}, ${what}`);
  await app.run('closeCtx(); runCommand("theme", arguments[0]);', [theme]);
  await app.waitFor(`return document.body.classList.contains('theme-' + arguments[0])`, { args: [theme] });

  await app.run('tbPopupBelow(0, tbMenuButtons()[0])');
  await app.waitFor(`return !!document.querySelector('#ctx-menu .ctx-key')`);
  for (const [name, find, pseudo] of TEXTS) {
    const ratio = await app.run(`${PAGE_COLOURS}
      const el = (() => { ${find} })();
      return el ? Number(textContrast(el, arguments[0]).toFixed(2)) : 'not shown';`, [pseudo || null]);
    check(ratio >= AA, `${name}: ${ratio}`);
  }
  await app.run('closeCtx()');

  // The rename box selects the name without its extension.
  await app.run('runCommand("rename-path", arguments[0])', [app.path('notes/a.md')]);
  await app.waitFor(`const i = document.querySelector('.prompt-input'); return i && i.selectionEnd === 1`);
  const selection = await app.run(`${PAGE_COLOURS}
    const box = document.querySelector('.prompt-input');
    const under = boxColour(box);
    const sel = over(rgba(getComputedStyle(box, '::selection').backgroundColor), under);
    const ink = over(rgba(getComputedStyle(box, '::selection').color), sel);
    return { text: Number(contrast(ink, sel).toFixed(2)), mark: Number(contrast(sel, under).toFixed(2)) };`);
  check(selection.text >= AA, `selected name: ${selection.text}`);
  check(selection.mark >= MARK, `selection against the box: ${selection.mark}`);
  await app.run(`document.querySelector('.modal-mask [data-act="cancel"]').click()`);
  await app.waitFor('return !document.querySelector(".modal-mask")');

  for (const [sel, open, shut] of PLACEHOLDERS) {
    if (open) await app.run(open);
    await app.waitFor(`const i = document.querySelector(arguments[0]); return i && i.offsetParent && !i.value`, { args: [sel] });
    const box = await app.run(`const el = document.querySelector(arguments[0]);
      const r = el.getBoundingClientRect();
      const cs = getComputedStyle(el);
      // The text's own line, clear of the border, the padding and a caret at the start.
      const pad = parseFloat(cs.paddingLeft) + 4;
      return { value: cs.color, left: Math.ceil(r.left + pad), top: Math.ceil(r.top + 3),
        width: Math.floor(Math.min(r.width - 2 * pad, 80)), height: Math.floor(r.height - 6) };`, [sel]);
    const { bg, ink } = inkOf(await app.screenshot(`readable-text-${theme}-${sel.slice(1)}`), box);
    const value = box.value.match(/[\d.]+/g).slice(0, 3).map(Number);
    const seen = `${sel}: placeholder rgb(${ink}) on rgb(${bg})`;
    check(contrast(ink, bg) >= AA, `${seen} is ${contrast(ink, bg).toFixed(2)}`);
    check(contrast(ink, value) >= NOT_A_VALUE, `${seen} against the value's rgb(${value}): ${contrast(ink, value).toFixed(2)}`);
    if (shut) await app.run(shut);
  }
}

test('secondary texts, the rename selection and placeholders reach readable contrast in a light and a dark theme', async () => {
  const app = await launch({
    files: { 'notes/a.md': '## 小标题\n\n正文\n', 'notes/sub/b.md': '# 另一篇\n' },
    args: ['notes/a.md'],
    settings: { sidebar: true },
  });
  try {
    await started(app);
    fs.utimesSync(app.path('notes/sub/b.md'), new Date(Date.now() - 86400000), new Date(Date.now() - 86400000));
    app.answerDialogs([app.path('notes')]);
    await app.run('runCommand("open-folder")');
    await app.waitFor('return document.querySelectorAll("#file-list .file-card").length === 2 && !!document.querySelector(".file-card.active")');
    await typeText(app, '字');
    await settled(app);
    const low = [];
    for (const theme of ['github', 'night']) await measure(app, theme, low);
    assert.deepEqual(low, []);
  } finally {
    await app.close();
  }
});

