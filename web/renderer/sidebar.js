'use strict';
// The sidebar: the open folder as a document list or a tree, its filter and sort, the pane tabs,
// the resizer, and the file actions of the entries' context menu.

const SIDEBAR_MIN_PX = 180;
const SIDEBAR_MAX_PX = 520;
const DRAG_START_PX = 6;
const FILE_NOTICE_MS = 3000;
const FILTER_DELAY_MS = 120;
const SORT_MODES = [
  ['mtime', '修改时间（最新在前）'],
  ['mtime-asc', '修改时间（最早在前）'],
  ['name', '文件名'],
  ['title', '标题'],
];
const PANES = ['files', 'outline', 'search'];

// The last answers of the two folder commands, and the folder they belong to.
let treeData = null;
let articles = [];
let loadedFolder = null;
let folderLoads = 0;
// A folder just opened shows its tree before its cards: no "empty" tip while they are on the way.
let cardsComing = false;

/* ---------- pure rules ---------- */

const byNumberAware = new Intl.Collator('zh-CN', { numeric: true }).compare;

// Time of day today, month/day this year, year/month/day before.
function cardDate(ms, now) {
  if (!ms) return '';
  const d = new Date(ms);
  const today = now || new Date();
  if (d.toDateString() === today.toDateString()) {
    return String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
  }
  const day = d.getMonth() + 1 + '/' + d.getDate();
  return d.getFullYear() === today.getFullYear() ? day : d.getFullYear() + '/' + day;
}

// The tree in the list's name order, folders first, sorted once per folder answer.
function sortTree(entries) {
  if (!Array.isArray(entries)) return entries;
  entries.sort((a, b) => (b.dir === true) - (a.dir === true) || byNumberAware(String(a.name || ''), String(b.name || '')));
  for (const e of entries) if (e.dir) sortTree(e.children);
  return entries;
}

function sortArticles(list, mode) {
  const out = list.slice();
  if (mode === 'mtime-asc') out.sort((a, b) => (a.mtime || 0) - (b.mtime || 0));
  else if (mode === 'name') out.sort((a, b) => byNumberAware(a.name || '', b.name || ''));
  else if (mode === 'title') out.sort((a, b) => byNumberAware(a.title || '', b.title || ''));
  else out.sort((a, b) => (b.mtime || 0) - (a.mtime || 0));
  return out;
}

function matchingArticles(list, q) {
  if (!q) return list;
  return list.filter((a) => ((a.title || '') + ' ' + (a.name || '') + ' ' + (a.excerpt || '')).toLowerCase().includes(q));
}

// The entries a filter keeps: files whose name holds it, folders with anything kept below.
function keptEntries(entries, q) {
  if (!q) return entries;
  const out = [];
  for (const e of entries || []) {
    if (e.dir) {
      const children = keptEntries(e.children, q);
      if (children.length) out.push({ ...e, children });
    } else if (String(e.name).toLowerCase().includes(q)) {
      out.push(e);
    }
  }
  return out;
}

function isUnder(path, dir) {
  if (!path || !dir || path.length <= dir.length) return false;
  const sep = path[dir.length];
  return (sep === '/' || sep === '\\') && samePath(path.slice(0, dir.length), dir);
}

// The path below the folder, with "/" between its parts.
function relativePath(path, folder) {
  const root = String(folder || '').replace(/[\\/]+$/, '');
  const p = String(path);
  return (isUnder(p, root) ? p.slice(root.length + 1) : p).replace(/\\/g, '/');
}

function treeLabel(name) {
  return String(name).replace(/\.(md|markdown)$/i, '');
}

function folderLabel(folder) {
  return basename(String(folder).replace(/[\\/]+$/, '')) || folder;
}

/* ---------- reading the folder ---------- */

// The answers kept belong to one folder: another folder's are dropped first.
function keepFolderAnswers(folder, tree, list) {
  if (loadedFolder !== folder) {
    treeData = null;
    articles = [];
    loadedFolder = folder;
    treeView.chosen = null;
  }
  if (tree.status === 'fulfilled') {
    treeData = tree.value;
    if (treeData) sortTree(treeData.tree);
  }
  if (list.status === 'fulfilled') articles = Array.isArray(list.value) ? list.value : [];
}

