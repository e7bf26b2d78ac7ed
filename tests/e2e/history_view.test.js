'use strict';
// The version-history view in the real window: versions of a saved document compared with its
// text, one restored into the editor and undone again, and a hostile file name kept as text.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { launch, Keys } = require('./harness');
const { started, typeText, settled, waitToast, drafts, sleep } = require('./editor_support');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const CURRENT = '# Notes\n\nfirst line\nsecond line\n';
const OLDER = '# Notes\n\nold line\nsecond line\n';
const HOSTILE = '<b>x<b> &amp;.md';

function historyShown(app) {
  return app.run(`const m = document.querySelector('.modal.history');
    if (!m) return null;
    const view = m.querySelector('.hist-view');
    return {
      title: m.querySelector('.modal-title').textContent,
      markup: m.querySelector('.modal-title').children.length,
      entries: [...m.querySelectorAll('.hist-item')].map((e) => e.textContent),
      selected: [...m.querySelectorAll('.hist-item')].findIndex((e) => e.classList.contains('selected')),
      removed: [...view.querySelectorAll('.hd-del .hd-text')].map((e) => e.textContent),
      added: [...view.querySelectorAll('.hd-add .hd-text')].map((e) => e.textContent),
      view: view.textContent,
    };`);
}

async function until(check, what, ms = 10000) {
  const end = Date.now() + ms;
  while (!check()) {
    assert.ok(Date.now() < end, 'timed out waiting for ' + what);
    await sleep(50);
  }
}

async function clickIn(app, css, index = 0) {
  const el = await app.run('return document.querySelectorAll(arguments[0])[arguments[1]]', [css, index]);
  await app.click(el[ELEMENT]);
}

