'use strict';
// The editor core's pure rules, run in a bare script context (no web view, no bridge).
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

function loadApp() {
  const sandbox = { location: { href: 'penlume://app/renderer/index.html' }, console, setTimeout, clearTimeout, URL };
  sandbox.window = sandbox;
  const ctx = vm.createContext(sandbox);
  for (const script of ['app.js', 'shell-ui.js']) {
    vm.runInContext(fs.readFileSync(path.join(__dirname, '../../web/renderer', script), 'utf8'), ctx);
  }
  return (expr) => vm.runInContext(expr, ctx);
}
const app = loadApp();

test('suggested names come from the first heading, else the first line', () => {
  const suggest = app('suggestName');
  const cases = [
    ['intro\n## **Bold** and _italic_ words\n# later', 'Bold and italic words'],
    ['   \n' + 'x'.repeat(45) + '\nmore', 'x'.repeat(30)],
    ['', ''],
    ['#no-space heading\ntext', '#no-space heading'],
    ['```\n# inside code\n```', 'inside code'],
    ['###### `six` #', 'six'],
  ];
  for (const [text, name] of cases) assert.equal(suggest(text), name, JSON.stringify(text));
});

test('word, character and line counts', () => {
  const stats = app('textStats');
  const cases = [
    ['', { words: 0, chars: 0, lines: 0 }],
    ['中文 two words', { words: 4, chars: 10, lines: 1 }],
    ['# Title\n\n```js\nlet a = 1;\n```\nend', { words: 2, chars: 8, lines: 6 }],
    ['see [the docs](http://x.org/a) ![pic](a.png) <b>x</b>', { words: 4, chars: 11, lines: 1 }],
    ["don't stop", { words: 2, chars: 9, lines: 1 }],
  ];
  for (const [text, want] of cases) assert.deepEqual({ ...stats(text) }, want, JSON.stringify(text));
});

test('key presses read physical keys with modifiers in the order Ctrl, Alt, Shift', () => {
  const combo = app('combo');
  const press = (code, mods = {}) => combo({ code, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });
  const cases = [
    [press('KeyS', { ctrlKey: true }), 'Ctrl+S'],
    [press('KeyS', { metaKey: true }), 'Ctrl+S'],
    [press('Digit1', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+1'],
    [press('Digit5', { altKey: true, shiftKey: true }), 'Alt+Shift+5'],
    [press('Backquote', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+`'],
    [press('Tab', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+Tab'],
    [press('Equal', { ctrlKey: true }), 'Ctrl+='],
    [press('F11'), 'F11'],
    [press('F25'), ''],
    [press('Quote', { ctrlKey: true }), ''],
    [press('ArrowUp', { ctrlKey: true }), ''],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test('menu keys normalise to the same text as key presses', () => {
  const normalize = app('normalizeKey');
  const cases = [
    ['ctrl+s', 'Ctrl+S'],
    ['Shift+Ctrl+Tab', 'Ctrl+Shift+Tab'],
    ['Shift+Alt+5', 'Alt+Shift+5'],
    ['Ctrl+-', 'Ctrl+-'],
    ['Ctrl+,', 'Ctrl+,'],
    ['F8', 'F8'],
  ];
  for (const [text, want] of cases) assert.equal(normalize(text), want);
});

test('the key map walks submenus, skips web-view keys and keeps editing marks', () => {
  const map = app('buildKeyMap')([
    { label: 'a', items: ['-', { label: 'Save', key: 'Ctrl+S', run() {} }, { label: 'Copy', key: 'Ctrl+C', native: true }] },
    { label: 'b', items: [{ label: 'More', sub: [{ label: 'Bold', key: 'ctrl+b', edit: true }] }, null] },
  ]);
  assert.deepEqual([...map.keys()].sort(), ['Ctrl+B', 'Ctrl+S']);
  assert.equal(map.get('Ctrl+B').edit, true);
});

test('the title bar\'s menu model gives the file keys that exist now', () => {
  const map = app('buildKeyMap(template())');
  for (const key of ['Ctrl+N', 'Ctrl+O', 'Ctrl+S', 'Ctrl+Shift+S', 'Ctrl+Alt+S', 'Ctrl+W', 'Ctrl+Shift+T']) {
    assert.equal(typeof map.get(key).run, 'function', key);
  }
});

test('tab names: file name, or the untitled number', () => {
  const name = app('tabName');
  assert.equal(name({ filePath: '/home/u/notes/a b.md' }), 'a b.md');
  assert.equal(name({ filePath: 'C:\\Notes\\x.md' }), 'x.md');
  assert.equal(name({ filePath: null, untitled: 1 }), '未命名');
  assert.equal(name({ filePath: null, untitled: 3 }), '未命名-3');
});

test('a command asked for before the later scripts are in runs once they are, with its arguments, in order', () => {
  const page = loadApp();
  page(`globalThis.ran = [];
    runCommand('later-one', 1, 'a');
    runCommand('later-two');
    runCommand('later-one', 2);
    commands['later-one'] = (...args) => ran.push(['one', ...args]);
    commands['later-two'] = () => ran.push(['two']);`);
  const ran = () => JSON.parse(page('JSON.stringify(ran)'));
  assert.deepEqual(ran(), [], 'nothing runs before the scripts are in');
  page('laterScriptsIn()');
  assert.deepEqual(ran(), [['one', 1, 'a'], ['two'], ['one', 2]]);
  // Once they are in, a command nobody brings is nothing, and is not kept for later.
  page(`runCommand('never');
    commands.never = () => ran.push(['never']);
    laterScriptsIn();`);
  assert.equal(ran().length, 3);
  page(`onMenuEvent('later-two')`);
  assert.deepEqual(ran().at(-1), ['two']);
});
