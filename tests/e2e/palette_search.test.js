'use strict';
// Quick open, the folder search pane and the start page in the real window: one start with a
// blank draft left by a crash and a folder of notes, driven by keys and clicks.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, Keys } = require('./harness');
const { started, typeText, modalShown, clickButton } = require('./editor_support');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const BACKSPACE = '\uE003';
const HOSTILE = '<img src=x onerror=window.__pwned=1>';
// 15 documents of 200 hits each reach the native cap of 3000 before the 16th is read.
const CAPPED_DOCS = 16;
// More than the palette's list shows at once.
const KEY_DOCS = 40;
const ARROW_DOWN = '\uE015';
const BLANK_DRAFT = JSON.stringify({ id: 'tblank', filePath: null, content: ' \n\n', saved: '', encoding: 'utf8', eol: 'lf', bom: false, order: 0, time: 1 });
const EMOJI_DOC = 'target 一\n\ntarget 二\n\n😀😀 前面有表情的 target 在这里\n\ntarget 😀 Target\n';

function noteFiles() {
  const files = {
    'notes/A.md': '# 大写\n',
    'notes/a.md': '# 小写\n',
    [`notes/${HOSTILE}.md`]: 'hostileword\n',
    'notes/star.md': 'a star is here\n',
    'notes/emoji.md': EMOJI_DOC,
    'home/.config/Penlume/drafts/tblank.json': BLANK_DRAFT,
  };
  const lines = Array.from({ length: 200 }, (_, i) => `zap ${i}`).join('\n');
  for (let i = 0; i < CAPPED_DOCS; i++) files[`notes/many/m${String(i).padStart(2, '0')}.md`] = lines + '\n';
  for (let i = 0; i < KEY_DOCS; i++) files[`notes/keys/k${String(i).padStart(2, '0')}.md`] = `# 键 ${i}\n`;
  return files;
}

let app;
before(async () => {
  app = await launch({ settings: { recent: ['/gone/old.md'], session: { tabs: [], active: 0 } }, files: noteFiles() });
  await started(app);
  await app.run('state.folder = arguments[0]; return reloadFolder()', [app.path('notes')]);
  await app.waitFor('return articles.length === arguments[0]', { args: [5 + CAPPED_DOCS + KEY_DOCS] });
});
after(() => app && app.close());

async function clickEl(body, args) {
  const el = await app.run(body, args);
  await app.click(el[ELEMENT]);
}

const startPageShown = () => app.run('return !document.getElementById("start-page").hidden');
const waitStartPage = (shown) => app.waitFor('return document.getElementById("start-page").hidden === !arguments[0]', { args: [shown] });
const paletteLabels = () => app.run('return [...document.querySelectorAll("#pal-list .pal-label")].map((l) => l.textContent)');

async function typeInto(selector, text) {
  const id = await app.find(selector);
  await app.type(id, text);
}

async function search(query) {
  await app.run('const i = document.getElementById("gs-input"); i.value = ""; i.focus()');
  await typeInto('#gs-input', query + Keys.ENTER);
}

test('a blank draft recovered at start does not show the start page', async () => {
  assert.deepEqual(await app.run('return [tabs.length, activeTab.recovered, activeTab.filePath, editorValue().trim()]'), [1, true, null, '']);
  await app.run('return new Promise((r) => requestAnimationFrame(r))');
  assert.equal(await startPageShown(), false);
});

