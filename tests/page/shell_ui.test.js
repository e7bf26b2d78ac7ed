'use strict';
// The title bar's menu model without a web view: its menus, its keys against the key table,
// the recent list, the check marks, hostile names, clearing the recent list and file drops.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fakeShell } = require('./support/page_context');
const KEY_TABLE = require('../support/key_table');

const SCRIPTS = ['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'shell-ui.js'];

function page(settings, answers) {
  const shell = fakeShell(answers);
  const loaded = loadPage(SCRIPTS, { shell, window: { File: class { constructor(parts, name, o) { Object.assign(this, { parts, name, type: o.type }); } } } });
  loaded.run('state').settings = settings || {};
  return { ...loaded, shell };
}

// Every entry with a key, submenus included, in menu order.
function keyed(items, out = []) {
  for (const item of items) {
    if (!item || item === '-') continue;
    if (item.key) out.push(item);
    if (Array.isArray(item.sub)) keyed(item.sub, out);
  }
  return out;
}

// Values from the page's realm compared by their content.
const plain = (v) => JSON.parse(JSON.stringify(v));
const same = (actual, want, message) => assert.deepEqual(plain(actual), plain(want), message);
const menu = (run, label) => run('template()').find((m) => m.label === label).items;
const entry = (items, label) => items.find((i) => i && i.label === label);

test('seven menus in order, and their keys are the key table with each key\'s kind', () => {
  const { run } = page();
  const menus = run('template()');
  same(menus.map((m) => m.label), ['文件', '编辑', '段落', '格式', '视图', '主题', '帮助']);
  same(run('window.ShellUI.labels()'), menus.map((m) => m.label));

  const kindOf = (item) => (item.edit ? 'editing' : item.native ? 'native' : 'global');
  const shown = menus.flatMap((m) => keyed(m.items)).map((item) => [item.key, kindOf(item)]);
  // F2 renames without a menu entry; the colour key is the menu's, taken by a listener of its own.
  const table = KEY_TABLE.filter(([key]) => key !== 'F2').map(([key, , , kind]) => [key, kind === 'editing' || kind === 'global' ? kind : 'native']);
  const byKey = (a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0);
  same(shown.slice().sort(byKey), table.slice().sort(byKey));
});

test('the recent submenu: none, one, and at most fifteen paths then the clearing entry', () => {
  const paths = (n) => Array.from({ length: n }, (_, i) => `/notes/doc${i}.md`);
  const cases = [
    [0, ['（无）']],
    [1, ['/notes/doc0.md', '-', '清除记录']],
    [16, [...paths(15), '-', '清除记录']],
  ];
  for (const [n, want] of cases) {
    const { run } = page({ recent: paths(n) });
    const sub = entry(menu(run, '文件'), '打开最近文件').sub;
    same(sub.map((i) => (i === '-' ? i : i.label)), want, `${n} recent`);
    if (n === 0) assert.equal(sub[0].disabled, true);
  }
});

test('check marks follow the settings at each build', () => {
  const { run } = page({ autoSave: true, focusMode: false, typewriterMode: true, editorWidth: 1000, theme: 'night' });
  const marks = (items) => items.filter((i) => i && i.checked).map((i) => i.label);
  same(marks(menu(run, '文件')), ['自动保存']);
  same(marks(menu(run, '视图')), ['打字机模式']);
  same(marks(entry(menu(run, '视图'), '正文宽度').sub), ['宽（1000）']);
  same(marks(menu(run, '主题')), ['Night 夜间']);

  run('state').settings = { autoSave: false, focusMode: true, editorWidth: 0, theme: 'auto' };
  same(marks(menu(run, '文件')), []);
  same(marks(menu(run, '视图')), ['专注模式']);
  same(marks(entry(menu(run, '视图'), '正文宽度').sub), ['铺满窗口']);
  same(marks(menu(run, '主题')), ['跟随系统（亮 / 暗自动切换）']);
});

test('a hostile recent name stays text in the menu and opens the path as it is', () => {
  const hostile = '/tmp/<img src=x onerror=alert(1)>.md';
  const { run } = page({ recent: [hostile, '/a & b.md'] });
  const opened = [];
  run('commands')['open-path'] = (p) => opened.push(p);
  const sub = entry(menu(run, '文件'), '打开最近文件').sub;
  assert.equal(sub[0].label, '/tmp/&lt;img src=x onerror=alert(1)&gt;.md');
  assert.equal(sub[1].label, '/a &amp; b.md');
  sub[0].run();
  same(opened, [hostile]);
});

test('clearing the recent list empties the page copy only once the native side took it', async () => {
  for (const [accepted, want] of [[true, []], [false, ['/a.md']]]) {
    const answers = { set_settings: () => { if (!accepted) throw 'refused'; return {}; } };
    const { run, shell } = page({ recent: ['/a.md'] }, answers);
    const sub = entry(menu(run, '文件'), '打开最近文件').sub;
    sub.find((i) => i.label === '清除记录').run();
    await new Promise((r) => setImmediate(r));
    same(shell.calls.map((c) => [c.cmd, c.args]), [['set_settings', { patch: { recent: [] } }]]);
    same(run('state').settings.recent, want);
  }
});

test('a drop reads its documents in one call in drop order, shows the last after the others, then hands its images on', async () => {
  const log = [];
  const answers = {
    open_paths: async ({ paths }) => {
      log.push('read ' + paths.join(' '));
      await new Promise((r) => setTimeout(r, 5));
      return paths.map((path) => ({ path, content: '# ' + path, encoding: 'utf8', eol: 'lf' }));
    },
    stat_file: { mtime: 1, size: 2 },
  };
  const { run, window } = page({}, answers);
  window.__log = log;
  run(`loadTab = (tab) => __log.push('show ' + tab.filePath); renderTabs = () => {};
    insertImages = async (files) => { __log.push('images ' + files.map((f) => f.name + ' ' + f.type).join(', ')); };
    tabs.push(activeTab = makeTab({ content: '' }));`);
  await run(`tbOnDrop({ paths: ['/d/a.md', '/d/x.PNG', '/d/notes.txt', '/d/b.Markdown', '/d/readme', '/d/p.jpeg'], position: null })`);
  same(log, [
    'read /d/a.md /d/notes.txt /d/b.Markdown',
    'show /d/b.Markdown',
    'images x.PNG image/png, p.jpeg image/jpeg',
  ]);
  same(run('tabs.map((t) => t.filePath)'), ['/d/a.md', '/d/notes.txt', '/d/b.Markdown']);
  assert.equal(run('activeTab.filePath'), '/d/b.Markdown');

  // A document already open is activated, not read again.
  log.length = 0;
  await run(`tbOnDrop({ paths: ['/d/a.md'] })`);
  same(log, ['show /d/a.md']);
  assert.equal(run('tabs.length'), 3);

  // Among new ones, an open one keeps its place and only the new ones are read.
  log.length = 0;
  await run(`tbOnDrop({ paths: ['/d/c.md', '/d/notes.txt', '/d/e.md'] })`);
  same(log, ['read /d/c.md /d/e.md', 'show /d/e.md']);
  same(run('tabs.map((t) => t.filePath)'), ['/d/a.md', '/d/c.md', '/d/e.md', '/d/notes.txt', '/d/b.Markdown']);
});
