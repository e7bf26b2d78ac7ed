'use strict';
// The palette's ranking and lists, and the folder search's marks, without a web view.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fakeShell } = require('./support/page_context');

const SCRIPTS = ['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'sidebar.js', 'palette.js', 'search.js'];

function page() {
  return loadPage(SCRIPTS, { shell: fakeShell(), window: { CSS: { escape: (s) => s } } });
}

test('fuzzy: a whole piece outranks a scattered match, earlier and shorter rank higher, word starts count', () => {
  const { window } = page();
  const score = (text, q) => (window.fuzzy(text, q) || { score: null }).score;
  const note = score('note.md', 'note');
  const myNote = score('my-note.md', 'note');
  const scattered = score('n_o_t_e.md', 'note');
  assert.ok(note > myNote, `${note} > ${myNote}`);
  assert.ok(myNote - scattered > 500, `${myNote} far above ${scattered}`);
  assert.ok(scattered > score('nxoxtxe.md', 'note'), 'letters after "_" outrank letters inside a word');
  assert.ok(score('Note.MD', 'NOTE') === note, 'letter case does not count');
  assert.equal(score('nope.md', 'note'), null);
  assert.equal(score('eton.md', 'note'), null, 'the letters must come in order');
});

test('fuzzy: blanks in the query are skipped between letters; an empty query matches all, unmarked', () => {
  const { window } = page();
  const cases = [
    ['my-note.md', 'my note', [0, 1, 3, 4, 5, 6]],
    ['my note.md', 'my note', [0, 1, 2, 3, 4, 5, 6]],
    ['n_o_t_e.md', 'n o', [0, 2]],
  ];
  for (const [text, q, hits] of cases) assert.deepEqual([...window.fuzzy(text, q).hits], hits, `${text} / ${q}`);
  for (const text of ['anything.md', '']) assert.deepEqual(JSON.parse(JSON.stringify(window.fuzzy(text, ''))), { score: 0, hits: [] });
});

test('fuzzy marks land on the characters shown, also past an emoji or a letter whose lower case is longer', () => {
  const { window } = page();
  const marked = (text, q) => window.paletteMarked(text, window.fuzzy(text, q).hits);
  assert.equal(marked('😀 Note.md', 'note'), '😀 <mark>Note</mark>.md');
  assert.equal(marked('İnote.md', 'note'), 'İ<mark>note</mark>.md');
  assert.equal(marked('<img src=x onerror=alert(1)>.md', 'img'), '&lt;<mark>img</mark> src=x onerror=alert(1)&gt;.md');
  assert.equal(marked('a&b.md', 'ab'), '<mark>a</mark>&amp;<mark>b</mark>.md');
});

test('quick open lists open tabs, then recent files, then the folder, each path once as the platform compares paths', () => {
  const { run } = page();
  run(`state.folder = '/r';
    state.settings = { recent: ['/r/b.md', '/r/A.md', '/elsewhere/c.md'] };
    tabs.push(makeTab({ path: '/r/A.md' }), makeTab({}));
    articles = [{ path: '/r/a.md', title: 'a' }, { path: '/r/b.md', title: '乙' }, { path: '/r/sub/d.md', title: '丁' }];`);
  const listed = () => JSON.parse(run('JSON.stringify(paletteEntries("").map((e) => [e.label, e.sub, e.key]))'));
  assert.deepEqual(listed(), [
    ['A.md', 'A.md', '已打开'],
    ['b.md', 'b.md · 乙', '最近'],
    ['c.md', '/elsewhere/c.md', '最近'],
    ['a.md', 'a.md', ''],
    ['d.md', 'sub/d.md · 丁', ''],
  ]);
  run(`platformInfo = { platform: 'win32' }`);
  assert.deepEqual(listed().map((e) => e[0]), ['A.md', 'b.md', 'c.md', 'd.md']);
});

test('quick open matches the name, else the title, else the path below the folder; at most 60 entries', () => {
  const { run } = page();
  run(`state.folder = '/r';
    state.settings = { recent: [] };
    articles = [{ path: '/r/journal/x.md', title: '' }, { path: '/r/y.md', title: 'the journal' },
      { path: '/r/journal.md', title: '' }];
    for (let i = 0; i < 100; i++) articles.push({ path: '/r/many/page' + i + '.md', title: '' });`);
  const found = (q) => JSON.parse(run(`JSON.stringify(paletteEntries(${JSON.stringify(q)}).map((e) => e.label))`));
  assert.deepEqual(found('journal'), ['<mark>journal</mark>.md', 'x.md', 'y.md']);
  // Shorter names first, equal scores in the folder's order: the 60 best of 100.
  assert.deepEqual(found('page').map((l) => l.replace(/<\/?mark>/g, '')),
    Array.from({ length: 60 }, (_, i) => `page${i}.md`));
  assert.deepEqual(found('zzz'), []);
  run('articles = []');
  assert.deepEqual(found(''), ['还没有文件。打开一个文件夹，或输入 <b>&gt;</b> 搜索命令']);
});

test('the command mode lists the table in its order without a query and ranks by fuzzy score with one', () => {
  const { run } = page();
  const labels = (input) => JSON.parse(run(`JSON.stringify(paletteEntries(${JSON.stringify(input)}).map((e) => e.label))`));
  assert.deepEqual(labels('>'), JSON.parse(run('JSON.stringify(PALETTE_COMMANDS.map((r) => r[0]))')));
  // Shorter labels first; GitHub and Pixyll are as long and keep the table's order.
  assert.deepEqual(labels('> 主题').slice(0, 7).map((l) => l.replace('<mark>主题</mark>：', '')),
    ['暖阳', '跟随系统', 'GitHub', 'Pixyll', 'Dracula', 'Night 夜间', 'Newsprint']);
  assert.deepEqual(labels(':12'), ['跳到第 12 行']);
  assert.deepEqual(labels(':x'), ['输入行号']);
  assert.deepEqual(labels(':0'), ['输入行号']);
});

test('folder search marks count characters as the native side does: an emoji before the match moves nothing', () => {
  const { window } = page();
  const cases = [
    [{ text: 'plain target here', offset: 6, len: 6 }, 'plain <mark>target</mark> here'],
    [{ text: '😀😀 target', offset: 3, len: 6 }, '😀😀 <mark>target</mark>'],
    [{ text: '…<b>&"😀 x', offset: 6, len: 3 }, '…&lt;b&gt;&amp;&quot;<mark>😀 x</mark>'],
    [{ text: 'cut at the end', offset: 11, len: 40 }, 'cut at the <mark>end</mark>'],
  ];
  for (const [m, want] of cases) {
    const html = window.gsRowMarkup({ ...m, line: 0 }, 0, 0);
    assert.equal(html.replace(/^<div[^>]*>|<\/div>$/g, ''), want, m.text);
  }
});