// Only the newest reload is drawn, and only while its folder is still the open one.
async function reloadFolder() {
  const folder = state.folder;
  const seq = ++folderLoads;
  if (!folder) {
    cardsComing = false;
    renderFiles();
    return;
  }
  const [tree, list] = await Promise.allSettled([window.api.readFolder(folder), window.api.listArticles(folder)]);
  if (seq !== folderLoads || state.folder !== folder) return;
  keepFolderAnswers(folder, tree, list);
  cardsComing = false;
  renderFiles();
}

/* ---------- drawing ---------- */

function filterText() {
  const input = $('#file-filter');
  return input ? input.value.trim().toLowerCase() : '';
}

function openFolderTip() {
  return '<div class="side-empty"><p>打开一个文件夹，在这里浏览和管理其中的 Markdown 文档</p>' +
    '<button class="side-empty-btn" data-act="open-folder">打开文件夹</button></div>';
}

function emptyTip(filtering) {
  return `<div class="side-empty"><p>${filtering ? '没有匹配的文件' : '该文件夹下没有 Markdown 文件'}</p></div>`;
}

function cardMarkup(a, folder, now, activePath) {
  const excerpt = a.excerpt ? `<div class="fc-excerpt">${esc(a.excerpt)}</div>` : '';
  const active = a.path === activePath ? ' active' : '';
  return `<div class="file-card${active}" data-path="${esc(a.path)}" title="${esc(a.path)}">` +
    `<div class="fc-title">${esc(a.title || a.name)}</div>${excerpt}` +
    `<div class="fc-meta"><span class="fc-date">${esc(cardDate(a.mtime, now))}</span>` +
    `<span class="fc-path">${esc(relativePath(a.path, folder))}</span></div></div>`;
}

// The entries drawn in a scrolled box sit in a window moved over a space as high as all of them.
// A redraw keeps every entry whose markup is unchanged and only adds, drops and moves the others:
// a refresh that changed nothing, or a scroll by a few rows, then restyles and repaints little.
const drawnMarkup = new WeakMap();

function drawWindow(box, kind, height, offset, markups) {
  let space = box.firstElementChild;
  if (!space || space.className !== kind + '-space' || box.childNodes.length !== 1) {
    box.innerHTML = `<div class="${kind}-space"><div class="${kind}-window"></div></div>`;
    space = box.firstElementChild;
  }
  const win = space.firstElementChild;
  const spaceHeight = height + 'px';
  if (space.style.height !== spaceHeight) space.style.height = spaceHeight;
  const shift = `translateY(${offset}px)`;
  if (win.style.transform !== shift) win.style.transform = shift;
  patchEntries(win, markups);
}

function patchEntries(win, markups) {
  const before = drawnMarkup.get(win) || [];
  if (before.length === markups.length && before.every((m, i) => m === markups[i])) return;
  const wanted = new Set(markups);
  const kept = new Map();
  Array.from(win.children).forEach((el, i) => {
    if (wanted.has(before[i]) && !kept.has(before[i])) kept.set(before[i], el);
    else el.remove();
  });
  const els = [];
  const missing = [];
  for (const m of markups) {
    const el = kept.get(m);
    if (el) kept.delete(m);
    else missing.push(els.length);
    els.push(el || null);
  }
  const made = document.createElement('template');
  made.innerHTML = missing.map((i) => markups[i]).join('');
  const fresh = Array.from(made.content.children);
  missing.forEach((at, j) => {
    els[at] = fresh[j];
  });
  let next = win.firstElementChild;
  for (const el of els) {
    if (el === next) next = next.nextElementSibling;
    else win.insertBefore(el, next);
  }
  drawnMarkup.set(win, markups);
}

// The list, like the tree, draws only the cards in view. A card has one of two heights (with
// or without its excerpt, which always takes two lines), measured in a probe once it can be seen.
const LIST_OVERSCAN_PX = 900;
const listView = { cards: [], tops: [], total: 0, filtering: false, heights: null };

