'use strict';
// The window's own chrome with a real window manager and a real pointer: moving by the title
// bar, maximising with a double click, resizing at an edge, the close button, the menu bar, the
// clipboard edit operations, files dropped from another program, About and the update check.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { launch, focusWindow, Keys, BINARY } = require('./harness');
const { started, typeText, settled, modalShown, clickButton, waitToast, editorPid, sleep, until: untilMet } = require('./editor_support');
const { startRecordingServer } = require('../support/recording_server');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const QUIET = { recent: ['x'], session: { tabs: [], active: 0 } };
const DRAG_SOURCE = path.join(path.dirname(BINARY), 'penlume-drag-source');
// A 1 by 1 PNG.
const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000' +
  '1f15c4890000000d49444154789c6360f80f000001010100187dd0860000000049454e44ae426082', 'hex');

const x11 = (app, args) => execFileSync('xdotool', args, { env: app.env, encoding: 'utf8' }).trim();

const until = (what, check, ms = 30000) => untilMet(what, check, ms);

function geometry(app, wid) {
  const out = Object.fromEntries(x11(app, ['getwindowgeometry', '--shell', wid]).split('\n').map((l) => l.split('=')));
  return { x: Number(out.X), y: Number(out.Y), width: Number(out.WIDTH), height: Number(out.HEIGHT) };
}

// The middle of an element in the window's coordinates.
function centre(app, css) {
  return app.run(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, [css]);
}

const isMaximized = async (app) => (await app.invoke('plugin:window|is_maximized', { label: 'main' })).value;

// Presses at `from` (window coordinates), carries the pointer by (dx, dy) and waits for `done`
// while the window manager owns the pointer: until it has taken over, moves change nothing, so
// the pointer is moved to and fro around the goal until the window has followed.
async function pressAndCarry(app, wid, from, dx, dy, done) {
  const g = geometry(app, wid);
  const sx = g.x + from.x;
  const sy = g.y + from.y;
  x11(app, ['mousemove', String(sx), String(sy), 'mousedown', '1']);
  x11(app, ['mousemove', String(sx + Math.sign(dx) * 12), String(sy + Math.sign(dy) * 12)]);
  let wiggle = 0;
  await until('the window to follow', () => {
    wiggle ^= 1;
    x11(app, ['mousemove', String(sx + dx + wiggle), String(sy + dy)]);
    return done(geometry(app, wid), wiggle);
  });
  x11(app, ['mousemove', String(sx + dx), String(sy + dy)]);
  await until('the last step', () => done(geometry(app, wid), 0));
  x11(app, ['mouseup', '1']);
}

// Every mouse event the page sees, as [type, x, y].
const RECORD_POINTER = `window.__pointer = [];
  for (const type of ['mousedown', 'mouseup', 'mousemove']) {
    document.addEventListener(type, (e) => window.__pointer.push([type, e.clientX, e.clientY]), true);
  }`;

