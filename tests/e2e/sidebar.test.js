'use strict';
// The sidebar as a user meets it in the real window: opening a folder, its document list and
// tree, filter and sort, outside changes, hostile names, the keys, the resizer, and what the tabs
// do when their files go to the recycle bin.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { launch, focusWindow, minimizeWindow, Keys } = require('./harness');
const { started, typeText, settled, modalShown, clickButton, waitToast, sleep } = require('./editor_support');

const F2 = '\uE032';
const HOSTILE = 'a"><img src=x onerror=alert(1)>';
const QUIET = { recent: ['x'], session: { tabs: [], active: 0 } };

let app;
before(async () => {
  app = await launch({
    settings: QUIET,
    files: {
      'notes/today.md': '# 今天的笔记\n正文内容\n',
      'notes/chapters/第2章.md': '# 第2章\n',
      'notes/chapters/第10章.md': '# 第10章\n',
      'notes/deep/inner/note-x.md': '# Note X\n',
      'notes/other/plain.md': 'plain words\n',
      [`notes/${HOSTILE}.md`]: 'hostile\n',
      'notes/old.md': '# 去年\n',
      'notes/gone/one.md': 'one\n',
      'notes/gone/two.md': 'two\n',
      'notes/gone/three.md': 'three\n',
      'notes/gone/dirty.md': 'dirty\n',
      'second/s.md': '# 第二个文件夹\n',
    },
  });
  // Newest first in this order; old.md is from last year.
  const now = Date.now();
  const order = ['today.md', 'chapters/第2章.md', 'chapters/第10章.md', 'deep/inner/note-x.md', 'other/plain.md', HOSTILE + '.md'];
  order.forEach((rel, i) => fs.utimesSync(app.path('notes/' + rel), new Date(now - i * 60000), new Date(now - i * 60000)));
  for (const rel of ['one', 'two', 'three', 'dirty']) {
    fs.utimesSync(app.path(`notes/gone/${rel}.md`), new Date(now - 3600000), new Date(now - 3600000));
  }
  const lastYear = new Date(new Date().getFullYear() - 1, 0, 2, 10, 0);
  fs.utimesSync(app.path('notes/old.md'), lastYear, lastYear);
  await started(app);
});
after(() => app && app.close());

const cards = () =>
  app.run(`return [...document.querySelectorAll('#file-list .file-card')].map((c) => ({
    title: c.querySelector('.fc-title').textContent,
    date: c.querySelector('.fc-date').textContent,
    path: c.querySelector('.fc-path').textContent,
    active: c.classList.contains('active') }))`);

const visibleRows = () =>
  app.run(`return [...document.querySelectorAll('#file-tree .tree-row')].filter((r) => r.offsetParent !== null)
    .map((r) => r.textContent)`);

const settingsFile = () => JSON.parse(fs.readFileSync(app.dataDir + '/settings.json', 'utf8'));

async function waitSetting(key, value) {
  for (let end = Date.now() + 10000; Date.now() < end; await sleep(50)) {
    if (JSON.stringify(settingsFile()[key]) === JSON.stringify(value)) return;
  }
  assert.equal(settingsFile()[key], value, key);
}

const clickCard = (title) =>
  app.clickFound(`return [...document.querySelectorAll('#file-list .file-card')]
    .find((c) => c.querySelector('.fc-title').textContent === arguments[0])`, [title]);

const clickRow = (label) =>
  app.clickFound(`return [...document.querySelectorAll('#file-tree .tree-row')].find((r) => r.textContent === arguments[0])`, [label]);

// Pointer moves in page pixels, through the driver as a user's mouse.
async function pointer(steps) {
  const actions = steps.map((s) =>
    s.down ? { type: 'pointerDown', button: 0 } : s.up ? { type: 'pointerUp', button: 0 } : { type: 'pointerMove', x: Math.round(s.x), y: Math.round(s.y), origin: 'viewport', duration: 0 }
  );
  await app.session.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
  await app.session.cmd('DELETE', '/actions');
}