function cardHeights(box) {
  if (listView.heights) return listView.heights;
  const now = new Date();
  const probe = document.createElement('div');
  probe.innerHTML = cardMarkup({ path: '', title: 'x', excerpt: 'x' }, '', now) + cardMarkup({ path: '', title: 'x' }, '', now);
  box.appendChild(probe);
  const height = (card) => card.getBoundingClientRect().height;
  const heights = { excerpt: height(probe.children[0]), plain: height(probe.children[1]) };
  probe.remove();
  if (heights.excerpt > 0) listView.heights = heights;
  return heights;
}

function setListCards(folder, q) {
  listView.cards = sortArticles(matchingArticles(articles, q), setting('listSort', 'mtime'));
  listView.filtering = !!q;
  drawListCards();
}

// The heights measured hold until a style changes them: the cards drawn tell, and are then
// measured and drawn again.
function drawListCards() {
  if (!placeListCards()) {
    listView.heights = null;
    placeListCards();
  }
}

function drawnHeightsHold(box, heights) {
  const win = box.querySelector('.list-window');
  for (const card of win ? win.children : []) {
    const want = card.querySelector('.fc-excerpt') ? heights.excerpt : heights.plain;
    if (Math.abs(card.getBoundingClientRect().height - want) > 0.5) return false;
  }
  return true;
}

// False when the cards drawn are not as high as measured.
function placeListCards() {
  const box = $('#file-list');
  if (!box || !state.folder) return true;
  const cards = listView.cards;
  if (!cards.length) {
    box.innerHTML = cardsComing ? '' : emptyTip(listView.filtering);
    return true;
  }
  // Hidden, the list has no size: it is drawn when it is shown, and nothing is measured.
  const heights = box.getClientRects().length ? cardHeights(box) : {};
  if (!heights.excerpt) {
    if (box.firstChild) box.textContent = '';
    return true;
  }
  const tops = [];
  let total = 0;
  for (const a of cards) {
    tops.push(total);
    total += a.excerpt ? heights.excerpt : heights.plain;
  }
  const from = box.scrollTop - LIST_OVERSCAN_PX;
  const to = box.scrollTop + box.clientHeight + LIST_OVERSCAN_PX;
  let first = 0;
  while (first < cards.length - 1 && tops[first + 1] <= from) first++;
  let last = first;
  while (last < cards.length && tops[last] < to) last++;
  const now = new Date();
  const path = state.filePath;
  const shown = cards.slice(first, last).map((a) => cardMarkup(a, state.folder, now, path));
  drawWindow(box, 'list', total, tops[first], shown);
  return drawnHeightsHold(box, heights);
}

// The tree draws only the rows in view: a large folder has tens of thousands of them.
const TREE_ROW_PX = 28;
const TREE_OVERSCAN_ROWS = 20;
// `chosen` is what the user left open in the unfiltered tree of the loaded folder, and every
// folder it knew.
const treeView = { entries: [], open: new Set(), rows: [], filtering: false, chosen: null };

// Top-level folders start open, deeper ones closed; a filter opens them all.
function startOpenFolders(entries, expandAll) {
  const open = new Set();
  const walk = (list, depth) => {
    for (const e of list) {
      if (!e.dir) continue;
      if (expandAll || depth === 0) open.add(e.path);
      if (expandAll) walk(e.children || [], depth + 1);
    }
  };
  walk(entries, 0);
  return open;
}

function folderPaths(entries, out = new Set()) {
  for (const e of entries) {
    if (!e.dir) continue;
    out.add(e.path);
    folderPaths(e.children || [], out);
  }
  return out;
}

// A redraw of the same folder (an outside change, another view or sort) keeps the folders the
// user opened or closed; a folder it did not know yet starts as at the first draw.
function keptOpenFolders(entries, chosen) {
  const start = startOpenFolders(entries, false);
  if (!chosen) return start;
  const open = new Set();
  for (const path of folderPaths(entries)) {
    if (chosen.known.has(path) ? chosen.open.has(path) : start.has(path)) open.add(path);
  }
  return open;
}

