'use strict';
const { test, mock } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, FakeElement } = require('./support/page_context');

const SCRIPTS = ['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js'];

test('esc makes text safe for element content and double-quoted attributes', () => {
  const { window } = loadPage(SCRIPTS);
  const cases = [
    ['<img src=x onerror="alert(1)">', '&lt;img src=x onerror=&quot;alert(1)&quot;&gt;'],
    ['a & b &amp; c', 'a &amp; b &amp;amp; c'],
    ["it's", "it's"],
    [null, ''],
    [undefined, ''],
    [42, '42'],
  ];
  for (const [input, out] of cases) assert.equal(window.esc(input), out, String(input));
});

test('basename and dirname on both separators', () => {
  const { window } = loadPage(SCRIPTS);
  const cases = [
    ['/home/u/a b.md', 'a b.md', '/home/u'],
    ['C:\\Notes\\a.md', 'a.md', 'C:\\Notes'],
    ['C:\\Notes\\', '', 'C:\\Notes'],
    ['/home/u/', '', '/home/u'],
    ['a.md', 'a.md', 'a.md'],
    ['', '', ''],
  ];
  for (const [p, base, dir] of cases) {
    assert.equal(window.basename(p), base, `basename(${p})`);
    assert.equal(window.dirname(p), dir, `dirname(${p})`);
  }
  assert.equal(window.basename(undefined), '');
});

test('debounce runs only the last call of a burst, with its arguments', () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const { window } = loadPage(SCRIPTS, { window: { setTimeout, clearTimeout } });
    const seen = [];
    const d = window.debounce((x) => seen.push(x), 100);
    d(1);
    mock.timers.tick(60);
    d(2);
    mock.timers.tick(60);
    d(3);
    mock.timers.tick(99);
    assert.deepEqual(seen, []);
    mock.timers.tick(1);
    assert.deepEqual(seen, [3]);
  } finally {
    mock.timers.reset();
  }
});

test('icons refer to sprite symbols', () => {
  const { window } = loadPage(SCRIPTS);
  assert.equal(window.ICON('search'), '<svg class="ic"><use href="#i-search"/></svg>');
  assert.match(window.icon('c-bold'), /href="#c-bold"/);
});

function rendered(page, items) {
  const el = new FakeElement('div');
  page.window.renderItems(el, items, 0);
  return el.children.map((c) => c.className.split(' ')[0]);
}

test('renderItems skips false items and never shows a stray separator', () => {
  const page = loadPage(SCRIPTS);
  const row = { label: 'A', run() {} };
  const cases = [
    [['-', row, '-'], ['ctx-item']],
    [[row, '-', '-', null, '-', row], ['ctx-item', 'ctx-sep', 'ctx-item']],
    [[null, false, '', undefined, row, '-', false], ['ctx-item']],
    [[{ caption: '文字颜色' }, '-', { info: '<b>3</b> 字' }, { bar: [{ icon: 'c-bold' }, '|'] }], ['ctx-caption', 'ctx-sep', 'ctx-info', 'ctx-bar']],
    [['-', '-'], []],
  ];
  for (const [items, classes] of cases) assert.deepEqual(rendered(page, items), classes, JSON.stringify(items));
});

test('a row shows its label as markup and its key as text; a click closes the menu first', () => {
  const page = loadPage(SCRIPTS);
  const { window } = page;
  const order = [];
  const el = page.run('ctxMenu');
  el.hidden = false;
  window.renderItems(
    el,
    [
      { label: '<b>' + window.esc('a<b>.md') + '</b>', key: 'Ctrl+<', run: () => order.push(['run', el.hidden]) },
      { label: 'off', disabled: true, run: () => order.push('disabled ran') },
      { label: 'sub', sub: [{ label: 'x' }] },
      { label: 'on', checked: true },
    ],
    0
  );
  const [row, off, sub, checked] = el.children;
  assert.match(row.innerHTML, /<span class="ctx-label"><b>a&lt;b&gt;\.md<\/b><\/span>/);
  assert.match(row.innerHTML, /<span class="ctx-key">Ctrl\+&lt;<\/span>/);
  assert.match(sub.innerHTML, /ctx-arrow/);
  assert.match(checked.innerHTML, /✓/);
  assert.ok(off.classList.contains('disabled'));
  off.fire('click');
  row.fire('click');
  assert.deepEqual(order, [['run', true]], 'disabled rows are inert; a run sees the menu already closed');
});

test('placeMenu keeps a panel inside the window, 8 px from every edge', () => {
  const { window } = loadPage(SCRIPTS);
  const cases = [
    // x, y, alt, panel w, h -> left, top (window 1200 x 800)
    [100, 100, undefined, 288, 300, 100, 100],
    [1100, 100, undefined, 288, 300, 904, 100],
    [1100, 100, 1000, 288, 300, 712, 100],
    [100, 700, undefined, 288, 300, 100, 492],
    [1190, 790, undefined, 288, 900, 904, 8],
    [2, 3, undefined, 288, 300, 8, 8],
  ];
  for (const [x, y, alt, w, h, left, top] of cases) {
    const el = new FakeElement('div');
    el.width = w;
    el.height = h;
    window.placeMenu(el, x, y, alt);
    assert.deepEqual([el.style.left, el.style.top], [left + 'px', top + 'px'], JSON.stringify([x, y, alt, w, h]));
  }
});
