'use strict';
// The editor's right-click menu and the selection toolbar, in both modes, in one window: real
// right clicks and row clicks, the search engines through a desktop handler of the test's own.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { launch, Keys } = require('./harness');
const { started } = require('./editor_support');
const { installOpener } = require('./opener');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const ARROW_RIGHT = '\uE014';
const LONG_LINES = Array.from({ length: 3000 }, (_, i) => 'line ' + i + ' text');

let app;
let opener;
before(async () => {
  app = await launch({ files: { 'notes/long.md': LONG_LINES.join('\n') + '\n' } });
  opener = installOpener(app, ['x-scheme-handler/https']);
  await started(app);
});
after(async () => {
  if (app) await app.close();
});

async function mode(sv) {
  if ((await app.run('return isSV()')) !== sv) await app.run('runCommand("toggle-source")');
  await app.waitFor(`return isSV() === ${sv}`);
}

// A fresh tab holding the text, so the editor's history is empty.
async function freshTab(md, sv) {
  await mode(sv);
  await app.run('closeCtx(); newTab(arguments[0]);', [md]);
}

// Selects `word` (an empty word puts the caret after `after`) and answers the spot to click on.
function select(word, afterText = '') {
  return app.run(
    `const [word, afterText] = arguments;
     const el = editorEl();
     el.focus();
     if (isSV()) {
       const at = word ? el.value.indexOf(word) : el.value.indexOf(afterText) + afterText.length;
       el.setSelectionRange(at, at + word.length);
       const c = el.view.coordsAtPos(at) || el.getBoundingClientRect();
       return { x: Math.round(c.left + 3), y: Math.round((c.top + c.bottom) / 2) };
     }
     const needle = word || afterText;
     const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
     for (let n = walker.nextNode(); n; n = walker.nextNode()) {
       const at = n.data.indexOf(needle);
       if (at < 0) continue;
       const r = document.createRange();
       if (word) { r.setStart(n, at); r.setEnd(n, at + word.length); }
       else { r.setStart(n, at + afterText.length); r.collapse(true); }
       getSelection().removeAllRanges();
       getSelection().addRange(r);
       const box = document.createRange();
       box.setStart(n, at); box.setEnd(n, at + 1);
       const c = box.getBoundingClientRect();
       return { x: Math.round(c.left + c.width / 2), y: Math.round(c.top + c.height / 2) };
     }
     throw new Error('not found: ' + needle);`,
    [word, afterText]
  );
}

async function pointer(actions) {
  await app.session.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
  });
  await app.session.cmd('DELETE', '/actions');
}

async function rightClick(at) {
  await pointer([{ type: 'pointerMove', origin: 'viewport', x: at.x, y: at.y }, { type: 'pointerDown', button: 2 }, { type: 'pointerUp', button: 2 }]);
  await app.waitFor('return !document.getElementById("ctx-menu").hidden');
}

// What the open menu shows: the info line, its rows and the bar buttons, with their states.
function menu() {
  return app.run(`const panel = document.getElementById('ctx-menu');
    const info = panel.querySelector('.ctx-info');
    return {
      info: info ? info.textContent : null,
      rows: [...panel.querySelectorAll('.ctx-item')].map((r) => ({ label: r.querySelector('.ctx-label').textContent, off: r.classList.contains('disabled') })),
      buttons: [...panel.querySelectorAll('.ctx-btn')].map((b) => ({ title: b.title, off: b.classList.contains('disabled') })),
    };`);
}

// A real click on the row (or bar button) with that label, in the menu or an open submenu.
async function clickRow(label) {
  const el = await app.waitFor(
    `return [...document.querySelectorAll('#ctx-menu .ctx-item, .ctx-sub .ctx-item, #sel-bar .ctx-btn, #ctx-menu .ctx-btn')]
       .reverse().find((r) => (r.querySelector('.ctx-label') ? r.querySelector('.ctx-label').textContent : r.title) === arguments[0]);`,
    { args: [label] }
  );
  await app.click(el[ELEMENT]);
}

const DISABLED_WITHOUT_SELECTION = ['剪切', '复制', '复制为纯文本', '复制为 HTML', '中英文之间加空格（选中内容）',
  '清除选中内容的格式', '英文转大写', '英文转小写'];