function visibleTreeRows(entries, open, depth = 0, out = []) {
  for (const e of entries) {
    out.push({ e, depth });
    if (e.dir && open.has(e.path)) visibleTreeRows(e.children || [], open, depth + 1, out);
  }
  return out;
}

// The folders that hold the file, outermost first; null when the file is not in the tree.
function foldersAround(entries, path) {
  for (const e of entries) {
    if (!e.dir) {
      if (e.path === path) return [];
      continue;
    }
    const inner = foldersAround(e.children || [], path);
    if (inner) return [e.path, ...inner];
  }
  return null;
}

function treeRowMarkup({ e, depth }, open, activePath) {
  const active = !e.dir && e.path === activePath ? ' active' : '';
  const attrs = `data-path="${esc(e.path)}" title="${esc(e.path)}" style="padding-left:${8 + 14 * depth}px"`;
  if (e.dir) {
    const opened = open.has(e.path) ? ' open' : '';
    return `<div class="tree-row is-dir${opened}" ${attrs}>${ICON('chev')}${ICON('folder')}<span class="tree-name">${esc(e.name)}</span></div>`;
  }
  return `<div class="tree-row is-file${active}" ${attrs}><span class="tree-spacer"></span>${ICON('file')}` +
    `<span class="tree-name">${esc(treeLabel(e.name))}</span></div>`;
}

function drawTreeRows() {
  const box = $('#file-tree');
  if (!box || !state.folder) return;
  const rows = treeView.rows;
  if (!rows.length) {
    box.innerHTML = emptyTip(treeView.filtering);
    return;
  }
  const first = Math.max(0, Math.floor(box.scrollTop / TREE_ROW_PX) - TREE_OVERSCAN_ROWS);
  const last = Math.min(rows.length, Math.ceil((box.scrollTop + box.clientHeight) / TREE_ROW_PX) + TREE_OVERSCAN_ROWS);
  const path = state.filePath;
  const shown = rows.slice(first, last).map((row) => treeRowMarkup(row, treeView.open, path));
  drawWindow(box, 'tree', rows.length * TREE_ROW_PX, first * TREE_ROW_PX, shown);
}

function setTreeRows() {
  treeView.rows = visibleTreeRows(treeView.entries, treeView.open);
  drawTreeRows();
}

function toggleTreeFolder(path) {
  if (treeView.open.has(path)) treeView.open.delete(path);
  else treeView.open.add(path);
  setTreeRows();
}

function renderFiles() {
  const folder = state.folder;
  const name = $('#folder-name');
  const list = $('#file-list');
  const tree = $('#file-tree');
  if (name) {
    // Written only when it changes: a text put anew relays the footer out.
    const label = folder ? folderLabel(folder) : '未打开文件夹';
    if (name.textContent !== label) name.textContent = label;
    if (name.title !== (folder || '')) name.title = folder || '';
  }
  if (!list || !tree) return;
  if (!folder) {
    list.innerHTML = openFolderTip();
    tree.innerHTML = openFolderTip();
    return;
  }
  const q = filterText();
  setListCards(folder, q);
  treeView.entries = keptEntries((treeData && treeData.tree) || [], q);
  treeView.filtering = !!q;
  // A filter opens everything while it is on; the user's choice comes back when it is cleared.
  if (q) {
    treeView.open = startOpenFolders(treeView.entries, true);
  } else {
    treeView.open = keptOpenFolders(treeView.entries, treeView.chosen);
    treeView.chosen = { open: treeView.open, known: folderPaths(treeView.entries) };
  }
  highlightTreeFile();
}

function highlightTreeFile() {
  const path = state.filePath;
  drawListCards();
  for (const dir of (path && foldersAround(treeView.entries, path)) || []) treeView.open.add(dir);
  setTreeRows();
}

/* ---------- views, panes and the sidebar itself ---------- */

function storeSetting(key, value) {
  if (state.settings) state.settings[key] = value;
  window.api.setSettings({ [key]: value }).catch(() => {});
}

