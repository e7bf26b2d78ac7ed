'use strict';
// A document that is already open is activated, never opened a second time, whether a second
// `penlume doc.md` process hands it over (also while the running editor is still starting),
// the open dialog chooses it, a path is opened by name or several are dropped at once.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { launch, BINARY } = require('./harness');
const { started } = require('./editor_support');

const QUIET = { recent: ['x'], session: { tabs: [], active: 0 } };

// A second editor process with the running one's HOME and XDG_RUNTIME_DIR; answers its exit.
function secondLaunch(app, args) {
  const proc = spawn(BINARY, args, { env: app.env, cwd: app.path('docs'), stdio: 'ignore' });
  return new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
}

const tabList = (app) => app.run('return tabs.map((t) => [t.id, tabName(t)])');
const activeName = (app, name) => app.waitFor('return !!activeTab && tabName(activeTab) === arguments[0]', { args: [name] });

test('a document handed over while the editor starts with that same document stays one tab', async () => {
  const files = { 'docs/doc.md': '# Doc\n', 'docs/later.md': '# Later\n' };
  const app = await launch({ settings: QUIET, files, args: ['docs/doc.md'] });
  try {
    // The page's scripts are in, its start-up has not put in its tabs yet.
    await app.waitFor('return typeof openDoc === "function"', { timeout: 20000 });
    // Events keep their order: once later.md is shown, doc.md has been handled too.
    assert.deepEqual(await secondLaunch(app, ['doc.md', 'later.md']), { code: 0, signal: null });
    await started(app);
    await app.waitFor('return tabs.some((t) => tabName(t) === "later.md")');
    const list = await tabList(app);
    assert.deepEqual(list.map(([, name]) => name), ['doc.md', 'later.md']);
    assert.equal(new Set(list.map(([id]) => id)).size, 2);
    assert.equal(await app.run('return tabName(activeTab)'), 'later.md');
  } finally {
    await app.close();
  }
});

test('an open document comes forward by every road, and a new one opens once', async () => {
  const files = { 'docs/one.md': 'One.\n', 'docs/two.md': 'Two.\n', 'docs/three.md': 'Three.\n' };
  const app = await launch({ settings: QUIET, files, args: ['docs/one.md', 'docs/two.md'] });
  try {
    await started(app);
    await activeName(app, 'two.md');
    const first = await tabList(app);

    assert.deepEqual(await secondLaunch(app, ['one.md']), { code: 0, signal: null });
    await activeName(app, 'one.md');
    assert.deepEqual(await tabList(app), first);

    assert.deepEqual(await secondLaunch(app, ['three.md']), { code: 0, signal: null });
    await activeName(app, 'three.md');
    const opened = await tabList(app);
    assert.equal(opened.length, 3);

    await app.run('activateTab(tabs[0])');
    assert.deepEqual(await secondLaunch(app, ['three.md']), { code: 0, signal: null });
    await activeName(app, 'three.md');
    assert.deepEqual(await tabList(app), opened);

    // The open dialog choosing two open documents, then a path opened by name.
    await app.run('activateTab(tabs[0])');
    app.answerDialogs([[app.path('docs/three.md'), app.path('docs/two.md')]]);
    await app.run('commands.open()');
    await activeName(app, 'two.md');
    await app.run('commands["open-path"](arguments[0])', [app.path('docs/three.md')]);
    await activeName(app, 'three.md');
    assert.deepEqual(await tabList(app), opened);
  } finally {
    await app.close();
  }
});

test('several documents dropped at once open in order, the open one kept, only the last drawn', async () => {
  const files = { 'docs/one.md': 'One.\n', 'docs/two.md': 'Two.\n', 'docs/three.md': 'Three.\n' };
  const app = await launch({ settings: QUIET, files, args: ['docs/one.md'] });
  try {
    await started(app);
    await activeName(app, 'one.md');
    const [oneId] = (await tabList(app))[0];
    await app.run(`window.__loads = [];
      const put = vditor.setValue;
      vditor.setValue = (md, clear) => { window.__loads.push(md); return put(md, clear); };`);
    await app.run("window.__PENLUME__.__dispatch('drag-drop', [{ paths: arguments[0], position: null }])",
      [['two.md', 'one.md', 'three.md'].map((name) => app.path('docs/' + name))]);
    await activeName(app, 'three.md');
    const list = await tabList(app);
    assert.deepEqual(list.map(([, name]) => name), ['one.md', 'two.md', 'three.md']);
    assert.equal(list[0][0], oneId);
    assert.deepEqual(await app.run('return window.__loads'), ['Three.\n']);
    // A tab not yet shown gets its text, clean, when first shown.
    // Its text may still be on its way: the tab is shown once it is in.
    await app.run('activateTab(tabs[1])');
    await activeName(app, 'two.md');
    assert.deepEqual(await app.run('return [documentValue(), activeTab.dirty]'), ['Two.\n', false]);
  } finally {
    await app.close();
  }
});

