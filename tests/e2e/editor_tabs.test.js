'use strict';
// The editor in its tabs and the page's start, in the real window.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, Keys } = require('./harness');
const { started, typeText, settled, windowTitle, toastText, waitToast, sleep, docFolder } = require('./editor_support');

const LARGE_NOTICE = '文件较大，已用源代码模式打开（编辑更流畅），按 Ctrl+/ 可切回实时预览';
const paragraphs = (n, word) => Array.from({ length: n }, (_, i) => `${word} ${i} of the text.`).join('\n\n') + '\n';

test('a first run shows the welcome document and the window', async () => {
  const app = await launch({ settings: {} });
  try {
    await started(app);
    const tab = await app.run('return { n: tabs.length, help: activeTab.isHelp === true, path: activeTab.filePath, dirty: activeTab.dirty, text: vditor.getValue() }');
    assert.deepEqual({ ...tab, text: undefined }, { n: 1, help: true, path: null, dirty: false, text: undefined });
    assert.match(tab.text, /欢迎使用 Penlume/);
    assert.equal((await app.invoke('plugin:window|is_visible')).value, true);
    assert.equal(await windowTitle(app), '欢迎使用 - Penlume');
    assert.equal(await app.run('return document.querySelector("#tb-name").textContent'), '欢迎使用');
    assert.equal(await toastText(app), null);
    // Characters beyond the basic plane (CJK Extension B) draw with ink in the editor's font, not as blanks.
    const ink = await app.run(`const c = document.createElement('canvas');
      c.width = 120; c.height = 60;
      const g = c.getContext('2d');
      g.font = '40px ' + getComputedStyle(editorEl()).fontFamily;
      return ['𠀀', '𪚥', '中'].map((ch) => {
        g.clearRect(0, 0, c.width, c.height);
        g.fillText(ch, 10, 45);
        const d = g.getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 3; i < d.length; i += 4) if (d[i] > 128) n++;
        return n > 50;
      });`);
    assert.deepEqual(ink, [true, true, true]);
    await app.screenshot('editor-first-run');
  } finally {
    await app.close();
  }
});

test('two documents in two tabs keep their text and scroll; typing and undoing follow the saved text', async () => {
  const long = paragraphs(150, 'Line');
  const app = await launch({
    settings: { recent: ['x'], session: { tabs: [], active: 0 } },
    files: { 'long.md': long, 'short.md': 'Short note.\n' },
    args: ['long.md', 'short.md'],
  });
  try {
    await started(app);
    assert.deepEqual(await app.run('return tabs.map(tabName)'), ['long.md', 'short.md']);
    assert.equal(await app.run('return tabName(activeTab)'), 'short.md');

    await app.run('activateTab(tabs[0]); editorEl().scrollTop = 900;');
    await app.run('activateTab(tabs[1])');
    await typeText(app, ' More');
    await settled(app);
    assert.equal(await app.run('return activeTab.dirty'), true);
    assert.equal(await windowTitle(app), '● short.md - Penlume');
    assert.equal(await app.run('return document.body.classList.contains("dirty")'), true);

    // Undo never crosses a tab switch, so it is tried before switching.
    await sleep(500);
    await app.keys([Keys.CTRL, 'z']);
    await settled(app);
    assert.deepEqual(await app.run('return [vditor.getValue(), activeTab.dirty]'), ['Short note.\n', false]);
    assert.equal(await windowTitle(app), 'short.md - Penlume');

    await typeText(app, ' More');
    const back = await app.run('activateTab(tabs[0]); return { text: vditor.getValue(), scroll: editorEl().scrollTop, dirty: activeTab.dirty }');
    assert.deepEqual(back, { text: long, scroll: 900, dirty: false });
    assert.equal(await windowTitle(app), 'long.md - Penlume');
    const other = await app.run('activateTab(tabs[1]); return { text: vditor.getValue(), dirty: activeTab.dirty }');
    assert.deepEqual(other, { text: 'Short note. More\n', dirty: true });
    assert.equal(await windowTitle(app), '● short.md - Penlume');
  } finally {
    await app.close();
  }
});

test('a tab switch right after a key press counts the key', async () => {
  const app = await launch({
    settings: { recent: ['x'], session: { tabs: [], active: 0 } },
    files: { 'a.md': 'Alpha.\n', 'b.md': 'Beta.\n' },
    args: ['a.md', 'b.md'],
  });
  try {
    await started(app);
    await typeText(app, '!');
    const at = await app.run('const b = activeTab; activateTab(tabs[0]); return { dirty: b.dirty, content: b.content }');
    assert.deepEqual(at, { dirty: true, content: 'Beta.!\n' });
  } finally {
    await app.close();
  }
});