function setFileView(view) {
  const tree = view === 'tree';
  storeSetting('fileView', tree ? 'tree' : 'list');
  document.body.classList.toggle('view-tree', tree);
  const button = $('#btn-view');
  if (button) {
    button.innerHTML = ICON(tree ? 'list' : 'tree');
    button.title = tree ? '切换到 文档列表' : '切换到 文件树';
  }
  renderFiles();
}

function switchTab(pane) {
  const name = PANES.includes(pane) ? pane : 'files';
  document.querySelectorAll('.side-tabs button').forEach((b) => b.classList.toggle('active', b.dataset.tab === name));
  document.querySelectorAll('.side-pane').forEach((p) => p.classList.toggle('active', p.id === 'pane-' + name));
  if (name === 'outline') refreshOutline();
  if (name === 'files') highlightTreeFile();
  storeSetting('sidebarTab', name);
}

const raiseResize = () => window.dispatchEvent(new Event('resize'));

function toggleSidebar(force) {
  const sidebar = $('#sidebar');
  const show = typeof force === 'boolean' ? force : document.body.classList.contains('no-sidebar');
  // The hidden sidebar slides out by its own width.
  if (sidebar) document.documentElement.style.setProperty('--sidebar-w', sidebar.offsetWidth + 'px');
  document.body.classList.toggle('no-sidebar', !show);
  // The editor re-centres once the slide has ended.
  setTimeout(raiseResize, 60);
  setTimeout(raiseResize, 260);
  const button = $('#sb-sidebar');
  if (button) button.classList.toggle('on', show);
  storeSetting('sidebar', show);
}

// set_folder answers the tree it read; the cards are listed beside it, and drawn when they come.
async function openFolder() {
  let listing = null;
  let reply;
  try {
    reply = await window.api.openFolderDialog((dir) => {
      listing = Promise.resolve(window.api.listArticles(dir)).then(
        (value) => ({ status: 'fulfilled', value }),
        (reason) => ({ status: 'rejected', reason })
      );
    });
  } catch (e) {
    toast(String(e), FILE_NOTICE_MS);
    return;
  }
  if (!reply) return;
  const folder = reply.root;
  const seq = ++folderLoads;
  state.folder = folder;
  treeView.chosen = null;
  keepFolderAnswers(folder, { status: 'fulfilled', value: reply }, { status: 'pending' });
  cardsComing = true;
  renderFiles();
  switchTab('files');
  if (document.body.classList.contains('no-sidebar')) toggleSidebar(true);
  const list = listing ? await listing : { status: 'rejected' };
  if (seq !== folderLoads || state.folder !== folder) return;
  cardsComing = false;
  keepFolderAnswers(folder, { status: 'pending' }, list);
  setListCards(folder, filterText());
}

function setListSort(mode) {
  storeSetting('listSort', mode);
  renderFiles();
}

function showMenu(items, x, y) {
  closeCtx();
  ctxMenu.className = 'ctx-panel';
  renderItems(ctxMenu, items, 0);
  ctxMenu.hidden = false;
  placeMenu(ctxMenu, x, y);
}

function openSortMenu(button) {
  const current = setting('listSort', 'mtime');
  const known = SORT_MODES.some(([mode]) => mode === current) ? current : 'mtime';
  const r = button.getBoundingClientRect();
  showMenu(
    [{ caption: '文档排序' }, ...SORT_MODES.map(([mode, label]) => ({ label, checked: mode === known, run: () => setListSort(mode) }))],
    r.left,
    r.bottom + 4
  );
}

/* ---------- file actions ---------- */

// file_op tells its failures inside the answer; a rejected call is told the same way.
async function fileOp(op, a, b, failPrefix) {
  let reply;
  try {
    reply = await window.api.fileOp(op, a, b);
  } catch (e) {
    reply = { error: String(e) };
  }
  if (!reply || reply.error) {
    toast((failPrefix || '') + (reply ? reply.error : ''), FILE_NOTICE_MS);
    return null;
  }
  return reply;
}