// Wherever the shown document lands (its own tab, another open one, a new tab, the empty tab
// it replaces), the others stand just before it and the tab bar is drawn once, with all of them.
test('a drop puts the others just before the shown tab and draws the tab bar once', async () => {
  const names = ['one', 'two', 'three', 'four', 'five', 'six', 'seven'];
  const files = Object.fromEntries(names.map((n) => ['docs/' + n + '.md', n + '\n']));
  const app = await launch({ settings: QUIET, files, args: ['docs/one.md'] });
  try {
    await started(app);
    await activeName(app, 'one.md');
    await app.run(`window.__bars = 0;
      const draw = window.renderTabs;
      window.renderTabs = () => { window.__bars++; draw(); };`);
    const cases = [
      ['the last is the shown tab', '', ['two', 'one'], ['two.md', 'one.md'], 'one.md'],
      ['the last is open in another tab', '', ['three', 'two'], ['three.md', 'two.md', 'one.md'], 'two.md'],
      ['the last is new, one of the others twice', '', ['four', 'four', 'five'],
        ['three.md', 'two.md', 'four.md', 'five.md', 'one.md'], 'five.md'],
      ['the last takes the empty tab\'s place', 'activateTab(tabs[4]); newTab();', ['six', 'seven'],
        ['three.md', 'two.md', 'four.md', 'five.md', 'one.md', 'six.md', 'seven.md'], 'seven.md'],
    ];
    for (const [what, before, dropped, order, shown] of cases) {
      await app.run(before + 'window.__bars = 0;');
      await app.run("window.__PENLUME__.__dispatch('drag-drop', [{ paths: arguments[0], position: null }])",
        [dropped.map((n) => app.path('docs/' + n + '.md'))]);
      await activeName(app, shown);
      await app.waitFor('return tabs.length === arguments[0]', { args: [order.length] });
      assert.deepEqual((await tabList(app)).map(([, name]) => name), order, what);
      assert.deepEqual(await app.run(`return [window.__bars,
        Array.from(document.querySelectorAll('#tabbar .tab')).map((el) => tabs.find((t) => t.id === el.dataset.id))
          .map((t) => t && tabName(t))]`), [1, order], what);
    }
  } finally {
    await app.close();
  }
});

test('a dropped document that cannot be read is said in its place; the others open in order and lead the recent list', async () => {
  const files = { 'docs/one.md': 'One.\n', 'docs/two.md': 'Two.\n', 'docs/three.md': 'Three.\n' };
  const app = await launch({ settings: QUIET, files, args: ['docs/one.md'] });
  try {
    await started(app);
    await activeName(app, 'one.md');
    const paths = ['two.md', 'gone.md', 'three.md'].map((name) => app.path('docs/' + name));
    await app.run("window.__PENLUME__.__dispatch('drag-drop', [{ paths: arguments[0], position: null }])", [paths]);
    await app.waitFor('return !!document.querySelector(".modal-mask")');
    assert.deepEqual(
      await app.run(`const m = document.querySelector('.modal-mask');
        return [m.querySelector('.modal-title').textContent, m.querySelector('.modal-detail').textContent];`),
      ['打开失败', '打开失败：No such file or directory (os error 2)']
    );
    await app.run('document.querySelector(".modal-mask .primary-btn").click()');
    await activeName(app, 'three.md');
    assert.deepEqual((await tabList(app)).map(([, name]) => name), ['one.md', 'two.md', 'three.md']);
    assert.equal(await app.run('return document.querySelectorAll(".modal-mask").length'), 0);
    const settings = JSON.parse(fs.readFileSync(path.join(app.dataDir, 'settings.json'), 'utf8'));
    assert.deepEqual(settings.recent.slice(0, 3), [paths[2], paths[0], app.path('docs/one.md')]);
    assert.equal(settings.lastFile, paths[2]);
  } finally {
    await app.close();
  }
});
