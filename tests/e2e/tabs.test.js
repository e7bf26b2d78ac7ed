'use strict';
// The tab bar, its drag and menu, and the encoding badge, used with the real mouse in one window.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { launch, Keys } = require('./harness');
const { installOpener } = require('./opener');
const { started, sleep, waitToast } = require('./editor_support');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const ascii = (s) => Buffer.from(s, 'latin1');
// "中文" in GB18030, CR LF line ends: not valid UTF-8, so it is read as GB18030.
const GB_CRLF = Buffer.concat([Buffer.from([0xd6, 0xd0, 0xce, 0xc4]), ascii('\r\n\r\nsecond line\r\n')]);
const NAMES = ['a.md', 'b.md', 'c.md', '<b>x&lt;.md', 'gb.md'];

let app;
let opener;

const names = () => app.run('return tabs.map(tabName)');
const activeName = () => app.run('return tabName(activeTab)');

async function tabEl(name) {
  const el = await app.run(
    'return [...document.querySelectorAll("#tabbar .tab")].find((t) => t.querySelector(".tab-name").textContent === arguments[0])',
    [name]
  );
  assert.ok(el, 'no tab ' + name);
  return el;
}

// The point `fromRight` px left of the element's right edge, or 20 px into it.
async function pointIn(el, fromRight) {
  return app.run(`const r = arguments[0].getBoundingClientRect();
    return { x: Math.round(arguments[1] ? r.right - arguments[1] : r.left + 20), y: Math.round(r.top + r.height / 2) };`, [el, fromRight || 0]);
}

async function pointer(actions) {
  await app.session.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
  });
  await app.session.cmd('DELETE', '/actions');
}

const move = (p) => ({ type: 'pointerMove', duration: 0, x: p.x, y: p.y, origin: 'viewport' });

async function drag(from, dx) {
  await pointer([move(from), { type: 'pointerDown', button: 0 }, move({ x: from.x + dx, y: from.y }), { type: 'pointerUp', button: 0 }]);
}

// Right and middle clicks go through X: the driver reports their release as the primary button's.
function xClick(at, button) {
  const x = (args) => execFileSync('xdotool', args, { env: app.env, encoding: 'utf8' }).trim();
  const wid = x(['search', '--onlyvisible', '--classname', 'penlume']).split('\n')[0];
  x(['mousemove', '--window', wid, String(at.x), String(at.y), 'click', ...String(button).split(' ')]);
}

async function rightClick(el) {
  xClick(await pointIn(el), 3);
  await app.waitFor('return !document.getElementById("ctx-menu").hidden');
}