test('quick open lists A.md and a.md as two files and a hostile name as plain text; keys there run no command', async () => {
  await app.keys([Keys.CTRL, 'p']);
  await app.waitFor('return !document.getElementById("palette").hidden && document.activeElement.id === "pal-input"');
  await typeInto('#pal-input', 'a.md');
  await app.waitFor('return document.querySelectorAll("#pal-list .pal-label mark").length >= 2');
  assert.deepEqual((await paletteLabels()).slice(0, 2).sort(), ['A.md', 'a.md']);

  const before = await app.run('return [tabs.length, activeTab.id]');
  await app.keys([Keys.CTRL, 'w']);
  await app.keys([Keys.CTRL, Keys.SHIFT, 'f']);
  assert.deepEqual(await app.run('return [tabs.length, activeTab.id]'), before);
  assert.equal(await app.run('return !document.getElementById("palette").hidden && document.activeElement.id'), 'pal-input');
  assert.equal(await app.run('return document.getElementById("pane-search").classList.contains("active")'), false);

  await app.run('document.getElementById("pal-input").value = ""');
  await typeInto('#pal-input', 'onerror');
  await app.waitFor('return document.querySelector("#pal-list .pal-label").textContent === arguments[0]', { args: [HOSTILE + '.md'] });
  assert.equal(await app.run('return document.querySelectorAll("#pal-list img").length'), 0);
  await app.keys([Keys.ENTER]);
  await app.waitFor('return activeTab.filePath === arguments[0] && document.getElementById("palette").hidden', {
    args: [app.path(`notes/${HOSTILE}.md`)],
  });

  await app.keys([Keys.CTRL, Keys.SHIFT, 'p']);
  await app.waitFor('return document.getElementById("pal-input").value === ">"');
  await app.keys([Keys.ESC]);
  await app.waitFor('return document.getElementById("palette").hidden && document.getElementById("vditor").contains(document.activeElement)');
  assert.equal(await app.run('return window.__pwned'), null);
});

test('quick open: every one of more results than the list shows is reached by scrolling and by the keys, and opens; the list keeps its height', async () => {
  const want = await app.run('return articles.filter((a) => a.path.includes("/keys/")).map((a) => a.path)');
  assert.equal(want.length, KEY_DOCS);
  const name = (p) => p.slice(p.lastIndexOf('/') + 1);
  const list = () => app.run(`const l = document.getElementById('pal-list');
    return { height: l.scrollHeight, rows: l.querySelectorAll('.pal-item').length }`);
  const openKeys = async () => {
    await app.keys([Keys.CTRL, 'p']);
    await app.waitFor('return document.activeElement.id === "pal-input" && document.getElementById("pal-input").value === ""');
    await typeInto('#pal-input', 'keys');
    await app.waitFor(`const row = document.querySelector('#pal-list .pal-item');
      return row.querySelector('.pal-label').textContent === arguments[0] && row.querySelector('.pal-sub').textContent.startsWith('keys/')`,
    { args: [name(want[0])] });
    return list();
  };

  // Scrolled by the mouse, the rows come into view as the list reaches them.
  const first = await openKeys();
  assert.ok(first.rows < KEY_DOCS, `${first.rows} rows drawn at first`);
  await app.run('const l = document.getElementById("pal-list"); l.scrollTop = l.scrollHeight');
  await app.waitFor(`const l = document.getElementById('pal-list');
    const rows = l.querySelectorAll('.pal-item');
    const last = rows[rows.length - 1];
    return rows.length === arguments[0] && last.querySelector('.pal-label').textContent === arguments[1] &&
      last.getBoundingClientRect().bottom <= l.getBoundingClientRect().bottom + 0.5`, { args: [KEY_DOCS, name(want[KEY_DOCS - 1])] });
  assert.equal((await list()).height, first.height);
  await app.keys([Keys.ESC]);
  await app.waitFor('return document.getElementById("palette").hidden');

  // Down, row by row: the selected row is always the next result, shown whole.
  assert.deepEqual(await openKeys(), first);
  const selected = () => app.run(`const l = document.getElementById('pal-list');
    const rows = l.querySelectorAll('.sel');
    const [box, r] = [l.getBoundingClientRect(), rows[0].getBoundingClientRect()];
    return [rows.length, rows[0].querySelector('.pal-label').textContent, r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5]`);
  for (let i = 0; i < KEY_DOCS; i++) {
    if (i) await app.keys([ARROW_DOWN]);
    assert.deepEqual(await selected(), [1, name(want[i]), true], `row ${i}`);
  }
  await app.keys([ARROW_DOWN]);
  assert.deepEqual(await selected(), [1, name(want[KEY_DOCS - 1]), true], 'the last row stays selected');
  // The rows follow the scroll a frame later.
  await app.waitFor(`const l = document.getElementById('pal-list');
    return l.scrollHeight === arguments[0] && l.querySelectorAll('.pal-item').length === arguments[1]`, { args: [first.height, KEY_DOCS] });
  await app.keys([Keys.ENTER]);
  await app.waitFor('return activeTab.filePath === arguments[0] && document.getElementById("palette").hidden', { args: [want[KEY_DOCS - 1]] });
});