function centerOf(selectorBody, args) {
  return app.run(`const el = (() => { ${selectorBody} })(); const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, args);
}

test('the footer button opens a folder as cards, newest first, with dates and paths; a click opens the document', async () => {
  assert.match(await app.run('return document.querySelector("#file-list .side-empty").textContent'), /^打开一个文件夹，/);
  assert.equal(await app.run('return document.getElementById("folder-name").textContent'), '未打开文件夹');

  // Every folder read the page asks for on the way: the dialog's set_folder, and the cards. A
  // reload that the window's focus brings meanwhile is not the open's: it is held back here.
  await app.run(`window.__sent = [];
    window.__reload = reloadFolder;
    window.reloadFolder = () => Promise.resolve();
    window.__real = {};
    for (const name of ['openFolderDialog', 'readFolder', 'listArticles']) {
      const real = window.__real[name] = window.api[name];
      window.api[name] = (...args) => { window.__sent.push(name); return real(...args); };
    }`);
  app.answerDialogs([app.path('notes')]);
  await app.clickFound('return document.getElementById("btn-open-folder")');
  await app.waitFor('return document.querySelectorAll("#file-list .file-card").length === 11');
  assert.equal(app.askedDialogs()[0].options.directory, true);
  const sent = await app.run(`Object.assign(window.api, window.__real);
    window.reloadFolder = window.__reload;
    return window.__sent`);
  assert.deepEqual(sent.sort(), ['listArticles', 'openFolderDialog']);
  assert.deepEqual(await app.run(`return [treeData.root, [...document.querySelectorAll('#file-tree .tree-row')].slice(0, 3)
    .map((r) => r.textContent)]`), [app.path('notes'), ['chapters', '第2章', '第10章']]);
  assert.deepEqual(await app.run('const n = document.getElementById("folder-name"); return [n.textContent, n.title]'), [
    'notes',
    app.path('notes'),
  ]);

  const shown = await cards();
  const clock = (d) => String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
  const todayCard = shown[0];
  assert.deepEqual(todayCard, { title: '今天的笔记', date: clock(fs.statSync(app.path('notes/today.md')).mtime), path: 'today.md', active: false });
  assert.deepEqual(shown.slice(1, 6).map((c) => c.path), ['chapters/第2章.md', 'chapters/第10章.md', 'deep/inner/note-x.md', 'other/plain.md', HOSTILE + '.md']);
  assert.deepEqual(shown[5], { title: HOSTILE, date: shown[5].date, path: HOSTILE + '.md', active: false });
  assert.deepEqual(shown[shown.length - 1], { title: '去年', date: `${new Date().getFullYear() - 1}/1/2`, path: 'old.md', active: false });

  await clickCard('第10章');
  await app.waitFor('return activeTab.filePath === arguments[0]', { args: [app.path('notes/chapters/第10章.md')] });
  assert.deepEqual((await cards()).filter((c) => c.active).map((c) => c.title), ['第10章']);
});

test('the tree: folders first in natural order, deeper folders closed, the active document marked; a folder row toggles', async () => {
  await app.clickFound('return document.getElementById("btn-view")');
  await app.waitFor('return document.body.classList.contains("view-tree")');
  assert.equal(await app.run('return document.getElementById("btn-view").title'), '切换到 文档列表');
  assert.deepEqual(await visibleRows(), [
    'chapters', '第2章', '第10章', 'deep', 'inner', 'gone', 'dirty', 'one', 'three', 'two', 'other', 'plain', HOSTILE, 'old', 'today',
  ]);
  assert.deepEqual(await app.run('return [...document.querySelectorAll("#file-tree .tree-row.active")].map((r) => r.textContent)'), ['第10章']);

  await clickRow('deep');
  await app.waitFor('return !document.querySelector("#file-tree .tree-row.is-dir.open[title$=\'/deep\']")');
  assert.ok(!(await visibleRows()).includes('inner'));
  await waitSetting('fileView', 'tree');
});

test('a file named like markup shows as its name, opens, and puts no element into the page', async () => {
  assert.equal(await app.run('return document.querySelectorAll("#sidebar img, #ctx-menu img").length'), 0);
  await clickRow(HOSTILE);
  await app.waitFor('return activeTab.filePath === arguments[0]', { args: [app.path(`notes/${HOSTILE}.md`)] });
  assert.equal(await app.run('return document.querySelector("#file-tree .tree-row.active").title'), app.path(`notes/${HOSTILE}.md`));
  assert.equal(await app.run('return document.querySelectorAll("img[src=x]").length'), 0);
});

test('a file made outside the editor appears without any action of the user; folders the user opened or closed stay so', async () => {
  const rowShown = (name) => app.waitFor('return [...document.querySelectorAll("#file-tree .tree-row")].some((r) => r.textContent === arguments[0])', { args: [name], timeout: 15000 });
  fs.writeFileSync(app.path('notes/other/outside.md'), '# 外面写的\n');
  await rowShown('outside');
  assert.ok(!(await visibleRows()).includes('inner'), 'the top folder closed above stays closed');

  await clickRow('deep');
  await rowShown('inner');
  await clickRow('inner');
  await rowShown('note-x');
  fs.writeFileSync(app.path('notes/deep/inner/more.md'), 'more\n');
  await rowShown('more');
  fs.rmSync(app.path('notes/deep/inner/more.md'));
  await app.waitFor('return ![...document.querySelectorAll("#file-tree .tree-row")].some((r) => r.textContent === "more")', { timeout: 15000 });
  assert.ok((await visibleRows()).includes('note-x'), 'the subfolder opened stays open');
});

test('the filter keeps the folders of matching files, opened, in the tree and the list; Esc empties it', async () => {
  const filter = await app.find('#file-filter');
  await app.click(filter);
  await app.type(filter, 'NOTE');
  await app.waitFor('return JSON.stringify(arguments[0]) === JSON.stringify([...document.querySelectorAll("#file-tree .tree-row")].filter((r) => r.offsetParent).map((r) => r.textContent))', {
    args: [['deep', 'inner', 'note-x']],
  });
  await app.clickFound('return document.getElementById("btn-view")');
  await app.waitFor('return !document.body.classList.contains("view-tree")');
  assert.deepEqual((await cards()).map((c) => c.title), ['Note X']);
  assert.equal(await app.run('return document.querySelectorAll("#sidebar img").length'), 0);

  await app.click(filter);
  await app.keys([Keys.ESC]);
  await app.waitFor('return document.getElementById("file-filter").value === "" && document.querySelectorAll("#file-list .file-card").length === 12');
  assert.ok((await cards()).some((c) => c.title === '外面写的'));
});

test('the sort menu: 标题 puts 第2章 before 第10章 and is kept', async () => {
  await app.clickFound('return document.getElementById("btn-sort")');
  const menu = await app.run(`const m = document.getElementById('ctx-menu');
    return { shown: !m.hidden, caption: m.querySelector('.ctx-caption').textContent,
      items: [...m.querySelectorAll('.ctx-item')].map((i) => [i.querySelector('.ctx-label').textContent, i.classList.contains('checked')]) }`);
  assert.deepEqual(menu, {
    shown: true,
    caption: '文档排序',
    items: [['修改时间（最新在前）', true], ['修改时间（最早在前）', false], ['文件名', false], ['标题', false]],
  });
  await app.clickFound('return [...document.querySelectorAll("#ctx-menu .ctx-item")].find((i) => i.textContent.includes("标题"))');
  await app.waitFor('return document.getElementById("ctx-menu").hidden');
  const titles = (await cards()).map((c) => c.title);
  assert.ok(titles.indexOf('第2章') < titles.indexOf('第10章'), titles.join(' '));
  assert.equal(titles[0], '第2章');
  await waitSetting('listSort', 'title');
});

test('when folder A is left for B before its answers come, only B is ever shown', async () => {
  const result = await app.runAsync(`const done = arguments[arguments.length - 1];
    const [a, b] = arguments;
    const real = window.api.listArticles;
    let releaseA;
    const heldA = new Promise((r) => { releaseA = r; });
    window.api.listArticles = async (dir) => { const v = await real(dir); if (dir === a) await heldA; return v; };
    (async () => {
      state.folder = a;
      const loadA = reloadFolder();
      state.folder = b;
      await reloadFolder();
      releaseA();
      await loadA;
      window.api.listArticles = real;
      done({ root: treeData.root, name: document.getElementById('folder-name').textContent,
        cards: [...document.querySelectorAll('#file-list .fc-title')].map((t) => t.textContent) });
    })();`, [app.path('notes'), app.path('second')]);
  assert.deepEqual(result, { root: app.path('second'), name: 'second', cards: ['第二个文件夹'] });
  await app.run('state.folder = arguments[0]; return reloadFolder()', [app.path('notes')]);
  await app.waitFor('return document.querySelectorAll("#file-list .file-card").length === 12');
});

test('keys: Ctrl+Shift+L hides and shows the sidebar, Ctrl+Shift+1 and 2 switch panes, F2 asks for the new name', async () => {
  await app.run('editorEl().focus()');
  await app.keys([Keys.CTRL, Keys.SHIFT, 'l']);
  await app.waitFor('return document.body.classList.contains("no-sidebar") && !document.getElementById("sb-sidebar").classList.contains("on")');
  await waitSetting('sidebar', false);
  await app.keys([Keys.CTRL, Keys.SHIFT, '1']);
  await app.waitFor('return !document.body.classList.contains("no-sidebar") && document.getElementById("pane-outline").classList.contains("active")');
  assert.equal(await app.run('return document.querySelector(".side-tabs button.active").dataset.tab'), 'outline');
  await waitSetting('sidebarTab', 'outline');
  await app.keys([Keys.CTRL, Keys.SHIFT, '2']);
  await app.waitFor('return document.getElementById("pane-files").classList.contains("active")');

  await app.run('editorEl().focus()');
  await app.keys([F2]);
  await app.waitFor('return !!document.querySelector(".modal-mask .prompt-input")');
  const prompt = await app.run(`const i = document.querySelector('.prompt-input');
    return [document.querySelector('.modal-mask .modal-title').textContent, i.value, i.value.slice(i.selectionStart, i.selectionEnd)]`);
  assert.deepEqual(prompt, ['重命名', HOSTILE + '.md', HOSTILE]);
  await app.keys([Keys.ESC]);
  await app.waitFor('return !document.querySelector(".modal-mask")');
  assert.equal(await modalShown(app), null);
});

test('the resizer keeps the sidebar between 180 and 520 px and stores the width', async () => {
  const start = await centerOf('return document.getElementById("resizer")');
  await pointer([{ x: start.x, y: start.y }, { down: true }, { x: 60, y: start.y }, { up: true }]);
  await app.waitFor('return document.getElementById("sidebar").offsetWidth === 180');
  await waitSetting('sidebarWidth', 180);
  const narrow = await centerOf('return document.getElementById("resizer")');
  await pointer([{ x: narrow.x, y: narrow.y }, { down: true }, { x: 900, y: narrow.y }, { up: true }]);
  await app.waitFor('return document.getElementById("sidebar").offsetWidth === 520');
  await waitSetting('sidebarWidth', 520);
});

test('in the tree a press that moves 5 px is a click and opens the file', async () => {
  await app.clickFound('return document.getElementById("btn-view")');
  await app.waitFor('return document.body.classList.contains("view-tree")');
  const at = await centerOf('return [...document.querySelectorAll("#file-tree .tree-row")].find((r) => r.textContent === "plain")');
  await pointer([{ x: at.x, y: at.y }, { down: true }, { x: at.x + 3, y: at.y + 4 }, { up: true }]);
  await app.waitFor('return activeTab.filePath === arguments[0]', { args: [app.path('notes/other/plain.md')] });
  assert.equal(await app.run('return document.querySelectorAll(".drag-label").length'), 0);
});

// The top dialog's buttons as they stand on the screen.
const buttonsLeftToRight = () => app.run(`const m = [...document.querySelectorAll('.modal-mask')].pop();
  return [...m.querySelectorAll('.modal-actions button')].map((b) => [b.textContent, b.getBoundingClientRect().left])
    .sort((a, b) => a[1] - b[1]).map((p) => p[0]);`);

test('F2 renames the active document on disk; its tab and the tree follow', async () => {
  const before = app.path('notes/other/plain.md');
  const after = app.path('notes/other/final.md');
  await app.waitFor('return activeTab.filePath === arguments[0]', { args: [before] });
  await app.run('editorEl().focus()');
  await app.keys([F2]);
  await app.waitFor('return !!document.querySelector(".modal-mask .prompt-input")');
  assert.deepEqual(await buttonsLeftToRight(), ['取消', '重命名']);
  // The stem is selected: typing replaces it and keeps the ending.
  await app.keys(['f', 'i', 'n', 'a', 'l']);
  await app.waitFor('return document.querySelector(".prompt-input").value === "final.md"');
  await app.keys([Keys.ENTER]);
  await waitToast(app, '已重命名');
  await app.waitFor('return activeTab.filePath === arguments[0] && activeTab.baseUrl === window.api.fileBase(arguments[0])', { args: [after] });
  assert.deepEqual([fs.existsSync(before), fs.readFileSync(after, 'utf8')], [false, 'plain words\n']);
  await app.waitFor('return [...document.querySelectorAll("#file-tree .tree-row.active")].map((r) => r.textContent).join() === "final"');
});

test('in the tree a drag of 6 px moves the file onto the folder under the pointer; its tab follows', async () => {
  const from = app.path('notes/other/final.md');
  const to = app.path('notes/chapters/final.md');
  const row = (label) => centerOf('return [...document.querySelectorAll("#file-tree .tree-row")].find((r) => r.textContent === arguments[0])', [label]);
  const file = await row('final');
  const folder = await row('chapters');
  await pointer([{ x: file.x, y: file.y }, { down: true }, { x: file.x + 6, y: file.y }, { x: folder.x, y: folder.y }, { up: true }]);
  await waitToast(app, '已移动到 “chapters”（图片引用如有相对路径需要检查）');
  await app.waitFor('return activeTab.filePath === arguments[0]', { args: [to] });
  assert.deepEqual([fs.existsSync(from), fs.existsSync(to)], [false, true]);
  assert.equal(await app.run('return document.querySelectorAll(".drag-label, .drop-target").length'), 0);
  await app.waitFor('return [...document.querySelectorAll("#file-tree .tree-row.active")].map((r) => r.textContent).join() === "final"');
});

test('移到回收站 asks, moves the file to the trash and says so', async () => {
  const file = app.path('notes/bin-me.md');
  fs.writeFileSync(file, 'to the trash\n');
  await app.run('trashPath(arguments[0])', [file]);
  await app.waitFor('const m = [...document.querySelectorAll(".modal-mask .modal-title")].pop(); return !!m && m.textContent === "确定删除 “bin-me.md” 吗？"');
  assert.deepEqual((await modalShown(app)).buttons, ['移到回收站', '取消']);
  // Cancel on the left and the action on the right, as in the rename box.
  assert.deepEqual(await buttonsLeftToRight(), ['取消', '移到回收站']);
  await clickButton(app, '移到回收站');
  await waitToast(app, '已将 “bin-me.md” 移到回收站');
  assert.equal(fs.existsSync(file), false);
});

test('a trashed folder closes its three clean tabs, keeps the dirty one marked deleted, and a focus loss with autosave writes nothing', async () => {
  const paths = ['one', 'two', 'three', 'dirty'].map((n) => app.path(`notes/gone/${n}.md`));
  for (const p of paths) {
    await app.run('cmdOpenPath(arguments[0])', [p]);
    await app.waitFor('return activeTab.filePath === arguments[0]', { args: [p] });
  }
  await typeText(app, ' unsaved');
  await settled(app);
  const before = await app.run('return tabs.length');

  // What the menu's trash step ends with: the folder is gone and the page is told.
  fs.rmSync(app.path('notes/gone'), { recursive: true });
  await app.run('window.api.emitLocal("menu", "file-removed", arguments[0])', [app.path('notes/gone')]);
  await app.waitFor('return tabs.length === arguments[0]', { args: [before - 3] });
  assert.deepEqual(await app.run('return tabs.filter((t) => t.filePath && t.filePath.includes("/gone/")).map((t) => [t.filePath, t.deleted, t.dirty, t === activeTab])'), [
    [paths[3], true, true, true],
  ]);
  await app.waitFor('return ![...document.querySelectorAll("#file-tree .tree-row")].some((r) => r.textContent === "gone")');

  await app.run(`state.settings.autoSave = true;
    window.__saves = 0;
    const save = window.api.save;
    window.api.save = (r) => { window.__saves++; return save(r); };`);
  await focusWindow(app);
  await minimizeWindow(app);
  await app.waitFor('return !document.hasFocus()');
  // A save started by the focus loss would have reached the native side before this answer.
  await app.invoke('platform_info');
  assert.equal(await app.run('return window.__saves'), 0);
  assert.equal(fs.existsSync(app.path('notes/gone')), false);
});


// The tree and the list redraw only the entries that changed. After every step the entries drawn
// must be those a draw from nothing gives, in order and in place; a refresh that changed nothing
// keeps every entry drawn as it was.
test('large folder: after refreshes, outside changes, toggles, scrolls and a new active file, the drawn entries are a fresh draw', async () => {
  const files = {};
  for (let f = 0; f < 3; f++) for (let i = 0; i < 40; i++) files[`big/卷${f}/第${i}章.md`] = `# 第 ${f}-${i} 章\n${i % 2 ? '' : '摘要的文字'}\n`;
  const big = await launch({ settings: { ...QUIET, fileView: 'tree' }, files });
  const dir = big.path('big');
  try {
    await started(big);
    await big.run('state.folder = arguments[0]; return reloadFolder()', [dir]);
    // What each view draws now, and again from an empty window.
    const compare = (view) => big.run(`const box = document.getElementById(arguments[0] === 'tree' ? 'file-tree' : 'file-list');
      const look = () => { const space = box.firstElementChild; const win = space && space.firstElementChild;
        return win ? { height: space.style.height, shift: win.style.transform, entries: [...win.children].map((e) => e.outerHTML) } : null; };
      const drawn = look();
      // Emptied in place, so the box keeps its height and its scroll.
      const win = box.firstElementChild && box.firstElementChild.firstElementChild;
      if (win) { win.textContent = ''; drawnMarkup.delete(win); }
      if (arguments[0] === 'tree') drawTreeRows(); else drawListCards();
      return { drawn, fresh: look() };`, [view]);
    const marked = (view) => big.run(`return [...document.querySelectorAll(arguments[0])].map((e) => { const had = !!e.__kept; e.__kept = true; return had; })`,
      [view === 'tree' ? '#file-tree .tree-row' : '#file-list .file-card']);
    const scrollTo = (view, fraction) => big.run(`const box = document.getElementById(arguments[0] === 'tree' ? 'file-tree' : 'file-list');
      box.scrollTop = (box.scrollHeight - box.clientHeight) * arguments[1]; drawTreeRows(); drawListCards();`, [view, fraction]);
    const steps = [
      ['a refresh that changed nothing', () => big.run('return reloadFolder()')],
      ['a file written outside', async (view) => {
        fs.writeFileSync(big.path(`big/卷0/第3章 ${view}.md`), '# 插进来的\n');
        await big.run('return reloadFolder()');
      }],
      ['a file removed outside', async (view) => {
        fs.rmSync(big.path(`big/卷0/第${view === 'tree' ? 5 : 6}章.md`));
        await big.run('return reloadFolder()');
      }],
      ['a folder closed', () => big.run('toggleTreeFolder(arguments[0])', [big.path('big/卷0')])],
      ['a scroll to the middle', (view) => scrollTo(view, 0.5)],
      ['another file made active', (view) => big.run('state.filePath = arguments[0]; highlightTreeFile()', [big.path('big/卷1/第30章.md')])],
      ['a scroll to the end', (view) => scrollTo(view, 1)],
      ['a scroll back to the top', (view) => scrollTo(view, 0)],
    ];
    // Entries are placed by known heights: at the end the last one closes the space exactly. Waited
    // for, as the folder watcher's own refresh of an outside change may still redraw meanwhile.
    const endClosed = (view) => big.waitFor(`const box = document.getElementById(arguments[0] === 'tree' ? 'file-tree' : 'file-list');
      const space = box.firstElementChild; const last = space.firstElementChild.lastElementChild;
      return Math.abs(space.getBoundingClientRect().bottom - last.getBoundingClientRect().bottom) < 1;`, { args: [view] });
    for (const view of ['tree', 'list']) {
      await big.run('setFileView(arguments[0])', [view]);
      await big.waitFor(`return document.querySelectorAll(arguments[0]).length > 0`, { args: [view === 'tree' ? '#file-tree .tree-row' : '#file-list .file-card'] });
      for (const [what, step] of steps) {
        await marked(view);
        await step(view);
        if (what === steps[0][0]) assert.ok((await marked(view)).every(Boolean), `${view}, ${what}: every entry is kept`);
        const { drawn, fresh } = await compare(view);
        assert.ok(fresh && fresh.entries.length > 0, `${view}, ${what}: entries are drawn`);
        assert.deepEqual(drawn, fresh, `${view}, ${what}`);
        if (what === 'a scroll to the end') await endClosed(view);
      }
      await big.run('toggleTreeFolder(arguments[0]); state.filePath = null; highlightTreeFile()', [big.path('big/卷0')]);
    }
  } finally {
    await big.close();
  }
});
