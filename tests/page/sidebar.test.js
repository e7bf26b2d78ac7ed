'use strict';
// The sidebar's own rules without a web view: card dates, sorting, filtering, paths below the
// folder, the markup of hostile names, and which folder reload is drawn.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fakeShell } = require('./support/page_context');

const SCRIPTS = ['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'sidebar.js'];

function page(answers) {
  const shell = fakeShell(answers);
  return { ...loadPage(SCRIPTS, { shell, window: { CSS: { escape: (s) => s } } }), shell };
}

test('card dates: time of day today, month/day this year, the year before that', () => {
  const { window } = page();
  const now = new Date(2026, 5, 15, 18, 30);
  const cases = [
    [new Date(2026, 5, 15, 7, 5).getTime(), '07:05'],
    [new Date(2026, 5, 15, 0, 0).getTime(), '00:00'],
    [new Date(2026, 5, 14, 23, 59).getTime(), '6/14'],
    [new Date(2026, 0, 3).getTime(), '1/3'],
    [new Date(2025, 11, 31, 12).getTime(), '2025/12/31'],
    [0, ''],
    [undefined, ''],
  ];
  for (const [ms, want] of cases) assert.equal(window.cardDate(ms, now), want, String(ms));
});

test('sort modes: times both ways, names and titles by number value, unknown modes newest first', () => {
  const { window } = page();
  const list = [
    { name: 'b10', title: '第10章', mtime: 3 },
    { name: 'b9', title: '第2章', mtime: 1 },
    { name: 'A1', title: '序', mtime: 2 },
  ];
  const cases = [
    ['mtime', ['b10', 'A1', 'b9']],
    ['mtime-asc', ['b9', 'A1', 'b10']],
    ['name', ['A1', 'b9', 'b10']],
    ['title', ['b9', 'b10', 'A1']],
    ['nonsense', ['b10', 'A1', 'b9']],
    [undefined, ['b10', 'A1', 'b9']],
  ];
  for (const [mode, want] of cases) assert.deepEqual(window.sortArticles(list, mode).map((a) => a.name), want, mode);
  assert.deepEqual(list.map((a) => a.name), ['b10', 'b9', 'A1'], 'the kept answer is not reordered');
});

test('the tree takes the name order of the list (pinyin, numbers by value), folders first, at every depth', () => {
  const { window } = page();
  const entry = (name, children) => ({ name, dir: !!children, children });
  const tree = [
    entry('中文.md'), entry('b10.md'), entry('阿.md'), entry('b9.md'),
    entry('资料', [entry('第10章.md'), entry('第2章.md'), entry('内', [])]),
    entry('Archive', []),
  ];
  const names = (list) => list.map((e) => (e.children ? [e.name, names(e.children)] : e.name));
  const list = tree.filter((e) => !e.dir).map((e) => ({ name: e.name }));
  window.sortTree(tree);
  assert.deepEqual(names(tree), [
    ['资料', [['内', []], '第2章.md', '第10章.md']], ['Archive', []], '阿.md', '中文.md', 'b9.md', 'b10.md',
  ]);
  assert.deepEqual(tree.filter((e) => !e.dir).map((e) => e.name), window.sortArticles(list, 'name').map((a) => a.name));
});

test('filters: cards by title, name and excerpt; the tree keeps folders above a kept file only', () => {
  const { window } = page();
  const cards = [
    { name: 'x', title: 'Notebook', excerpt: '' },
    { name: 'meeting-NOTES', title: '会议', excerpt: '' },
    { name: 'y', title: '计划', excerpt: 'a note inside' },
    { name: 'z', title: '无关', excerpt: 'nothing' },
  ];
  assert.deepEqual(window.matchingArticles(cards, 'note').map((a) => a.name), ['x', 'meeting-NOTES', 'y']);
  assert.equal(window.matchingArticles(cards, '').length, 4);

  const tree = [
    { name: 'deep', dir: true, path: '/r/deep', children: [
      { name: 'inner', dir: true, path: '/r/deep/inner', children: [{ name: 'My-Note.md', dir: false, path: '/r/deep/inner/My-Note.md' }] },
      { name: 'empty', dir: true, path: '/r/deep/empty', children: [] },
    ] },
    { name: 'other', dir: true, path: '/r/other', children: [{ name: 'plan.md', dir: false, path: '/r/other/plan.md' }] },
    { name: 'notes.md', dir: false, path: '/r/notes.md' },
    { name: 'todo.md', dir: false, path: '/r/todo.md' },
  ];
  const names = (entries) => entries.map((e) => (e.dir ? [e.name, names(e.children)] : e.name));
  const kept = JSON.parse(JSON.stringify(names(window.keptEntries(tree, 'note'))));
  assert.deepEqual(kept, [['deep', [['inner', ['My-Note.md']]]], 'notes.md']);
  assert.equal(window.keptEntries(tree, ''), tree);
});

test('the tree opens top-level folders, every folder under a filter, and the folders around the active file', () => {
  const { window } = page();
  const file = (path) => ({ name: path.split('/').pop(), dir: false, path });
  const tree = [
    { name: 'a', dir: true, path: '/r/a', children: [
      { name: 'b', dir: true, path: '/r/a/b', children: [file('/r/a/b/x.md')] },
      file('/r/a/y.md'),
    ] },
    { name: 'c', dir: true, path: '/r/c', children: [{ name: 'd', dir: true, path: '/r/c/d', children: [file('/r/c/d/z.md')] }] },
    file('/r/top.md'),
  ];
  const rows = (open) => window.visibleTreeRows(tree, open).map(({ e, depth }) => depth + ':' + e.name).join(' ');
  const start = window.startOpenFolders(tree, false);
  assert.equal(rows(start), '0:a 1:b 1:y.md 0:c 1:d 0:top.md');
  assert.equal(rows(window.startOpenFolders(tree, true)), '0:a 1:b 2:x.md 1:y.md 0:c 1:d 2:z.md 0:top.md');
  assert.equal(JSON.stringify(window.foldersAround(tree, '/r/c/d/z.md')), '["/r/c","/r/c/d"]');
  assert.equal(JSON.stringify(window.foldersAround(tree, '/r/top.md')), '[]');
  assert.equal(window.foldersAround(tree, '/r/c/d'), null);
  assert.equal(window.foldersAround(tree, '/elsewhere.md'), null);
});

test('a redraw of the same folder keeps what the user opened and closed; folders it did not know start as at first', () => {
  const { window } = page();
  const dir = (path, children) => ({ name: path.split('/').pop(), dir: true, path, children });
  const tree = (...extra) => [
    dir('/r/a', [dir('/r/a/b', [dir('/r/a/b/c', [])])]),
    dir('/r/d', [dir('/r/d/e', [])]),
    ...extra,
  ];
  const openAfter = (chosenOpen, entries) => [...window.keptOpenFolders(entries, {
    open: new Set(chosenOpen), known: window.folderPaths(tree()),
  })].sort();
  const cases = [
    ['nothing chosen yet: as at the first draw', null, tree(), ['/r/a', '/r/d']],
    ['a subfolder opened stays open', ['/r/a', '/r/a/b', '/r/d'], tree(), ['/r/a', '/r/a/b', '/r/d']],
    ['a top folder closed stays closed', ['/r/a'], tree(), ['/r/a']],
    ['an open subfolder inside a closed one stays open for later', ['/r/a/b', '/r/d'], tree(), ['/r/a/b', '/r/d']],
    ['a new top folder starts open, a new subfolder closed', ['/r/a'], tree(dir('/r/n', [dir('/r/n/m', [])])), ['/r/a', '/r/n']],
    ['a folder gone is dropped', ['/r/a', '/r/d', '/r/d/e'], [dir('/r/a', [])], ['/r/a']],
  ];
  for (const [what, chosen, entries, want] of cases) {
    const got = chosen ? openAfter(chosen, entries) : [...window.keptOpenFolders(entries, null)].sort();
    assert.deepEqual(got, want, what);
  }
});

test('paths below the folder: whole names only, "/" between parts', () => {
  const { window } = page();
  const cases = [
    ['/a/b/c.md', '/a/b', '/a/b/c.md', true, 'c.md'],
    ['/a/b/sub/c.md', '/a/b/', '/a/b/sub/c.md', true, 'sub/c.md'],
    ['/a/bc/x.md', '/a/b', '/a/bc/x.md', false, '/a/bc/x.md'],
    ['/a/b', '/a/b', '/a/b', false, '/a/b'],
    ['C:\\N\\d\\x.md', 'C:\\N', 'C:\\N\\d\\x.md', true, 'd/x.md'],
  ];
  for (const [path, folder, under, isUnder, rel] of cases) {
    assert.equal(window.isUnder(under, folder.replace(/[\\/]$/, '')), isUnder, path);
    assert.equal(window.relativePath(path, folder), rel, path);
  }
  assert.equal(window.treeLabel('Plan.MARKDOWN'), 'Plan');
  assert.equal(window.treeLabel('notes.txt'), 'notes.txt');
  assert.equal(window.folderLabel('/home/u/notes/'), 'notes');
  assert.equal(window.folderLabel('/'), '/');
});

test('names, paths, titles and excerpts reach the markup as text', () => {
  const { window } = page();
  const evil = 'a"><img src=x onerror=alert(1)>';
  const card = window.cardMarkup({ path: '/r/' + evil + '.md', name: evil, title: evil, excerpt: evil + ' & more', mtime: 0 }, '/r');
  const dir = { name: evil, dir: true, path: '/r/' + evil, children: [{ name: evil + '.md', dir: false, path: '/r/' + evil + '/' + evil + '.md' }] };
  const open = window.startOpenFolders([dir], false);
  const tree = window.visibleTreeRows([dir], open).map((row) => window.treeRowMarkup(row, open, '')).join('');
  for (const html of [card, tree]) assert.doesNotMatch(html, /<img/);
  const attr = (p) => `data-path="${window.esc(p)}" title="${window.esc(p)}"`;
  assert.ok(card.includes(attr('/r/' + evil + '.md')));
  assert.ok(tree.includes(attr('/r/' + evil)) && tree.includes(attr('/r/' + evil + '/' + evil + '.md')));
  assert.ok(card.includes(`<div class="fc-title">${window.esc(evil)}</div>`));
  assert.match(card, /&amp; more/);
});

test('only the newest reload is drawn, and only while its folder is the open one', async () => {
  const held = {};
  const answer = (name) => (args) => new Promise((resolve) => {
    held[name + ' ' + args.dir] = () => resolve(name === 'read_folder' ? { root: args.dir, tree: [] } : [{ path: args.dir + '/x.md' }]);
  });
  const { run } = page({ read_folder: answer('read_folder'), list_articles: answer('list_articles') });
  const release = (dir) => {
    held['read_folder ' + dir]();
    held['list_articles ' + dir]();
  };
  const shown = () => JSON.parse(run('JSON.stringify([treeData && treeData.root, articles.map((a) => a.path)])'));

  run('state.folder = "/A"; window.loadA = reloadFolder(); state.folder = "/B"; window.loadB = reloadFolder();');
  release('/B');
  await run('loadB');
  release('/A');
  await run('loadA');
  assert.deepEqual(shown(), ['/B', ['/B/x.md']]);

  // A reload that finishes after its folder was closed draws nothing.
  run('window.loadB2 = reloadFolder(); state.folder = "/C";');
  release('/B');
  await run('loadB2');
  assert.deepEqual(shown(), ['/B', ['/B/x.md']]);
});

test('a failed listing keeps the last answers of the same folder, never those of another', async () => {
  let fail = false;
  const { run } = page({
    read_folder: (a) => { if (fail) throw 'gone'; return { root: a.dir, tree: [{ name: 'x.md', dir: false, path: a.dir + '/x.md' }] }; },
    list_articles: (a) => { if (fail) throw 'gone'; return [{ path: a.dir + '/x.md' }]; },
  });
  await run('state.folder = "/A"; reloadFolder()');
  fail = true;
  await run('reloadFolder()');
  assert.deepEqual(JSON.parse(run('JSON.stringify([treeData.root, articles.length])')), ['/A', 1]);
  await run('state.folder = "/B"; reloadFolder()');
  assert.deepEqual(JSON.parse(run('JSON.stringify([treeData, articles.length])')), [null, 0]);
});

test('opening a folder keeps the tree set_folder answered and lists the cards beside it, reading no tree again', async () => {
  const held = [];
  const { run, shell } = page({
    set_folder: (a) => ({ root: a.dir, tree: [{ name: 'x.md', dir: false, path: a.dir + '/x.md' }] }),
    list_articles: (a) => new Promise((resolve) => held.push(() => resolve([{ path: a.dir + '/x.md', title: 'X' }]))),
    read_folder: (a) => ({ root: a.dir, tree: [] }),
  });
  const shown = () => JSON.parse(run('JSON.stringify([state.folder, treeData && treeData.tree.length, articles.length])'));
  shell.dialogAnswers.push('/A');
  run('window.opening = openFolder()');
  for (let i = 0; i < 1000 && (!held.length || shown()[1] === null); i++) await new Promise((r) => setImmediate(r));
  assert.deepEqual(shown(), ['/A', 1, 0]);
  held.shift()();
  await run('opening');
  assert.deepEqual(shown(), ['/A', 1, 1]);
  const folderCalls = shell.calls.map((c) => c.cmd).filter((c) => /folder|articles/.test(c));
  assert.deepEqual(folderCalls, ['list_articles', 'set_folder']);
});