test('the command palette finds a theme by the words its menu shows and by "theme"; a label match still ranks first', async () => {
  const themes = ['主题：GitHub', '主题：暖阳', '主题：Newsprint', '主题：Pixyll', '主题：Night 夜间', '主题：Dracula', '主题：跟随系统'];
  const cases = [
    { query: '暗紫', first: ['主题：Dracula'] },
    { query: '暗', first: ['主题：Dracula', '主题：跟随系统'] },
    { query: 'theme', first: themes },
    { query: '报纸', first: ['主题：Newsprint'] },
    { query: '主题', first: themes },
  ];
  for (const c of cases) {
    await app.keys([Keys.CTRL, Keys.SHIFT, 'p']);
    await app.waitFor('return document.getElementById("pal-input").value === ">"');
    await typeInto('#pal-input', c.query);
    // The list is drawn a moment after the typing; the first rows are the ones the query finds.
    await app.waitFor(`const l = [...document.querySelectorAll("#pal-list .pal-label")].slice(0, arguments[0].length).map((e) => e.textContent);
      return JSON.stringify(l.sort()) === JSON.stringify([...arguments[0]].sort())`, { args: [c.first] });
    if (c.query === '暗紫') {
      assert.match(await app.run('return document.querySelector("#pal-list .pal-sub").textContent'), /主题 › Dracula 暗紫/);
      await app.keys([Keys.ENTER]);
      await app.waitFor('return document.body.classList.contains("theme-dracula")');
      await app.run('applyTheme("github")');
    } else {
      await app.keys([Keys.ESC]);
    }
    await app.waitFor('return document.getElementById("palette").hidden');
  }
});

test('folder search: only the newest answer is drawn, however late an older one comes', async () => {
  await app.keys([Keys.CTRL, Keys.SHIFT, 'f']);
  await app.waitFor('return document.activeElement.id === "gs-input"');
  // Every answer but the one for the full word waits until that one is on screen.
  await app.run(`const real = window.api.searchFolder;
    window.__realSearch = real;
    window.__held = [];
    window.api.searchFolder = (dir, opts) => {
      const answer = real(dir, opts);
      if (opts.query === 'target') return answer;
      return new Promise((resolve) => window.__held.push(() => answer.then((v) => { resolve(v); return v; })));
    };`);
  await search('tar');
  await typeInto('#gs-input', 'get' + Keys.ENTER);
  await app.waitFor('return document.getElementById("gs-summary").textContent === "1 个文件 · 4 处结果"');
  const shown = () => app.run(`return [...document.querySelectorAll('#gs-results .gs-name, #gs-results mark')].map((e) => e.textContent)`);
  const newest = await shown();
  assert.deepEqual(newest, ['emoji.md', 'target', 'target', 'target', 'target']);
  assert.ok(await app.run('return window.__held.length > 0'));
  await app.runAsync(`const done = arguments[arguments.length - 1];
    Promise.all(window.__held.map((release) => release())).then(() => setTimeout(done, 0));`);
  assert.deepEqual(await shown(), newest);
  assert.equal(await app.run('return document.getElementById("gs-summary").textContent'), '1 个文件 · 4 处结果');
  await app.run('window.api.searchFolder = window.__realSearch');
});