// Open tabs of a renamed or moved path, or of anything below it, take the new path.
function followPath(oldPath, newPath) {
  for (const tab of tabs) {
    if (!tab.filePath) continue;
    let moved = null;
    if (samePath(tab.filePath, oldPath)) moved = newPath;
    else if (isUnder(tab.filePath, oldPath)) moved = newPath + tab.filePath.slice(oldPath.length);
    if (moved === null) continue;
    tab.filePath = moved;
    tab.baseUrl = fileBaseUrl(moved);
    if (tab === activeTab) setLinkBase(tab.baseUrl);
  }
  updateTitle();
  renderTabs();
  sessionChanged();
}

async function newFileInFolder(dir) {
  const folder = typeof dir === 'string' ? dir : state.folder;
  if (!folder) {
    runCommand('new');
    return;
  }
  const name = await promptInput({ title: '新建文档', placeholder: '文件名（可不填扩展名）', ok: '创建' });
  if (name === null) return;
  const reply = await fileOp('create-file', folder, name.trim());
  if (!reply) return;
  await reloadFolder();
  const doc = await window.api.openPath(reply.path);
  if (doc) openDoc(doc);
}

async function newFolderIn(dir) {
  const folder = typeof dir === 'string' ? dir : state.folder;
  if (!folder) {
    toast('请先打开一个文件夹');
    return;
  }
  const name = await promptInput({ title: '新建文件夹', placeholder: '文件夹名称', value: '新建文件夹', ok: '创建' });
  if (name === null || !name.trim()) return;
  if (await fileOp('create-folder', folder, name.trim())) await reloadFolder();
}

async function renamePath(path) {
  const target = typeof path === 'string' && path ? path : state.filePath;
  if (!target) {
    toast('文档尚未保存');
    return;
  }
  const current = basename(target);
  const name = await promptInput({ title: '重命名', value: current, ok: '重命名', selectStem: true });
  if (name === null || !name.trim() || name.trim() === current) return;
  const reply = await fileOp('rename', target, name.trim());
  if (!reply) return;
  followPath(target, reply.path);
  await reloadFolder();
  toast(reply.notice || '已重命名');
}

async function duplicatePath(path) {
  const reply = await fileOp('duplicate', path);
  if (!reply) return;
  await reloadFolder();
  await cmdOpenPath(reply.path);
}

async function trashPath(path) {
  const choice = await window.api.modal({
    title: '确定删除 “' + basename(path) + '” 吗？',
    detail: '会被移到系统回收站，可以从回收站恢复。',
    buttons: ['移到回收站', '取消'],
    defaultId: 0,
    cancelId: 1,
    danger: 0,
  });
  if (choice !== 0) return;
  if (!(await fileOp('trash', path, null, '删除失败：'))) return;
  toast('已将 “' + basename(path) + '” 移到回收站');
  window.api.emitLocal('menu', 'file-removed', path);
}

// Clean tabs of the removed path close; tabs with unsaved work stay, marked deleted, so that no
// silent save brings the file back.
async function fileRemoved(path) {
  stashActive();
  const hit = tabs.filter((t) => samePath(t.filePath, path) || isUnder(t.filePath, path));
  for (const tab of hit) {
    if (tab.content === tab.saved && !tab.forceDirty) {
      await closeTab(tab, { skipConfirm: true });
    } else {
      tab.deleted = true;
      tab.forceDirty = true;
      setDirty(tab, true);
    }
  }
  updateTitle();
  renderTabs();
  await reloadFolder();
}

function copyPath(path) {
  navigator.clipboard.writeText(path).then(
    () => toast('已复制路径'),
    (e) => toast(String(e), FILE_NOTICE_MS)
  );
}

async function moveFile(file, dir) {
  const reply = await fileOp('move', file, dir);
  if (!reply) return;
  followPath(file, reply.path);
  toast('已移动到 “' + folderLabel(dir) + '”（图片引用如有相对路径需要检查）', FILE_NOTICE_MS);
  await reloadFolder();
}

/* ---------- context menu ---------- */