test('without a selection the selection rows are off and undo is off on a fresh tab; a selection shows its count and a search row', async () => {
  for (const sv of [false, true]) {
    await freshTab('第一段 words here\n', sv);
    await rightClick(await select('', '第一段 '));
    let m = await menu();
    assert.equal(m.info, null, `no info line (sv ${sv})`);
    assert.ok(!m.rows.some((r) => r.label.startsWith('搜索「')), `no search row (sv ${sv})`);
    const off = new Set();
    for (const sub of ['更多复制方式', '排版工具']) {
      await clickRow(sub);
      const rows = await app.run(`return [...document.querySelectorAll('#ctx-menu .ctx-item, .ctx-sub .ctx-item')]
        .filter((r) => r.classList.contains('disabled')).map((r) => r.querySelector('.ctx-label').textContent);`);
      rows.forEach((label) => off.add(label));
    }
    for (const label of DISABLED_WITHOUT_SELECTION) assert.ok(off.has(label), `${label} is off (sv ${sv})`);
    assert.ok(off.has('撤销'), `undo is off after a load (sv ${sv})`);
    assert.ok(!off.has('粘贴'), `paste stays on (sv ${sv})`);
    assert.ok((await menu()).buttons.find((b) => b.title.startsWith('文字颜色')).off, `colour button off (sv ${sv})`);

    await app.run('closeCtx()');
    await rightClick(await select('第一段 words'));
    m = await menu();
    assert.equal(m.info, '已选 4 字 · 9 字符', `count of the selection (sv ${sv})`);
    assert.ok(m.rows.some((r) => r.label === '搜索「第一段 words」'), `search row (sv ${sv})`);
    assert.ok(!m.rows.find((r) => r.label === '剪切').off);
    await app.run('closeCtx()');
  }
});

test('with recent colours, the colour panel opened from a menu low in the window keeps every swatch inside it', async () => {
  const paras = Array.from({ length: 30 }, (_, i) => `Paragraph ${i}.`).join('\n\n');
  await freshTab(paras + '\n\npick this word\n', false);
  await app.run(`state.settings.recentColors = [{ prop: 'color', value: '#d9483b', label: '红' },
    { prop: 'background-color', value: '#fff3a3', label: '黄' }]`);
  // The word three quarters down the window, where the menu has to move up to fit.
  await app.run(`const el = editorEl();
    const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    let n = w.nextNode();
    while (n && !n.data.includes('pick this')) n = w.nextNode();
    el.scrollTop += n.parentElement.getBoundingClientRect().top - innerHeight * 0.75;`);
  await rightClick(await select('this'));
  await clickRow((await menu()).buttons.find((b) => b.title.startsWith('文字颜色')).title);
  const placed = await app.waitFor(`const panel = document.querySelector('.ctx-color-panel');
    if (!panel) return null;
    const inside = (el) => { const r = el.getBoundingClientRect();
      return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth; };
    const swatches = [...panel.querySelectorAll('.ctx-swatch, .ctx-item')];
    return { recent: panel.querySelectorAll('.ctx-swatch').length > 2, swatches: swatches.length,
      outside: swatches.filter((el) => !inside(el)).map((el) => el.title || el.textContent) };`);
  assert.ok(placed.recent && placed.swatches > 10, JSON.stringify(placed));
  assert.deepEqual(placed.outside, []);
  await app.run('closeCtx()');
});

test('link rows only for web addresses: a local link shows none, a bare address in plain text shows them', async () => {
  await freshTab('[本地](./other.md) 文字\n\n看 https://example.com/page 这里\n', false);
  await rightClick(await select('本地'));
  assert.ok(!(await menu()).rows.some((r) => r.label === '在浏览器中打开链接'));
  await app.run('closeCtx()');
  await rightClick(await select('', 'https://example.co'));
  const rows = (await menu()).rows.map((r) => r.label);
  assert.ok(rows.includes('在浏览器中打开链接') && rows.includes('复制链接地址'), rows.join(','));
  await app.run('closeCtx()');
});

test('a right click in a table cell puts the caret at the end of that cell and offers the table rows', async () => {
  await freshTab('| 甲 | 乙 |\n| --- | --- |\n| 丙丙 | 丁 |\n', false);
  const at = await select('丙丙');
  await app.run('getSelection().collapseToStart()');
  await rightClick(at);
  assert.ok((await menu()).rows.some((r) => r.label === '表格'));
  const caret = await app.run(`const s = getSelection();
    const n = s.anchorNode;
    const cell = (n.nodeType === 1 ? n : n.parentElement).closest('td, th');
    const rest = document.createRange();
    rest.setStart(n, s.anchorOffset);
    rest.setEnd(cell, cell.childNodes.length);
    return { cell: cell.textContent, rest: rest.toString(), collapsed: s.isCollapsed };`);
  assert.deepEqual(caret, { cell: '丙丙', rest: '', collapsed: true });
  await app.run('closeCtx()');
});

test('the search row shows a selection as text, cuts the preview at 12 characters and opens an engine with an emoji at the 200th unit', async () => {
  await freshTab('前 <img src=x onerror=window.__ranMarkup=1> 后\n\n' + 'b'.repeat(199) + '😀tail\n\n' + '字'.repeat(30) + '\n', true);
  await rightClick(await select('<img src=x onerror=window.__ranMarkup=1>'));
  let m = await menu();
  assert.ok(m.rows.some((r) => r.label === '搜索「<img src=x o…」'), m.rows.map((r) => r.label).join(','));
  assert.equal(await app.run('return document.querySelectorAll("#ctx-menu img").length + (window.__ranMarkup || 0)'), 0);
  await app.run('closeCtx()');

  await rightClick(await select('字'.repeat(30)));
  assert.ok((await menu()).rows.some((r) => r.label === '搜索「' + '字'.repeat(12) + '…」'));
  await app.run('closeCtx()');

  await rightClick(await select('b'.repeat(199) + '😀tail'));
  await clickRow('搜索「' + 'b'.repeat(12) + '…」');
  await clickRow('Google');
  const [opened] = await opener.waitLines(1);
  assert.equal(opened, 'https://www.google.com/search?q=' + 'b'.repeat(199) + encodeURIComponent('😀'));
});