test('folder search: 3000 hits show "+" and draw only the rows in view, the last one opens; a hostile file name shows as text', async () => {
  await search('zap');
  await app.waitFor('return document.getElementById("gs-summary").textContent === "15 个文件 · 3000+ 处结果"');
  const drawn = () => app.run(`return [...document.querySelectorAll("#gs-results .gs-file, #gs-results .gs-row")]
    .map((r) => r.classList.contains("gs-file") ? "file " + r.dataset.f : r.dataset.f + ":" + r.dataset.m)`);
  const top = await drawn();
  assert.equal(top[0], 'file 0');
  assert.equal(top[1], '0:0');
  assert.ok(top.length < 300, `${top.length} rows drawn`);
  const [dir, pill, title] = await app.run(`const h = document.querySelector("#gs-results .gs-file");
    return [h.querySelector(".gs-dir").textContent, h.querySelector(".gs-pill").textContent, h.title]`);
  assert.deepEqual([dir, pill], ['many/', '200']);
  assert.ok(title.startsWith(app.path('notes/many/m')), title);

  // Folding the first file brings the second file's header right below it.
  await clickEl('return document.querySelector("#gs-results .gs-file")');
  await app.waitFor('const r = document.querySelectorAll("#gs-results .gs-file"); return r[1] && r[1].dataset.f === "1" && r[0].nextElementSibling === r[1]');
  await clickEl('return document.querySelector("#gs-results .gs-file")');
  await app.waitFor('return document.querySelector("#gs-results .gs-file").nextElementSibling.dataset.m === "0"');

  await app.run('const b = document.getElementById("gs-results"); b.scrollTop = b.scrollHeight');
  await app.waitFor('const r = [...document.querySelectorAll("#gs-results .gs-row")].pop(); return !!r && r.dataset.f === "14" && r.dataset.m === "199"');
  const lastPath = await app.run('return gsState.files[14].path');
  await clickEl('return [...document.querySelectorAll("#gs-results .gs-row")].pop()');
  await app.waitFor('return activeTab.filePath === arguments[0] && getSelection().toString() === "zap"', { args: [lastPath], timeout: 20000 });
  assert.match(await app.run('const r = getSelection().getRangeAt(0); return r.startContainer.data.slice(r.startOffset)'), /^zap 199\s*$/);
  assert.equal(await app.run('return document.querySelectorAll("#gs-results .gs-row.active").length'), 1);

  await search('hostileword');
  await app.waitFor('return document.getElementById("gs-summary").textContent === "1 个文件 · 1 处结果"');
  assert.equal(await app.run('return document.querySelector("#gs-results .gs-name").textContent'), HOSTILE + '.md');
  assert.equal(await app.run('return document.querySelectorAll("#gs-results img").length'), 0);
  assert.equal(await app.run('return window.__pwned'), null);
});

test('a click on a match after an emoji selects exactly it, in rich mode and at its own column in source mode', async () => {
  const emojiDoc = app.path('notes/emoji.md');
  await search('target');
  await app.waitFor('return document.querySelectorAll("#gs-results .gs-row").length === 4');
  await clickEl('return document.querySelectorAll("#gs-results .gs-row")[2]');
  await app.waitFor('return activeTab.filePath === arguments[0] && getSelection().toString() === "target"', { args: [emojiDoc] });
  assert.match(await app.run('return getSelection().anchorNode.parentElement.closest("[data-block]").textContent'), /^😀😀 前面有表情的 target/);

  await app.run('toggleSource()');
  await app.waitFor('return isSV()');
  await clickEl('return document.querySelector("#pane-search .gs-opts [data-opt=caseSensitive]")');
  await search('Target');
  await app.waitFor('return document.getElementById("gs-summary").textContent === "1 个文件 · 1 处结果"');
  assert.equal(await app.run('return document.querySelector("#gs-results mark").textContent'), 'Target');
  await clickEl('return document.querySelector("#gs-results .gs-row")');
  const want = await app.run('return editorEl().value.indexOf("target 😀 Target") + "target 😀 ".length');
  await app.waitFor('const a = editorEl(); return a.selectionStart === arguments[0] && a.selectionEnd === arguments[0] + 6', { args: [want] });
  assert.equal(await app.run('const a = editorEl(); return a.value.slice(a.selectionStart, a.selectionEnd)'), 'Target');
  await clickEl('return document.querySelector("#pane-search .gs-opts [data-opt=caseSensitive]")');
  await app.run('toggleSource()');
  await app.waitFor('return !isSV()');
});