test('the title bar moves the window, a click leaves it, a double click maximises and restores, an edge resizes', async () => {
  const app = await launch({ settings: QUIET });
  try {
    await started(app);
    const wid = await focusWindow(app);
    await app.run(RECORD_POINTER);
    const title = await centre(app, '#tb-title');
    const start = geometry(app, wid);

    await pressAndCarry(app, wid, title, 80, 40, (g) => g.x === start.x + 80 && g.y === start.y + 40);
    const moved = geometry(app, wid);
    assert.deepEqual([moved.width, moved.height], [start.width, start.height]);

    // A click: the page sees press and release, the pointer then moves freely and nothing follows.
    // It lands away from the press that began the move, or the two would make a double click.
    const spot = await app.run('const r = document.querySelector("#titlebar .tb-right").getBoundingClientRect(); return { x: Math.round(r.left + 20), y: Math.round(r.top + r.height / 2) };');
    await app.run('window.__pointer.length = 0');
    x11(app, ['mousemove', String(moved.x + spot.x), String(moved.y + spot.y), 'click', '1']);
    await app.waitFor("return window.__pointer.some((e) => e[0] === 'mouseup')");
    x11(app, ['mousemove', String(moved.x + spot.x + 100), String(moved.y + spot.y + 50)]);
    await app.waitFor("const last = window.__pointer.at(-1); return last[0] === 'mousemove' && last[1] === arguments[0]", {
      args: [spot.x + 100],
    });
    assert.deepEqual(geometry(app, wid), moved);

    x11(app, ['mousemove', '--window', wid, String(title.x), String(title.y), 'click', '--repeat', '2', '--delay', '60', '1']);
    await until('maximised', () => isMaximized(app));
    await app.waitFor("return document.body.classList.contains('maximized')");
    const bar = await centre(app, '#tb-title');
    x11(app, ['mousemove', '--window', wid, String(bar.x), String(bar.y), 'click', '--repeat', '2', '--delay', '60', '1']);
    await until('restored', async () => !(await isMaximized(app)));
    await until('the size before', () => geometry(app, wid).width === start.width);

    // Room on the screen to the right of the window.
    x11(app, ['windowsize', '--sync', wid, '900', '600']);
    await until('the smaller size', () => geometry(app, wid).width === 900);
    const before = geometry(app, wid);
    await pressAndCarry(app, wid, { x: before.width - 2, y: Math.round(before.height / 2) }, 60, 0,
      (g, wiggle) => g.width === before.width + 60 + wiggle);
    const widened = geometry(app, wid);
    assert.equal(widened.width, before.width + 60);
    assert.deepEqual([widened.x, widened.y, widened.height], [before.x, before.y, before.height]);
  } finally {
    await app.close();
  }
});

async function clickEl(app, css, text) {
  const el = await app.waitFor(`return [...document.querySelectorAll(arguments[0])].find((e) => !arguments[1] || e.textContent.trim() === arguments[1]) || null`, {
    args: [css, text || ''],
  });
  await app.click(el[ELEMENT]);
}

// Opens a title-bar menu and runs one of its entries, as the mouse does.
// A press that lands while a closing dialog still covers the bar opens nothing: press again
// while no menu shows.
async function runMenu(app, menu, label) {
  const findRow = `return [...document.querySelectorAll('#ctx-menu .ctx-item')]
    .find((r) => r.offsetParent !== null && r.querySelector('.ctx-label').textContent === arguments[0]) || null`;
  for (let i = 0; i < 20; i++) {
    const shown = await app.run("const m = document.getElementById('ctx-menu'); return !!m && !m.hidden && m.offsetParent !== null && m.querySelector('.ctx-item') !== null");
    if (!shown) await clickEl(app, '#tb-menus button', menu);
    const row = await app.waitFor(findRow, { args: [label], timeout: 3000 }).catch(() => null);
    if (row) {
      await app.click(row[ELEMENT]);
      return;
    }
  }
  throw new Error('the menu row did not show: ' + menu + ' / ' + label);
}

test('the close button asks about unsaved text, and cancelling keeps the window', async () => {
  const app = await launch({ settings: QUIET, files: { 'a.md': 'text\n' }, args: ['a.md'] });
  try {
    await started(app);
    await typeText(app, ' more');
    await settled(app);
    await clickEl(app, '.tb-right .win-btn.close');
    await app.waitFor('return !!document.querySelector(".modal-mask")');
    assert.deepEqual(await modalShown(app), { title: '是否保存对 “a.md” 的修改？', buttons: ['保存', '不保存', '取消'] });
    await clickButton(app, '取消');
    await app.waitFor('return !document.querySelector(".modal-mask")');
    assert.equal(await app.run('return activeTab.dirty'), true);
    assert.ok(fs.existsSync(`/proc/${editorPid(app)}`));
  } finally {
    await app.close();
  }
});