// The badge shows only under the pointer unless it warns: the pointer goes there first.
async function clickBadge() {
  const at = await pointIn(await app.find('#sb-enc').then((id) => ({ [ELEMENT]: id })));
  await pointer([move(at), { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
  await app.waitFor('return !document.getElementById("ctx-menu").hidden');
}

function menuRows() {
  return app.run(`return [...document.querySelectorAll('#ctx-menu .ctx-item')].map((r) => ({
    label: r.querySelector('.ctx-label').textContent, disabled: r.classList.contains('disabled'),
    checked: r.classList.contains('checked') }))`);
}

async function clickRow(label) {
  const row = await app.run(
    'return [...document.querySelectorAll("#ctx-menu .ctx-item")].find((r) => r.querySelector(".ctx-label").textContent === arguments[0])',
    [label]
  );
  assert.ok(row, 'no row ' + label);
  await app.click(row[ELEMENT]);
}

function clipboard() {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-o'], { env: app.env, encoding: 'utf8', timeout: 5000 });
  } catch {
    return null;
  }
}

async function until(what, check) {
  for (let i = 0; i < 200; i++) {
    if (await check()) return;
    await sleep(50);
  }
  assert.fail('timed out: ' + what);
}

before(async () => {
  const files = {};
  for (const n of NAMES) files[n] = n === 'gb.md' ? GB_CRLF : `Text of ${n}.\n`;
  app = await launch({ settings: { recent: ['x'], session: { tabs: [], active: 0 } }, files, args: NAMES });
  opener = installOpener(app, ['inode/directory']);
  await started(app);
  await app.waitFor('return tabs.length === 5 && document.querySelectorAll("#tabbar .tab").length === 5');
});
after(async () => {
  if (app) await app.close();
});

test('the bar shows every tab with its name as text, its path as tooltip and its state', async () => {
  const bar = await app.run(`const b = document.getElementById('tabbar');
    return { shown: getComputedStyle(b).display !== 'none', height: b.offsetHeight, bold: b.querySelectorAll('b').length,
      tabs: [...b.querySelectorAll('.tab')].map((t) => [t.querySelector('.tab-name').textContent, t.title, t.className]),
      plus: b.querySelector('.tab-new').title }`);
  assert.deepEqual(bar, {
    shown: true,
    height: 34,
    bold: 0,
    tabs: NAMES.map((n) => [n, app.path(n), n === 'gb.md' ? 'tab active' : 'tab']),
    plus: '新建 (Ctrl+N)',
  });
  await app.screenshot('tabs-bar');
});

test('a 5 px drag activates the tab; 6 px onto another tab reorders without activating', async () => {
  await drag(await pointIn(await tabEl('a.md')), 5);
  await app.waitFor('return tabName(activeTab) === "a.md"');
  assert.deepEqual(await names(), NAMES);

  // From 3 px inside b.md's right edge, 6 px lands inside c.md: b.md goes after it.
  await drag(await pointIn(await tabEl('b.md'), 3), 6);
  await app.waitFor('return tabs.map(tabName).join() === arguments[0]', { args: [['a.md', 'c.md', 'b.md', '<b>x&lt;.md', 'gb.md'].join()] });
  // Leftwards onto a.md: gb.md goes before it.
  const gb = await pointIn(await tabEl('gb.md'));
  const a = await pointIn(await tabEl('a.md'));
  await drag(gb, a.x - gb.x);
  await app.waitFor('return tabs.map(tabName)[0] === "gb.md"');
  assert.deepEqual(await names(), ['gb.md', 'a.md', 'c.md', 'b.md', '<b>x&lt;.md']);
  assert.equal(await activeName(), 'a.md');
  // The new order is what the session keeps.
  await until('session order', () => {
    const s = JSON.parse(fs.readFileSync(path.join(app.dataDir, 'settings.json'), 'utf8')).session;
    return s && s.tabs.map((t) => path.basename(t.path)).join() === 'gb.md,a.md,c.md,b.md,<b>x&lt;.md';
  });
});

test('the tab menu: rows enabled by position, path copied, folder revealed, history opened', async () => {
  await rightClick(await tabEl('<b>x&lt;.md'));
  const rows = await menuRows();
  assert.deepEqual(rows.map((r) => [r.label, r.disabled]), [
    ['关闭', false], ['关闭其他标签页', false], ['关闭右侧标签页', true], ['关闭已保存的标签页', false],
    ['复制文件路径', false], ['在文件夹中显示', false], ['历史版本…', false], ['重新打开关闭的标签页', true],
  ]);
  const keys = await app.run('return [...document.querySelectorAll("#ctx-menu .ctx-key")].map((k) => k.textContent)');
  assert.deepEqual(keys, ['Ctrl+W', 'Ctrl+Shift+T']);
  await clickRow('复制文件路径');
  await waitToast(app, '已复制路径');
  await until('clipboard', () => clipboard() === app.path('<b>x&lt;.md'));

  await rightClick(await tabEl('gb.md'));
  assert.equal((await menuRows())[2].disabled, false);
  await clickRow('在文件夹中显示');
  await until('reveal', () => opener.lines().join('\n') === app.root);

  // The history command belongs to the version view; the tab is shown first either way.
  await app.run('window.__historyRuns = 0; commands.history = () => { window.__historyRuns++; }');
  await rightClick(await tabEl('c.md'));
  await clickRow('历史版本…');
  assert.deepEqual(await app.run('return [tabName(activeTab), window.__historyRuns]'), ['c.md', 1]);
});

test('the badge names a GB18030 CRLF file in amber; UTF-8 chosen there is what the next save writes', async () => {
  await app.run('activateTab(tabs.find((t) => tabName(t) === "gb.md"))');
  const badge = () => app.run(`const b = document.getElementById('sb-enc');
    return [b.textContent, b.classList.contains('warn'), getComputedStyle(b).opacity, b.title]`);
  const [text, warn, opacity, title] = await badge();
  assert.deepEqual([text, warn, opacity, title], ['GBK · CRLF', true, '1', '文件编码 · 换行符（点击修改）']);
  assert.notEqual(await app.run('return getComputedStyle(document.getElementById("sb-enc")).color'),
    await app.run('return getComputedStyle(document.body).getPropertyValue("--brand")'));

  await clickBadge();
  // Measured once the menu's opening scale has run: mid-way its box is smaller.
  await app.waitFor("return document.getElementById('ctx-menu').getAnimations().length === 0");
  const menu = await app.run(`const m = document.getElementById('ctx-menu').getBoundingClientRect();
    const b = document.getElementById('sb-enc').getBoundingClientRect();
    return { gap: Math.round(b.top - m.bottom), captions: [...document.querySelectorAll('#ctx-menu .ctx-caption')].map((c) => c.textContent) }`);
  // 8 px above the badge, give or take the pixel that rounding a fractional place can cost.
  assert.ok(Math.abs(menu.gap - 8) <= 1, 'gap ' + menu.gap);
  assert.deepEqual(menu.captions, ['保存时使用的编码', '换行符']);
  assert.deepEqual((await menuRows()).map((r) => [r.label, r.checked]), [
    ['UTF-8（推荐）', false], ['UTF-8 带 BOM', false], ['GBK / GB18030（旧版 Windows 记事本）', true],
    ['LF（macOS / Linux / Git 推荐）', false], ['CRLF（Windows）', true],
  ]);
  await app.screenshot('tabs-encoding-menu');
  await clickRow('UTF-8（推荐）');
  await waitToast(app, '保存（Ctrl+S）后生效');
  assert.deepEqual((await badge()).slice(0, 2), ['UTF-8 · CRLF', false]);
  assert.deepEqual(await app.run('return [activeTab.dirty, document.querySelector("#tabbar .tab.active").classList.contains("dirty")]'), [true, true]);

  const typed = await app.run('return vditor.getValue()');
  await app.keys([Keys.CTRL, 's']);
  await app.waitFor('return !activeTab.dirty');
  assert.deepEqual(app.read('gb.md'), Buffer.from(typed.replace(/\n/g, '\r\n'), 'utf8'));
  assert.match(app.read('gb.md').toString('utf8'), /^中文\r\n/);
});

test('the middle button closes a tab; closing the saved tabs keeps the active one and one whose encoding changed', async () => {
  const before = await app.run('return [tabName(activeTab), vditor.getValue()]');
  xClick(await pointIn(await tabEl('c.md')), 2);
  await app.waitFor('return !tabs.some((t) => tabName(t) === "c.md")');
  // Under X the release of the middle button pastes: not into the document shown.
  assert.deepEqual(await app.run('return [tabName(activeTab), vditor.getValue(), activeTab.dirty]'), [...before, false]);
  await app.run('activateTab(tabs.find((t) => tabName(t) === "b.md"))');
  await clickBadge();
  await clickRow('CRLF（Windows）');
  await app.run('activateTab(tabs.find((t) => tabName(t) === "a.md"))');
  await rightClick(await tabEl('a.md'));
  await clickRow('关闭已保存的标签页');
  await app.waitFor('return tabs.length === 2');
  assert.deepEqual(await names(), ['a.md', 'b.md']);
  assert.equal(await activeName(), 'a.md');

  await rightClick(await tabEl('a.md'));
  assert.equal((await menuRows()).find((r) => r.label === '重新打开关闭的标签页').disabled, false);
  await clickRow('关闭其他标签页');
  // b.md is unsaved: it is asked about, and "取消" keeps it.
  await app.waitFor('return !!document.querySelector(".modal-mask")');
  await app.keys([Keys.ESC]);
  await app.waitFor('return !document.querySelector(".modal-mask")');
  assert.deepEqual(await names(), ['a.md', 'b.md']);

  await rightClick(await tabEl('a.md'));
  await clickRow('关闭其他标签页');
  await app.waitFor('return !!document.querySelector(".modal-mask")');
  await app.run('[...document.querySelectorAll(".modal-actions button")].find((b) => b.textContent === "不保存").click()');
  await app.waitFor('return tabs.length === 1');
  const single = await app.run(`return { cls: document.body.classList.contains('has-tabs'),
    shown: getComputedStyle(document.getElementById('tabbar')).display !== 'none' }`);
  assert.deepEqual(single, { cls: false, shown: false });
  await app.run('tabContextMenu(activeTab, 100, 100)');
  assert.deepEqual((await menuRows()).slice(0, 3).map((r) => r.disabled), [false, true, true]);
  await app.keys([Keys.ESC]);
});

test('with two tabs the bar is back: a double click on its empty part and its "+" each open an untitled tab', async () => {
  await app.keys([Keys.CTRL, 'n']);
  await app.waitFor('return tabs.length === 2 && document.body.classList.contains("has-tabs")');
  const bar = await app.run(`const b = document.getElementById('tabbar').getBoundingClientRect();
    return { x: Math.round(b.right - 60), y: Math.round(b.top + b.height / 2) }`);
  // From X in one go: the two presses keep their short interval however busy the machine is.
  xClick(bar, '--repeat 2 --delay 60 1');
  await app.waitFor('return tabs.length === 3');
  await app.clickCss('#tabbar .tab-new');
  await app.waitFor('return tabs.length === 4');
  assert.deepEqual(await names(), ['a.md', '未命名', '未命名-2', '未命名-3']);
  assert.equal(await activeName(), '未命名-3');
});

test('many like-named tabs: each shows where its name differs or its folder, "+" stays on screen, the wheel reaches the last', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-tabs-'));
  const files = Array.from({ length: 9 }, (_, i) => path.join(dir, `2024-03-0${i + 1}.md`));
  // Two files of one name in two folders.
  for (const sub of ['x', 'y']) {
    fs.mkdirSync(path.join(dir, sub));
    files.push(path.join(dir, sub, '2024-03-01.md'));
  }
  for (const f of files) {
    fs.writeFileSync(f, `Day ${f}\n`);
    await app.runAsync('const done = arguments[arguments.length - 1]; cmdOpenPath(arguments[0]).then(() => done())', [f]);
  }
  await app.waitFor('return tabs.length >= 11 && document.querySelectorAll("#tabbar .tab").length === tabs.length');
  const labels = await app.run(`return [...document.querySelectorAll('#tabbar .tab')]
    .filter((t) => t.querySelector('.tab-name').textContent.startsWith('2024-03-'))
    .map((t) => { const tail = t.querySelector('.tab-tail'); const name = t.querySelector('.tab-name').getBoundingClientRect();
      return tail && tail.getBoundingClientRect().right <= name.right + 0.5 ? tail.textContent : null; });`);
  assert.equal(labels.length, 11);
  assert.equal(new Set(labels.filter(Boolean)).size, 11, JSON.stringify(labels));

  const plusShown = () => app.run(`const add = document.querySelector('#tabbar .tab-new');
    const r = add.getBoundingClientRect();
    return r.right <= document.getElementById('tabbar').getBoundingClientRect().right + 0.5 &&
      add.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));`);
  const lastShown = () => app.run(`const bar = document.getElementById('tabbar');
    const last = [...bar.querySelectorAll('.tab')].pop().getBoundingClientRect();
    return last.right <= bar.querySelector('.tab-new').getBoundingClientRect().left + 0.5;`);
  assert.equal(await plusShown(), true, '"+" shown with the last tab active');
  assert.equal(await lastShown(), true, 'the active last tab is left of "+"');
  await app.run('document.getElementById("tabbar").scrollLeft = 0');
  assert.equal(await plusShown(), true, '"+" shown with the first tab in view');
  assert.equal(await lastShown(), false);
  const at = await pointIn(await tabEl('a.md'));
  await until('the wheel to reach the last tab', async () => {
    xClick(at, 5);
    return lastShown();
  });
  assert.equal(await plusShown(), true);
  fs.rmSync(dir, { recursive: true, force: true });
});