// Closes tabs with the key until one new untitled tab is left, not keeping the recovered draft.
async function closeAllTabs() {
  while (!(await app.run('return tabs.length === 1 && !activeTab.filePath && !activeTab.recovered'))) {
    const id = await app.run('return activeTab.id');
    await app.run('editorEl().focus()');
    await app.keys([Keys.CTRL, 'w']);
    await app.waitFor('return !!document.querySelector(".modal-mask") || activeTab.id !== arguments[0]', { args: [id] });
    if (await modalShown(app)) await clickButton(app, '不保存');
    await app.waitFor('return activeTab.id !== arguments[0]', { args: [id] });
  }
}

test('the start page: one blank untitled tab shows it with the recent files; a second tab, typing, a click and the welcome document hide it', async () => {
  await closeAllTabs();
  await waitStartPage(true);
  await app.waitFor('return [...document.querySelectorAll("#start-page .sp-file b")].some((b) => b.textContent === arguments[0])', {
    args: [HOSTILE + '.md'],
  });
  assert.equal(await app.run('return document.querySelector("#start-page [onerror]")'), null);
  assert.equal(await app.run('return window.__pwned'), null);
  assert.deepEqual(await app.run('return [...document.querySelectorAll("#start-page .sp-action .sp-label")].map((l) => l.textContent)'),
    ['新建文档', '打开文件', '打开文件夹', '快速打开']);
  // At the window's 1200 px no tip is broken across two lines.
  assert.equal(await app.run('return innerWidth'), 1200);
  assert.deepEqual(await app.run('return [...document.querySelectorAll("#start-page .sp-tip")].map((t) => t.getClientRects().length)'), [1, 1, 1, 1]);

  await app.keys([Keys.CTRL, 'n']);
  await waitStartPage(false);
  await app.keys([Keys.CTRL, 'w']);
  await waitStartPage(true);

  await typeText(app, 'x');
  await waitStartPage(false);
  await app.keys([BACKSPACE]);
  await waitStartPage(true);

  const blank = await app.run('return activeTab.id');
  await clickEl('return document.querySelector("#start-page .sp-lead")');
  await waitStartPage(false);
  assert.deepEqual(await app.run('return [activeTab.id, document.getElementById("vditor").contains(document.activeElement)]'), [blank, true]);
  await typeText(app, 'y');
  await app.waitFor('return editorValue().includes("y")');
  assert.equal(await startPageShown(), false);
  await app.keys([BACKSPACE]);
  await waitStartPage(true);

  // The welcome document takes the blank tab's place; emptied, it still shows no start page.
  await app.keys([Keys.CTRL, Keys.SHIFT, 'p']);
  await app.waitFor('return document.activeElement.id === "pal-input"');
  await typeInto('#pal-input', '语法参考');
  await app.waitFor('return document.querySelector("#pal-list .pal-label").textContent === "Markdown 语法参考"');
  await app.keys([Keys.ENTER]);
  await app.waitFor('return tabs.length === 1 && !!activeTab.isHelp && editorValue().trim() !== ""');
  await waitStartPage(false);
  await app.run('editorEl().focus()');
  await app.keys([Keys.CTRL, 'a']);
  await app.keys([BACKSPACE]);
  await app.waitFor('return editorValue().trim() === ""');
  await app.run('return new Promise((r) => requestAnimationFrame(r))');
  assert.equal(await startPageShown(), false);
});