const lastPointer = { x: 0, y: 0 };

function folderMenu(path) {
  return [
    { label: '在此新建文档', run: () => runCommand('new-file-in', path) },
    { label: '在此新建文件夹', run: () => runCommand('new-folder-in', path) },
    '-',
    { label: '重命名', key: 'F2', run: () => runCommand('rename-path', path) },
    { label: '在文件夹中显示', run: () => window.api.invoke('open_folder_path', { path }).catch(() => {}) },
    { label: '复制路径', run: () => copyPath(path) },
    '-',
    { label: '移到回收站', run: () => trashPath(path) },
  ];
}

function fileMenu(path) {
  return [
    { label: '打开', run: () => runCommand('open-path', path) },
    { label: '在新标签页中打开', run: () => runCommand('open-path', path, true) },
    '-',
    { label: '重命名', key: 'F2', run: () => runCommand('rename-path', path) },
    { label: '创建副本', run: () => runCommand('duplicate-path', path) },
    { label: '在同目录新建文档', run: () => runCommand('new-file-in', dirname(path)) },
    { label: '历史版本…', run: () => runCommand('history', path) },
    '-',
    { label: '在文件夹中显示', run: () => window.api.showInFolder(path).catch(() => {}) },
    { label: '复制文件路径', run: () => copyPath(path) },
    '-',
    { label: '移到回收站', run: () => trashPath(path) },
  ];
}

// Shown where the entry was right-clicked.
function fileContext(path, isDir) {
  showMenu(isDir ? folderMenu(path) : fileMenu(path), lastPointer.x + 2, lastPointer.y + 2);
}

/* ---------- pointer work in the list and the tree ---------- */

let swallowClickUntil = 0;

function entryOf(target) {
  return target.closest ? target.closest('.file-card, .tree-row') : null;
}

function onEntryClick(e) {
  if (performance.now() < swallowClickUntil) return;
  if (e.target.closest('[data-act="open-folder"]')) {
    openFolder();
    return;
  }
  const entry = entryOf(e.target);
  if (!entry) return;
  if (entry.classList.contains('is-dir')) toggleTreeFolder(entry.dataset.path);
  else cmdOpenPath(entry.dataset.path);
}

function onEntryMenu(e) {
  const entry = entryOf(e.target);
  if (!entry) return;
  e.preventDefault();
  e.stopPropagation();
  lastPointer.x = e.clientX;
  lastPointer.y = e.clientY;
  fileContext(entry.dataset.path, entry.classList.contains('is-dir'));
}

// Dragging a file row onto a folder row, or onto the tree's empty space for the open folder.
const treeDrag = { file: null, x: 0, y: 0, moving: false, label: null, target: null, targetEl: null };

function dropTargetAt(x, y) {
  const el = document.elementFromPoint(x, y);
  const tree = $('#file-tree');
  if (!el || !tree || !tree.contains(el)) return null;
  const row = el.closest('.tree-row');
  if (row && !row.classList.contains('is-dir')) return null;
  const dir = row ? row.dataset.path : state.folder;
  if (!dir || samePath(dir, dirname(treeDrag.file))) return null;
  return { dir, el: row || tree };
}

function markDropTarget(found) {
  if (treeDrag.targetEl) treeDrag.targetEl.classList.remove('drop-target');
  treeDrag.target = found ? found.dir : null;
  treeDrag.targetEl = found ? found.el : null;
  if (treeDrag.targetEl) treeDrag.targetEl.classList.add('drop-target');
}

function onTreePress(e) {
  if (e.button !== 0) return;
  const row = e.target.closest('.tree-row.is-file');
  if (!row) return;
  e.preventDefault();
  Object.assign(treeDrag, { file: row.dataset.path, x: e.clientX, y: e.clientY, moving: false });
  document.addEventListener('mousemove', onTreeDragMove);
  document.addEventListener('mouseup', onTreeDragEnd);
}