test('highlight wraps a selection, unwraps one already marked and puts four marks at a bare caret', async () => {
  const cases = [
    ['x mid y', 'mid', 'x ==mid== y'],
    ['x ==mid== y', '==mid==', 'x mid y'],
  ];
  for (const [md, word, want] of cases) {
    await freshTab(md + '\n', true);
    await rightClick(await select(word));
    await clickRow('高亮（==文字==）');
    await app.waitFor('return editorEl().value.startsWith(arguments[0])', { args: [want] });
  }
  await freshTab('a b\n', true);
  await rightClick(await select('', 'a '));
  await clickRow('高亮（==文字==）');
  await app.waitFor('return editorEl().value === "a ====b\\n"');
});

async function selBarShown() {
  return app.run('const b = document.getElementById("sel-bar"); return !!b && !b.hidden;');
}

// Waits past the toolbar's delay by a frame the page paints after it.
function pastToolbarDelay() {
  return app.runAsync('const d = arguments[0]; setTimeout(() => requestAnimationFrame(() => d()), 60);');
}

test('the selection toolbar: shown over a mouse selection, never for blanks, never for a source-mode key selection; "more" opens the menu below it', async () => {
  await freshTab('甲乙 丙丁     戊\n', false);
  await select('     ');
  await app.run('editorEl().dispatchEvent(new MouseEvent("mouseup", { bubbles: true, button: 0, clientX: 50, clientY: 120 }))');
  await pastToolbarDelay();
  assert.equal(await selBarShown(), false, 'blanks only');

  const at = await select('丙丁');
  await app.run('editorEl().dispatchEvent(new MouseEvent("mouseup", { bubbles: true, button: 0, clientX: arguments[0], clientY: arguments[1] }))', [at.x, at.y]);
  await app.waitFor('const b = document.getElementById("sel-bar"); return b && !b.hidden');
  const bar = await app.run('const r = document.getElementById("sel-bar").getBoundingClientRect(); return { left: r.left, bottom: r.bottom, top: r.top };');
  assert.ok(bar.bottom <= at.y, 'above the selection');
  await clickRow('更多功能（同右键菜单）');
  await app.waitFor('return !document.getElementById("ctx-menu").hidden');
  const place = await app.run('const r = document.getElementById("ctx-menu").getBoundingClientRect(); return { left: r.left, top: r.top };');
  assert.equal(Math.round(place.top), Math.round(bar.bottom + 2 + 4));
  assert.equal(await selBarShown(), false, 'the menu replaces the toolbar');
  await app.run('closeCtx()');

  await freshTab('source words here\n', true);
  await select('', 'source ');
  await app.keys([Keys.SHIFT, ARROW_RIGHT]);
  await app.keys([Keys.SHIFT, ARROW_RIGHT]);
  await app.waitFor('return selText() === "wo"');
  await pastToolbarDelay();
  assert.equal(await selBarShown(), false, 'source-mode key selection');
});

test('source mode: select all in 3,000 lines, "英文转大写" from the menu, save: every line is kept', async () => {
  await mode(true);
  await app.run('cmdOpenPath(arguments[0])', [app.path('notes/long.md')]);
  await app.waitFor('return !!activeTab.filePath && activeTab.filePath.endsWith("long.md") && editorEl().value.length > 40000');
  await app.run('editorEl().focus()');
  await app.keys([Keys.CTRL, 'a']);
  await app.waitFor('return editorEl().selectionEnd - editorEl().selectionStart === editorEl().value.length');
  const at = await app.run('const r = editorEl().view.contentDOM.getBoundingClientRect(); return { x: Math.round(r.left + 40), y: Math.round(r.top + 80) };');
  await rightClick(at);
  assert.equal((await menu()).info, '已选 9,000 字 · ' + (LONG_LINES.join('\n').length + 1).toLocaleString('en-US') + ' 字符');
  await clickRow('排版工具');
  await clickRow('英文转大写');
  await app.waitFor('return editorEl().value.startsWith("LINE 0 TEXT")');
  await app.run('runCommand("save")');
  const want = LONG_LINES.map((l) => l.toUpperCase()).join('\n') + '\n';
  await app.waitFor('return !activeTab.dirty');
  assert.equal(fs.readFileSync(app.path('notes/long.md'), 'utf8'), want);
});