test('the menu bar: sliding along it opens each menu in turn, Esc closes and unmarks', async () => {
  const app = await launch({ settings: QUIET });
  try {
    await started(app);
    const wid = await focusWindow(app);
    const shown = () => app.run(`const m = document.getElementById('ctx-menu');
      return { hidden: m.hidden, bar: m.classList.contains('menubar-menu'),
        first: m.hidden ? null : m.querySelector('.ctx-label').textContent,
        open: [...document.querySelectorAll('#tb-menus button.open')].map((b) => b.textContent) };`);
    const button = (i) => app.run(`const r = document.querySelectorAll('#tb-menus button')[arguments[0]].getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, [i]);

    const file = await button(0);
    x11(app, ['mousemove', '--window', wid, String(file.x), String(file.y), 'click', '1']);
    await app.waitFor('return !document.getElementById("ctx-menu").hidden');
    assert.deepEqual(await shown(app), { hidden: false, bar: true, first: '新建', open: ['文件'] });

    for (const [i, label, first] of [[1, '编辑', '撤销'], [2, '段落', '1 级标题'], [6, '帮助', 'Markdown 语法参考']]) {
      const at = await button(i);
      x11(app, ['mousemove', '--window', wid, String(at.x), String(at.y)]);
      await app.waitFor('return document.querySelector("#tb-menus button.open").textContent === arguments[0]', { args: [label] });
      assert.deepEqual(await shown(app), { hidden: false, bar: true, first, open: [label] });
    }
    x11(app, ['key', 'Escape']);
    await app.waitFor('return document.getElementById("ctx-menu").hidden');
    assert.deepEqual(await shown(app), { hidden: true, bar: false, first: null, open: [] });
    // With no menu open, passing over the bar opens nothing.
    const edit = await button(1);
    x11(app, ['mousemove', '--window', wid, String(edit.x + 1), String(edit.y)]);
    await app.run(RECORD_POINTER);
    x11(app, ['mousemove', '--window', wid, String(edit.x), String(edit.y)]);
    await app.waitFor("return window.__pointer.some((e) => e[0] === 'mousemove')");
    assert.equal((await shown(app)).hidden, true);

    // The view reports a resize at the same size when the window is first shown: an open menu
    // stays. A real change of size closes it.
    x11(app, ['mousemove', '--window', wid, String(file.x), String(file.y), 'click', '1']);
    await app.waitFor('return !document.getElementById("ctx-menu").hidden');
    await app.run("window.dispatchEvent(new Event('resize'))");
    assert.equal((await shown(app)).hidden, false);
    x11(app, ['windowsize', wid, '1000', '700']);
    await app.waitFor('return document.getElementById("ctx-menu").hidden');
  } finally {
    await app.close();
  }
});

// Owns the clipboard with the given bytes as the given type until stopped.
function ownClipboard(app, type, bytes) {
  const xclip = spawn('xclip', ['-selection', 'clipboard', '-t', type, '-i', '-loops', '0'], { env: app.env, stdio: ['pipe', 'ignore', 'ignore'] });
  xclip.stdin.end(bytes);
  app.procs.push(xclip);
  return xclip;
}

const clipboardTargets = (app) => {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-o', '-t', 'TARGETS'], {
      env: app.env, encoding: 'utf8', timeout: 5000, stdio: ['ignore', 'pipe', 'ignore'],
    });
  } catch {
    return '';
  }
};

// The clipboard's text as another program reads it; empty when nothing offers text.
function readClipboard(app) {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-o'], {
      env: app.env, encoding: 'utf8', timeout: 10000, maxBuffer: 8 << 20, stdio: ['ignore', 'pipe', 'ignore'],
    });
  } catch {
    return '';
  }
}

test('menu edits: copy in the rich editor, paste of an image alone gives the notice, text goes through the kit, a whole 1 MB source selection is copied and cut', async () => {
  const line = '中文与 plain words, line after line.\n';
  const big = line.repeat(Math.ceil(1024 * 1024 / Buffer.byteLength(line)));
  const app = await launch({ settings: QUIET, files: { 'a.md': 'start\n', 'big.md': big }, args: ['a.md'] });
  try {
    await started(app);
    // In the rich editor the web view's own editing commands do the work.
    await runMenu(app, '编辑', '全选');
    await app.waitFor('return getSelection().toString().includes("start")');
    await runMenu(app, '编辑', '复制');
    await until('the rich copy', () => readClipboard(app).trim() === 'start');

    const image = ownClipboard(app, 'image/png', PNG);
    await until('the image on the clipboard', () => clipboardTargets(app).includes('image/png'));
    const before = await app.run('return vditor.getValue()');
    await runMenu(app, '编辑', '粘贴');
    await waitToast(app, '剪贴板里没有文字（图片请直接按 Ctrl+V 粘贴）');
    assert.equal(await app.run('return vditor.getValue()'), before);
    image.kill();

    await app.run('return window.__PENLUME__.clipboard.writeText(arguments[0])', ['## 粘贴的标题\n\nhttps://example.com/page']);
    await runMenu(app, '编辑', '粘贴');
    // The kit's paste rules made a heading of the Markdown and a link of the address.
    await app.waitFor('return !!editorEl().querySelector("h2") && editorEl().querySelector("h2").textContent.includes("粘贴的标题")');
    await app.waitFor('return vditor.getValue().includes("## 粘贴的标题") && activeTab.dirty');

    await app.run('commands["open-path"](arguments[0])', [app.path('big.md')]);
    await app.waitFor('return tabName(activeTab) === "big.md" && isSV()');
    await runMenu(app, '编辑', '全选');
    await app.waitFor('return editorEl().selectionEnd - editorEl().selectionStart === editorEl().textLength');
    await runMenu(app, '编辑', '复制');
    const copied = await until('the copy', () => {
      const out = readClipboard(app);
      return out.length > 1000 && out;
    });
    const shownText = await app.run('return editorEl().value');
    assert.ok(shownText.length >= big.length - 1);
    assert.equal(copied, shownText);

    // Cut takes the same whole selection out of the text, as one edit the user made.
    await app.run('return window.__PENLUME__.clipboard.writeText("")');
    await runMenu(app, '编辑', '剪切');
    await app.waitFor('return editorEl().textLength === 0 && activeTab.dirty');
    assert.equal(readClipboard(app), shownText);
  } finally {
    await app.close();
  }
});

// Runs the drag source with the URIs; answers it once its window shows, with its output so far.
async function dragSource(app, uris) {
  const proc = spawn(DRAG_SOURCE, uris, { env: app.env, stdio: ['ignore', 'pipe', 'ignore'] });
  app.procs.push(proc);
  const out = { text: '' };
  proc.stdout.on('data', (d) => { out.text += d; });
  await until('the drag source', () => out.text.includes('ready'));
  const wid = await until('its window', () => {
    try {
      return x11(app, ['search', '--onlyvisible', '--name', 'penlume-drag-source']).split('\n')[0];
    } catch {
      return '';
    }
  });
  x11(app, ['windowmove', '--sync', wid, '0', '0']);
  return { proc, wid, out };
}

test('files dropped from another program: documents open in order, only the picture is handed on', async () => {
  const files = { 'd/a.md': '# A\n', 'd/b.md': '# B\n', 'd/x.png': PNG, 'd/sub.md/inner.md': 'inner\n' };
  const app = await launch({ settings: QUIET, files });
  try {
    await started(app);
    const wid = await focusWindow(app);
    await app.run(`window.__images = [];
      window.insertImages = async (list) => { window.__images.push(...list.map((f) => [f.name, f.type, f.path])); };
      window.__drops = [];
      window.api.on('drag-drop', (d) => window.__drops.push(d.paths));`);
    const uri = (rel) => 'file://' + app.path(rel).split('/').map(encodeURIComponent).join('/');
    const src = await dragSource(app, [uri('d/a.md'), 'https://example.com/c.md', uri('d/sub.md'), uri('d/b.md'), uri('d/x.png')]);
    const s = geometry(app, src.wid);
    const g = geometry(app, wid);
    x11(app, ['mousemove', String(s.x + 20), String(s.y + 20), 'mousedown', '1']);
    const target = { x: g.x + Math.round(g.width / 2), y: g.y + Math.round(g.height / 2) };
    for (let i = 1; i <= 10; i++) {
      x11(app, ['mousemove', String(s.x + 20 + Math.round(((target.x - s.x - 20) * i) / 10)), String(s.y + 20 + Math.round(((target.y - s.y - 20) * i) / 10))]);
    }
    let wiggle = 0;
    await until('the drop hint', async () => {
      wiggle ^= 1;
      x11(app, ['mousemove', String(target.x + wiggle), String(target.y)]);
      return app.run("return document.body.classList.contains('dragging')");
    });
    x11(app, ['mouseup', '1']);
    await until('the end of the drag', () => src.out.text.includes('drag-end'));
    await app.waitFor('return window.__images.length === 1');
    assert.deepEqual(await app.run('return window.__drops'), [[app.path('d/a.md'), app.path('d/b.md'), app.path('d/x.png')]]);
    assert.deepEqual(await app.run('return tabs.map((t) => tabName(t))'), ['a.md', 'b.md']);
    assert.equal(await app.run('return tabName(activeTab)'), 'b.md');
    assert.deepEqual(await app.run('return window.__images'), [['x.png', 'image/png', app.path('d/x.png')]]);
    assert.equal(await app.run("return document.body.classList.contains('dragging')"), false);
  } finally {
    await app.close();
  }
});

test('About names the version; the update check reports newer, same and failing', async () => {
  let feed = { version: '9.9.9', notes: '修复了一些问题', url: '' };
  const server = await startRecordingServer((p) => (p === '/update.json' && feed ? { type: 'application/json', body: JSON.stringify(feed) } : undefined));
  const app = await launch({ settings: QUIET, env: { PENLUME_UPDATE_FEED: server.url('/update.json') } });
  try {
    await started(app);
    await runMenu(app, '帮助', '关于 Penlume');
    await app.waitFor('return !!document.querySelector(".modal .about-name")');
    assert.equal(await app.run('return document.querySelector(".modal .about-name").textContent'), 'Penlume 2.3.0');
    assert.equal(await app.run('return document.querySelector(".modal-title").textContent'), '关于 Penlume');
    // The link is the build's address of the maker's site, the one boot.js carries too.
    assert.match(await app.run('return document.querySelector(".modal .about-link").getAttribute("href")'), /^https?:\/\/[^@\s]+$/);
    await app.run('document.querySelector(".modal-close").click()');

    await runMenu(app, '帮助', '检查更新...');
    await waitToast(app, 'Penlume 9.9.9 已发布：修复了一些问题');
    assert.equal(await app.run('return document.querySelector(".toast button").textContent'), '去下载');

    feed = { version: '2.3.0' };
    await runMenu(app, '帮助', '检查更新...');
    await app.waitFor('return !!document.querySelector(".modal-mask")');
    assert.equal(await app.run('return document.querySelector(".modal-title").textContent'), '已经是最新版本');
    assert.equal(await app.run('return document.querySelector(".modal-detail").textContent'), '当前版本 2.3.0');
    await clickButton(app, '确定');

    feed = null;
    await runMenu(app, '帮助', '检查更新...');
    await app.waitFor('return !!document.querySelector(".modal-mask")');
    assert.equal(await app.run('return document.querySelector(".modal-title").textContent'), '检查更新失败');
    assert.equal(await app.run('return document.querySelector(".modal-detail").textContent'), '更新服务器返回 404');
    assert.equal(server.requests.length, 3);
  } finally {
    await app.close();
    await server.close();
  }
});

// The caret's rectangle and the editor's and status bar's edges, in the window's coordinates.
const CARET_PLACE = `const el = editorEl();
  let caret;
  if (isSV()) {
    caret = el.view.coordsAtPos(el.selectionStart);
  } else {
    const r = getSelection().getRangeAt(0).cloneRange();
    caret = r.getClientRects()[0] || r.startContainer.parentElement.getBoundingClientRect();
  }
  const view = (isSV() ? el.view.scrollDOM : el).getBoundingClientRect();
  return { top: caret.top, bottom: caret.bottom, viewTop: view.top,
    bar: document.getElementById('statusbar').getBoundingClientRect().top };`;

function boxesApart(a, b) {
  return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
}

test('the writing surface: the caret stays above the status bar, immersive hides the tab bar and outlives Esc on a menu, the title never covers the menus, the search boxes match', { timeout: 240000 }, async () => {
  const app = await launch({ settings: QUIET });
  try {
    await started(app);
    const wid = await focusWindow(app);
    const long = Array.from({ length: 80 }, (_, i) => `Paragraph ${i} of a long document.`).join('\n\n') + '\n';
    const typed = Array.from({ length: 60 }, (_, i) => `typed ${i}`).join(Keys.ENTER);
    for (const source of [false, true]) {
      await app.run('newTab(arguments[0])', [long]);
      if (source !== (await app.run('return isSV()'))) await app.run('toggleSource()');
      await app.waitFor('return isSV() === arguments[0]', { args: [source] });
      await typeText(app, Keys.ENTER + typed);
      const at = await app.run(CARET_PLACE);
      assert.ok(at.top >= at.viewTop && at.bottom <= at.bar, `${source ? 'source' : 'rich'} mode: ${JSON.stringify(at)}`);
    }
    await app.run('toggleSource()');

    // Three tabs are open now: the bar shows, and immersive writing hides it.
    await app.waitFor('return tabs.length >= 3 && getComputedStyle(document.getElementById("tabbar")).display !== "none"');
    // Every resize closes a menu: the full screen and the page's own late resize come first.
    await app.run('window.addEventListener("resize", (e) => { if (!e.isTrusted) window.__lateResize = true; })');
    x11(app, ['key', 'F11']);
    await app.waitFor('return document.body.classList.contains("immersive") && window.__lateResize && innerHeight === screen.height');
    assert.equal(await app.run('return getComputedStyle(document.getElementById("tabbar")).display'), 'none');
    const spot = await centre(app, '#editor-wrap');
    x11(app, ['mousemove', '--window', wid, String(spot.x), String(spot.y), 'click', '3']);
    await app.waitFor('return !document.getElementById("ctx-menu").hidden');
    x11(app, ['key', 'Escape']);
    await app.waitFor('return document.getElementById("ctx-menu").hidden');
    assert.equal(await app.run('return document.body.classList.contains("immersive")'), true, 'Esc closed only the menu');
    x11(app, ['key', 'Escape']);
    await app.waitFor('return !document.body.classList.contains("immersive")');

    // A name long enough to reach the menus wherever the title is centred.
    await app.run('document.getElementById("tb-name").textContent = arguments[0]', ['很长的文档名'.repeat(12) + '.md']);
    for (const [width, height] of [[640, 420], [860, 600], [1280, 800]]) {
      x11(app, ['windowsize', '--sync', wid, String(width), String(height)]);
      await app.waitFor('return window.innerWidth === arguments[0]', { args: [width] });
      const boxes = await app.run(`const box = (el) => { const r = el.getBoundingClientRect();
          return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; };
        return { title: box(document.getElementById('tb-title')),
          menus: [...document.querySelectorAll('#tb-menus button, .tb-right button')].map(box) };`);
      for (const m of boxes.menus) assert.ok(boxesApart(boxes.title, m), `${width} px: ${JSON.stringify([boxes.title, m])}`);
    }

    const heights = [];
    for (const [pane, box] of [['files', '#file-filter'], ['search', '#gs-input']]) {
      await app.run('commands["sidebar-tab"](arguments[0])', [pane]);
      heights.push(await app.run('return document.querySelector(arguments[0]).offsetHeight', [box]));
    }
    assert.equal(heights[1], heights[0], 'the folder-search box is as tall as the file filter');
  } finally {
    await app.close();
  }
});