function onTreeDragMove(e) {
  if (!treeDrag.moving) {
    if (Math.hypot(e.clientX - treeDrag.x, e.clientY - treeDrag.y) < DRAG_START_PX) return;
    treeDrag.moving = true;
    treeDrag.label = document.createElement('div');
    treeDrag.label.className = 'drag-label';
    treeDrag.label.textContent = basename(treeDrag.file);
    document.body.appendChild(treeDrag.label);
  }
  treeDrag.label.style.left = e.clientX + 12 + 'px';
  treeDrag.label.style.top = e.clientY + 8 + 'px';
  markDropTarget(dropTargetAt(e.clientX, e.clientY));
}

function onTreeDragEnd() {
  document.removeEventListener('mousemove', onTreeDragMove);
  document.removeEventListener('mouseup', onTreeDragEnd);
  const { file, moving, target } = treeDrag;
  if (treeDrag.label) treeDrag.label.remove();
  markDropTarget(null);
  Object.assign(treeDrag, { file: null, moving: false, label: null });
  if (!moving) return;
  swallowClickUntil = performance.now() + 50;
  if (target) moveFile(file, target);
}

/* ---------- the resizer ---------- */

function onResizerPress(e) {
  if (e.button !== 0) return;
  e.preventDefault();
  const sidebar = $('#sidebar');
  let width = sidebar.offsetWidth;
  document.body.classList.add('resizing');
  const move = (ev) => {
    width = Math.min(SIDEBAR_MAX_PX, Math.max(SIDEBAR_MIN_PX, ev.clientX));
    sidebar.style.width = width + 'px';
  };
  const up = () => {
    document.removeEventListener('mousemove', move);
    document.removeEventListener('mouseup', up);
    document.body.classList.remove('resizing');
    raiseResize();
    storeSetting('sidebarWidth', Math.round(width));
  };
  document.addEventListener('mousemove', move);
  document.addEventListener('mouseup', up);
}

/* ---------- wiring ---------- */

function wireSidebar() {
  Object.assign(commands, {
    'open-folder': () => openFolder(),
    'toggle-sidebar': () => toggleSidebar(),
    'sidebar-tab': (pane) => {
      toggleSidebar(true);
      switchTab(pane);
    },
    'new-file-in': (dir) => newFileInFolder(dir),
    'new-folder-in': (dir) => newFolderIn(dir),
    'rename-path': (path) => renamePath(path),
    'duplicate-path': (path) => duplicatePath(path),
    'file-removed': (path) => fileRemoved(path),
    'refresh-folder': () => reloadFolder(),
  });
  for (const id of ['#file-list', '#file-tree']) {
    const el = $(id);
    el.addEventListener('click', onEntryClick);
    el.addEventListener('contextmenu', onEntryMenu);
  }
  $('#file-tree').addEventListener('mousedown', onTreePress);
  $('#file-tree').addEventListener('scroll', () => requestAnimationFrame(drawTreeRows), { passive: true });
  $('#file-list').addEventListener('scroll', () => requestAnimationFrame(drawListCards), { passive: true });
  window.addEventListener('resize', () => requestAnimationFrame(() => {
    drawListCards();
    drawTreeRows();
  }));
  const filter = $('#file-filter');
  const redraw = debounce(renderFiles, FILTER_DELAY_MS);
  filter.addEventListener('input', redraw);
  filter.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    filter.value = '';
    renderFiles();
  });
  $('#btn-sort').addEventListener('click', (e) => openSortMenu(e.currentTarget));
  $('#btn-view').addEventListener('click', () => setFileView(document.body.classList.contains('view-tree') ? 'list' : 'tree'));
  $('#btn-open-folder').addEventListener('click', () => openFolder());
  $('#btn-new-file').addEventListener('click', () => newFileInFolder());
  $('#sb-sidebar').addEventListener('click', () => toggleSidebar());
  document.querySelectorAll('.side-tabs button').forEach((b) => b.addEventListener('click', () => switchTab(b.dataset.tab)));
  $('#resizer').addEventListener('mousedown', onResizerPress);
  window.addEventListener('focus', debounce(() => reloadFolder(), 300));
  renderFiles();
}

if (window.api && document.getElementById('sidebar')) wireSidebar();