test('the history view compares versions, restores one unsaved and undoably, and names files as text', async () => {
  const app = await launch({
    settings: { autoSave: true },
    files: { 'doc.md': CURRENT, [HOSTILE]: 'hostile\n' },
    args: ['doc.md'],
  });
  try {
    await started(app);
    const file = app.path('doc.md');
    assert.deepEqual(await app.invoke('history_snapshot', { file, content: OLDER }), { ok: true, value: true });
    // A save stores the current text as the newest version.
    await app.keys([Keys.CTRL, 's']);
    await waitToast(app, '已保存');

    await app.run('document.getElementById("sb-history").click()');
    await app.waitFor('const m = document.querySelector(".modal.history"); return !!m && m.querySelectorAll(".hist-item").length === 2 && /与当前内容完全相同/.test(m.querySelector(".hist-view").textContent)');
    let shown = await historyShown(app);
    assert.equal(shown.title, '历史版本 · doc.md');
    assert.equal(shown.selected, 0);
    assert.match(shown.entries[0], /^今天 \d\d:\d\d:\d\d0\.0 KB$/);
    assert.match(shown.entries[1], /^今天 \d\d:\d\d:\d\d0\.0 KB · 最早$/);

    await clickIn(app, '.hist-item', 1);
    await app.waitFor('return document.querySelectorAll(".hist-view .hd-del").length > 0');
    shown = await historyShown(app);
    assert.equal(shown.selected, 1);
    assert.deepEqual([shown.removed, shown.added], [['old line'], ['first line']]);

    // Typing under the dialog's list is saved by autosave as usual, before anything is restored.
    await app.run('document.querySelector(".modal-close").click()');
    await typeText(app, ' extra');
    await settled(app);
    const typed = await app.run('return vditor.getValue()');
    assert.notEqual(typed, CURRENT);
    await until(() => app.read('doc.md').toString() === typed, 'the autosave of the typed text');
    await app.waitFor('return !activeTab.dirty');

    await app.run('document.getElementById("sb-history").click()');
    await app.waitFor('return document.querySelectorAll(".modal.history .hist-item").length === 2');
    await clickIn(app, '.hist-item', 1);
    await app.waitFor('return document.querySelectorAll(".hist-view .hd-del").length > 0');
    await clickIn(app, '.hist-tools [data-act="restore"]');
    await waitToast(app, '已恢复到该版本（尚未保存，按 Ctrl+S 保存）');
    assert.equal(await historyShown(app), null);
    assert.deepEqual(await app.run('return [vditor.getValue(), activeTab.dirty]'), [OLDER, true]);
    // The text replaced is the newest version now.
    const versions = (await app.invoke('history_list', { file })).value;
    assert.equal(versions.length, 3);
    assert.deepEqual(await app.invoke('history_read', { file, id: versions[0].id }), { ok: true, value: typed });
    // The draft is written after autosave's delay has passed: by then a save would have happened.
    await until(() => drafts(app.dataDir).length === 1, 'a draft of the restored text');
    assert.equal(app.read('doc.md').toString(), typed);

    await app.keys([Keys.CTRL, 'z']);
    await app.waitFor('return vditor.getValue() === arguments[0]', { args: [typed] });
    await settled(app);
    assert.equal(await app.run('return activeTab.dirty'), false);
    assert.equal(app.read('doc.md').toString(), typed);

    // A file without a tab opens in one, and its name stays text in the dialog's title.
    await app.run('runCommand("history", arguments[0])', [app.path(HOSTILE)]);
    await app.waitFor('const m = document.querySelector(".modal.history"); return !!m && /还没有历史版本。/.test(m.textContent)');
    shown = await historyShown(app);
    assert.deepEqual([shown.title, shown.markup], ['历史版本 · ' + HOSTILE, 0]);
    assert.deepEqual(await app.run('return [tabs.length, activeTab.filePath]'), [2, app.path(HOSTILE)]);

    // Storing the same text twice keeps one version; copying gives its text; deleting it empties the view.
    await clickIn(app, '.hist-snap');
    await waitToast(app, '已保存当前版本');
    await app.waitFor('return document.querySelectorAll(".modal.history .hist-item.selected").length === 1');
    await clickIn(app, '.hist-snap');
    await waitToast(app, '当前内容与最近一个版本相同');
    assert.equal((await historyShown(app)).entries.length, 1);
    await clickIn(app, '.hist-tools [data-act="copy"]');
    await waitToast(app, '已复制这个版本的内容');
    assert.deepEqual(await app.invoke('plugin:clipboard-manager|read_text'), { ok: true, value: 'hostile\n' });
    await clickIn(app, '.hist-tools [data-act="remove"]');
    await app.waitFor('return /还没有历史版本。/.test(document.querySelector(".modal.history .hist-list").textContent)');
    shown = await historyShown(app);
    assert.deepEqual([shown.view, shown.entries.length], ['', 0]);
    await app.run('document.querySelector(".modal-close").click()');

    await app.run('runCommand("new")');
    await app.run('document.getElementById("sb-history").click()');
    await waitToast(app, '文档保存后才会有历史版本');
    assert.equal(await historyShown(app), null);
  } finally {
    await app.close();
  }
});

test('in the source view a restore is one undo step too', async () => {
  const app = await launch({ files: { 'doc.md': CURRENT }, args: ['doc.md'] });
  try {
    await started(app);
    assert.deepEqual(await app.invoke('history_snapshot', { file: app.path('doc.md'), content: OLDER }), { ok: true, value: true });
    await app.run('toggleSource()');
    await app.waitFor('return isSV()');
    await typeText(app, 'typed');
    await settled(app);
    const typed = await app.run('return vditor.getValue()');

    await app.run('runCommand("history")');
    await app.waitFor('return document.querySelectorAll(".hist-view .hd-del").length > 0');
    await clickIn(app, '.hist-tools [data-act="restore"]');
    await waitToast(app, '已恢复到该版本（尚未保存，按 Ctrl+S 保存）');
    assert.deepEqual(await app.run('return [vditor.getValue(), activeTab.dirty, isSV()]'), [OLDER, true, true]);

    await app.keys([Keys.CTRL, 'z']);
    await app.waitFor('return vditor.getValue() === arguments[0]', { args: [typed] });
    assert.equal(app.read('doc.md').toString(), CURRENT);
  } finally {
    await app.close();
  }
});