test('a 600 KB document opens in source mode with the notice, and source mode stays', async () => {
  const big = paragraphs(28000, 'Row');
  assert.ok(big.length > 600000 && big.length < 700000);
  const app = await launch({
    settings: { recent: ['x'], session: { tabs: [], active: 0 } },
    files: { 'big.md': big, 'small.md': 'Small.\n' },
  });
  try {
    await started(app);
    // Every notice shown is recorded, so a slow machine cannot let this one expire unseen.
    await app.run(`window.__notices = [];
      new MutationObserver(() => {
        const t = document.querySelector('.toast');
        if (t && t.firstChild) window.__notices.push(t.firstChild.textContent);
      }).observe(document.body, { childList: true, subtree: true, characterData: true });`);
    await app.runAsync('const done = arguments[arguments.length - 1]; cmdOpenPath(arguments[0]).then(() => done())', [app.path('big.md')]);
    assert.equal(await app.run('return isSV()'), true);
    await app.waitFor('return window.__notices.includes(arguments[0])', { args: [LARGE_NOTICE] });
    assert.equal(await app.run('return activeTab.dirty'), false);
    await typeText(app, 'typed');
    assert.equal(await app.run('return activeTab.dirty'), true);
    await app.runAsync('const done = arguments[arguments.length - 1]; cmdOpenPath(arguments[0]).then(() => done())', [app.path('small.md')]);
    assert.deepEqual(await app.run('return [tabName(activeTab), isSV()]'), ['small.md', true]);
  } finally {
    await app.close();
  }
});

test('a start rebuilds the session with its drafts, then the command-line documents', async () => {
  const docs = docFolder();
  const doc = (name) => path.join(docs, name);
  fs.writeFileSync(doc('kept.md'), 'Kept.\n');
  fs.writeFileSync(doc('cli.md'), 'From the command line.\n');
  const draft = (id, filePath, content, saved, order) =>
    JSON.stringify({ id, filePath, content, saved, encoding: 'utf8', eol: 'lf', bom: false, order, time: 1 });
  const app = await launch({
    settings: {
      recent: ['x'],
      restoreSession: true,
      session: {
        tabs: [
          { path: doc('kept.md'), draftId: null, scrollTop: 0 },
          { path: doc('gone.md'), draftId: 'tgone', scrollTop: 0 },
          { path: null, draftId: 'tuntitled', scrollTop: 0 },
        ],
        active: 0,
      },
    },
    files: {
      'home/.config/Penlume/drafts/tgone.json': draft('tgone', doc('gone.md'), 'Gone but typed.\n', 'Gone.\n', 1),
      'home/.config/Penlume/drafts/tuntitled.json': draft('tuntitled', null, 'Never saved.\n', '', 2),
    },
    args: [doc('cli.md'), doc('kept.md')],
  });
  try {
    await started(app);
    const rebuilt = await app.run(`stashActive(); return tabs.map((t) => ({ name: tabName(t), id: t.id, content: t.content,
      dirty: t.dirty, recovered: t.recovered }))`);
    assert.deepEqual(rebuilt, [
      { name: 'kept.md', id: rebuilt[0].id, content: 'Kept.\n', dirty: false, recovered: false },
      { name: '未命名', id: 'tuntitled', content: 'Never saved.\n', dirty: true, recovered: true },
      { name: 'gone.md', id: 'tgone', content: 'Gone but typed.\n', dirty: true, recovered: true },
      { name: 'cli.md', id: rebuilt[3].id, content: 'From the command line.\n', dirty: false, recovered: false },
    ]);
    // The last command-line document is shown, and it was already open from the session.
    assert.equal(await app.run('return tabName(activeTab)'), 'kept.md');
    await waitToast(app, '已恢复 1 个上次未保存的文档');
  } finally {
    await app.close();
    fs.rmSync(docs, { recursive: true, force: true });
  }
});

test('markup characters typed or inserted stay text', async () => {
  const app = await launch({ settings: { recent: ['x'], session: { tabs: [], active: 0 } } });
  try {
    await started(app);
    await typeText(app, '<b>&amp;');
    await settled(app);
    assert.equal(await app.run('return vditor.getValue()'), '<b>&amp;\n');
    await app.run('vditor.setValue("", true); vditor.focus(); insertMarkdown("<b>&amp; x < y")');
    await settled(app);
    assert.equal(await app.run('return vditor.getValue()'), '<b>&amp; x < y\n');
  } finally {
    await app.close();
  }
});
