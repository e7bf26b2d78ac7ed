'use strict';
// The editor in its tabs and the page's start, in the real window.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, Keys } = require('./harness');
const { started, typeText, settled, windowTitle, toastText, waitToast, sleep, docFolder, until, inPage, clickButton } = require('./editor_support');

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

// Blocks far taller and shorter than a line: a view that placed them by a guess before their own
// layout would show another block at a restored position.
const MIXED = Array.from({ length: 40 }, (_, i) => [
  `## Part ${i}`,
  '```js\n' + Array.from({ length: 14 }, (_, k) => `const line${k} = ${i};`).join('\n') + '\n```',
  `Short ${i}.`,
  `| a | b |\n| - | - |\n${Array.from({ length: 6 }, (_, k) => `| ${i} | ${k} |`).join('\n')}`,
].join('\n\n')).join('\n\n') + '\n';

// The first block whose bottom is below the view's top, and how far its top stands from it.
const TOP_BLOCK = `const el = editorEl();
  const top = el.getBoundingClientRect().top;
  const kids = Array.from(el.children);
  const at = kids.findIndex((k) => k.getBoundingClientRect().bottom > top);
  return [at, Math.round(kids[at].getBoundingClientRect().top - top)];`;

const nextFrames = (app) => app.runAsync(`const done = arguments[arguments.length - 1];
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));`);

const VIEW_REBUILDS = [
  ['a switch to another tab and back', (app) => app.run('activateTab(tabs[1]); activateTab(tabs[0])')],
  ['a reload after an outside change', async (app) => {
    fs.appendFileSync(app.path('mixed.md'), 'The end, changed outside.\n');
    await waitToast(app, '文件已在外部更新，已自动重新载入');
  }],
];

test('a view built anew shows the block that was at its top', async () => {
  const app = await launch({
    settings: { recent: ['x'], session: { tabs: [], active: 0 } },
    files: { 'mixed.md': MIXED, 'short.md': 'Short note.\n' },
    args: ['mixed.md', 'short.md'],
  });
  try {
    await started(app);
    await app.invoke('watch_files', { files: [app.path('mixed.md'), app.path('short.md')] });
    await app.run('activateTab(tabs[0])');
    for (const [name, rebuild] of VIEW_REBUILDS) {
      await nextFrames(app);
      await app.run(`const el = editorEl();
        el.scrollTop += el.children[arguments[0]].getBoundingClientRect().top - el.getBoundingClientRect().top + 20;`, [97]);
      await nextFrames(app);
      const before = await app.run(TOP_BLOCK);
      assert.deepEqual(before, [97, -20], name);
      await rebuild(app);
      await nextFrames(app);
      assert.deepEqual(await app.run(TOP_BLOCK), before, name);
    }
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

test('20 restored tabs of 200 KB: only the shown one goes into the editor; the others keep, save and close their exact bytes', async () => {
  const docs = docFolder();
  const doc = (i) => path.join(docs, `d${i}.md`);
  // What the kit's rewrite changes: entities in code, indented code, a hard break, a loose list, a title.
  const tail = '\n```\n&amp; &lt;x&gt;\n```\n\n    indented code\n\nhard  \nbreak\n\n- a\n\n- b\n\n[ref]: <http://x.y/> "Title"\n';
  const chapter = (i) => `## 第 ${i} 章\n\n` + ('这是一段中文正文，含有 English words 与数字 12345。'.repeat(40) + '\n\n').repeat(80) + tail;
  for (let i = 0; i < 20; i++) fs.writeFileSync(doc(i), chapter(i));
  assert.ok(fs.statSync(doc(0)).size > 200 * 1024);
  const typed = (i) => chapter(i) + 'typed ' + i + '  \n';
  const draft = (i) => JSON.stringify({ id: 'tdraft' + i, filePath: doc(i), content: typed(i), saved: chapter(i), encoding: 'utf8', eol: 'lf', bom: false, order: i, time: 1 });
  const draftFile = (i) => `home/.config/Penlume/drafts/tdraft${i}.json`;
  const tabs = Array.from({ length: 20 }, (_, i) => ({ path: doc(i), draftId: i === 5 || i === 9 ? 'tdraft' + i : null, scrollTop: 0 }));
  const app = await launch({
    settings: { recent: ['x'], restoreSession: true, session: { tabs, active: 0 } },
    files: { [draftFile(5)]: draft(5), [draftFile(9)]: draft(9) },
  });
  try {
    await started(app);
    assert.deepEqual(await app.run('return [tabs.length, tabName(activeTab)]'), [20, 'd0.md']);
    // Only the tabs rebuilt from drafts are marked as taken into the editor's form; no other was loaded.
    assert.deepEqual(await app.run('return tabs.filter((t) => t.normalized && t !== activeTab).map(tabName)'), ['d5.md', 'd9.md']);

    // The start's session save writes the drafts of tabs never shown, as they came.
    await until('the draft rewritten', () => JSON.parse(fs.readFileSync(app.path(draftFile(5)), 'utf8')).time !== 1, 20000);
    assert.equal(JSON.parse(fs.readFileSync(app.path(draftFile(5)), 'utf8')).content, typed(5));

    // A clean tab never shown closes without a question, its file untouched.
    await inPage(app, 'return closeTab(tabs.find((t) => tabName(t) === "d12.md"))');
    assert.deepEqual(await app.run('return [tabs.length, tabName(activeTab), tabs.some((t) => tabName(t) === "d12.md")]'), [19, 'd0.md', false]);
    assert.equal(fs.readFileSync(doc(12), 'utf8'), chapter(12));

    // Closing an unsaved tab shows it and asks; saving writes its exact text.
    await app.run('window.__closing = closeTab(tabs.find((t) => tabName(t) === "d9.md"))');
    await app.waitFor('return !!document.querySelector(".modal-mask")');
    assert.equal(await app.run('return tabName(activeTab)'), 'd9.md');
    await clickButton(app, '保存');
    await app.waitFor('return !tabs.some((t) => tabName(t) === "d9.md")');
    assert.equal(fs.readFileSync(doc(9), 'utf8'), typed(9));

    // Save all writes the unsaved tab it never showed, byte for byte, and shows no other tab.
    await inPage(app, 'return saveAll()');
    assert.equal(fs.readFileSync(doc(5), 'utf8'), typed(5));
    assert.equal(await app.run('return tabName(activeTab)'), 'd10.md');

    // A tab shown for the first time shows its own text, clean, with no conversion of the view
    // back to Markdown on the way.
    const shown = await app.run(`let conversions = 0;
      const real = vditor.getValue;
      vditor.getValue = function () { conversions++; return real.apply(this, arguments); };
      activateTab(tabs.find((t) => tabName(t) === "d3.md"));
      const out = [vditorValueOf(activeTab) === arguments[0], activeTab.dirty, editorEl().querySelector("h2").textContent, conversions];
      vditor.getValue = real;
      return out;`, [chapter(3)]);
    assert.deepEqual(shown, [true, false, '## 第 3 章', 0]);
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
