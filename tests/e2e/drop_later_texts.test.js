'use strict';
// Of documents dropped together only the shown one comes with its text; the others' texts come
// after its first paint. Held back here until the test lets them come, a tab still waiting for
// its text is shown, saved and closed only once it is in, an outside change of its file is
// weighed against that text, and nothing empty is saved, stored or shown in its place.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./harness');
const { started } = require('./editor_support');

const QUIET = { recent: ['x'], session: { tabs: [], active: 0 } };
const FILES = { 'docs/one.md': 'One.\n', 'docs/two.md': 'Two.\n', 'docs/three.md': 'Three.\n', 'docs/four.md': 'Four.\n' };

const tabNames = (app) => app.run('return tabs.map(tabName)');
const shown = (app, name) => app.waitFor('return !!activeTab && tabName(activeTab) === arguments[0]', { args: [name] });

// Drops two, three and four onto one.md with their texts held back; answers once four is shown.
async function dropHeld(app) {
  await app.run(`window.__gate = {};
    window.__gate.open = new Promise((resolve) => { window.__gate.release = resolve; });
    window.__gate.asked = 0;
    window.__saves = [];
    const save = window.api.save;
    window.api.save = (r) => { window.__saves.push([r.filePath.split('/').pop(), r.content]); return save(r); };
    const read = window.api.openPaths;
    window.api.openPaths = async (...args) => {
      const docs = await read(...args);
      for (const d of docs) {
        if (!d || !d.laterText) continue;
        const take = d.laterText;
        d.laterText = () => {
          window.__gate.asked++;
          return window.__gate.open.then(() => (window.__gate.fail ? Promise.reject(window.__gate.fail) : take()));
        };
      }
      return docs;
    };`);
  await app.run("window.__PENLUME__.__dispatch('drag-drop', [{ paths: arguments[0], position: null }])",
    [['two.md', 'three.md', 'four.md'].map((n) => app.path('docs/' + n))]);
  await shown(app, 'four.md');
  assert.deepEqual(await tabNames(app), ['one.md', 'two.md', 'three.md', 'four.md']);
  // Past the shown tab's first paint, the texts are asked for and held.
  await app.waitFor('return window.__gate.asked === 2');
}

const release = (app) => app.run('window.__gate.release()');

async function withApp(fn) {
  const app = await launch({ settings: QUIET, files: FILES, args: ['docs/one.md'] });
  try {
    await started(app);
    await shown(app, 'one.md');
    await fn(app);
  } finally {
    await app.close();
  }
}

test('a waiting tab asked to be shown comes with its own text, clean, and a command given meanwhile runs on it', () =>
  withApp(async (app) => {
    await dropHeld(app);
    await app.run('activateTab(tabs[1]); runCommand("save")');
    assert.deepEqual(await app.run('return [tabName(activeTab), documentValue()]'), ['four.md', 'Four.\n']);
    assert.deepEqual(await app.run('return dirtyDraftItems().map((d) => d.filePath)'), []);
    await release(app);
    await shown(app, 'two.md');
    assert.deepEqual(await app.run('return [documentValue(), activeTab.dirty, tabs[2].content, tabs[2].saved]'),
      ['Two.\n', false, 'Three.\n', 'Three.\n']);
    await app.waitFor('return window.__saves.length === 1');
    assert.deepEqual(await app.run('return window.__saves'), [['two.md', 'Two.\n']]);
    assert.equal(String(app.read('docs/two.md')), 'Two.\n');
  }));

test('a waiting tab saved or closed, or taking a closed tab\'s place, waits for its text', () =>
  withApp(async (app) => {
    await dropHeld(app);
    await app.run(`window.__saved = null;
      saveDoc(false, true, tabs[1]).then((r) => { window.__saved = !!r; });
      closeTab(tabs[2]);
      closeTab(activeTab);`);
    assert.deepEqual(await tabNames(app), ['one.md', 'two.md', 'three.md', 'four.md']);
    await release(app);
    await app.waitFor('return window.__saved === true && tabs.length === 2');
    assert.deepEqual(await app.run('return window.__saves'), [['two.md', 'Two.\n']]);
    assert.deepEqual(await tabNames(app), ['one.md', 'two.md']);
    assert.deepEqual(await app.run('return [tabName(activeTab), documentValue(), activeTab.dirty]'), ['two.md', 'Two.\n', false]);
    assert.equal(String(app.read('docs/two.md')), 'Two.\n');
    assert.deepEqual(await app.run('return closedTabs.slice(-2).map((p) => p.split("/").pop())'), ['three.md', 'four.md']);
  }));

test('an outside change or removal of a waiting tab\'s file is weighed against its text once it is in', () =>
  withApp(async (app) => {
    await dropHeld(app);
    await app.run(`onFileChanged({ path: arguments[0], content: 'Two outside.\\n' });
      onFileDeleted(arguments[1]);`, [app.path('docs/two.md'), app.path('docs/three.md')]);
    assert.deepEqual(await app.run('return dirtyDraftItems().length'), 0);
    await release(app);
    await app.waitFor('return tabs[1].content === "Two outside.\\n" && tabs[2].deleted');
    assert.deepEqual(await app.run('return [tabs[1].saved, tabs[1].dirty, tabs[2].content, tabs[2].saved]'),
      ['Two outside.\n', false, 'Three.\n', 'Three.\n']);
    // The removed file's tab is kept as unsaved work: its draft holds its whole text.
    assert.deepEqual(await app.run('return dirtyDraftItems().map((d) => [d.filePath.split("/").pop(), d.content])'),
      [['three.md', 'Three.\n']]);
  }));

test('a drop whose held texts cannot be taken closes their tabs and says so', () =>
  withApp(async (app) => {
    await dropHeld(app);
    await app.run("window.__gate.fail = '打开失败：gone'");
    await release(app);
    await app.waitFor('return tabs.length === 2 && document.querySelectorAll(".modal-mask").length === 2');
    assert.deepEqual(await app.run(`return Array.from(document.querySelectorAll('.modal-mask'), (m) =>
      [m.querySelector('.modal-title').textContent, m.querySelector('.modal-detail').textContent]);`),
    [['打开失败', '打开失败：gone'], ['打开失败', '打开失败：gone']]);
    assert.deepEqual(await tabNames(app), ['one.md', 'four.md']);
    assert.deepEqual(await app.run('return [tabName(activeTab), documentValue()]'), ['four.md', 'Four.\n']);
  }));
