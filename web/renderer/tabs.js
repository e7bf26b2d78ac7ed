'use strict';
// Open tabs as the user sees and steers them: outside changes of their files (silent reload or
// the banner's choice), the tab bar with its drag and menu, and the encoding badge with its menu.

const ENC_NAME = { utf8: 'UTF-8', gb18030: 'GBK', utf16le: 'UTF-16 LE', utf16be: 'UTF-16 BE' };
const TAB_DRAG_MIN_PX = 6;
const TAB_TAIL_CHARS = 3;
const TAB_WHEEL_LINE_PX = 16;
const RELOADED_NOTICE = '文件已在外部更新，已自动重新载入';
const LOADED_OUTSIDE_NOTICE = '已载入外部版本（你之前的内容可在“历史版本”里找回）';
const DELETED_TEXT = '文件已在外部被删除或移动。保存（Ctrl+S）会重新创建它。';

// True from the first real move of a tab drag until the end of the turn of its release.
let tabDragMoved = false;

/* ---------- outside changes ---------- */

// Background work: a version that cannot be kept is not reported.
function keepVersion(path, text) {
  if (path && typeof text === 'string') return window.api.historySnapshot(path, text).catch(() => false);
  return Promise.resolve(false);
}

// Called before a save writes over a pending outside change: that text stays in the history.
function keepOutsideVersion(tab) {
  return tab.external ? keepVersion(tab.filePath, tab.external.content) : Promise.resolve(false);
}

function outsideRecord(rec) {
  return {
    path: rec.path,
    content: rec.content,
    encoding: typeof rec.encoding === 'string' ? rec.encoding : 'utf8',
    eol: rec.eol === 'crlf' ? 'crlf' : 'lf',
    bom: rec.bom === true,
  };
}

function reloadClean(tab, rec) {
  tab.content = rec.content;
  tab.saved = rec.content;
  tab.normalized = false;
  tab.encoding = rec.encoding;
  tab.eol = rec.eol;
  tab.bom = rec.bom;
  tab.external = null;
  if (tab !== activeTab) return;
  const top = editorEl() ? editorEl().scrollTop : 0;
  tab.scrollTop = top;
  loadTab(tab);
  if (editorEl()) editorEl().scrollTop = top;
  toast(RELOADED_NOTICE);
}

function holdOutside(tab, rec) {
  keepVersion(tab.filePath, vditorValueOf(tab));
  tab.external = rec;
  if (tab === activeTab) showExternalBanner(tab);
}

function onFileChanged(payload) {
  if (!payload || typeof payload.path !== 'string' || typeof payload.content !== 'string') return;
  const tab = findTab(payload.path);
  if (!tab) return;
  // Weighed against the tab's own text, never against the empty one it holds until it comes.
  if (tab.textIn) {
    whenTextIn(tab).then(() => onFileChanged(payload));
    return;
  }
  const rec = outsideRecord(payload);
  stashActive();
  refreshDirty(tab);
  // The file is there again: what is left to decide is only whose text wins.
  tab.deleted = false;
  if (tab.dirty) holdOutside(tab, rec);
  else reloadClean(tab, rec);
  renderTabs();
}

function onFileDeleted(path) {
  const tab = typeof path === 'string' ? findTab(path) : null;
  if (!tab) return;
  if (tab.textIn) {
    whenTextIn(tab).then(() => onFileDeleted(path));
    return;
  }
  tab.deleted = true;
  tab.forceDirty = true;
  setDirty(tab, true);
  if (tab === activeTab) {
    showExternalBanner(tab);
    updateTitle();
  }
  renderTabs();
}

/* ---------- the banner ---------- */

function loadOutsideVersion(tab) {
  const ext = tab.external;
  if (!ext) return;
  // What the user typed since the change arrived is kept too, not only the text of that moment.
  keepVersion(tab.filePath, vditorValueOf(tab));
  tab.saved = ext.content;
  tab.content = ext.content;
  tab.normalized = false;
  tab.external = null;
  setDirty(tab, tab.forceDirty);
  if (tab === activeTab) loadTab(tab);
  else renderTabs();
  toast(LOADED_OUTSIDE_NOTICE);
}

function keepMine(tab) {
  keepOutsideVersion(tab);
  tab.external = null;
  tab.forceDirty = true;
  setDirty(tab, true);
  updateTitle();
  renderTabs();
}

function acknowledgeDeleted(tab) {
  tab.deleted = false;
  renderTabs();
}

function bannerButton(label, run) {
  const b = document.createElement('button');
  b.textContent = label;
  b.addEventListener('click', () => {
    hideBanner();
    run();
  });
  return b;
}

function showExternalBanner(tab) {
  const el = document.getElementById('ext-banner');
  if (!el || !tab || (!tab.external && !tab.deleted)) return;
  const text = document.createElement('span');
  text.className = 'ext-text';
  const buttons = [];
  if (tab.external) {
    text.innerHTML = '“' + esc(tabName(tab)) + '” 已被其他程序修改，而你这里还有未保存的内容。';
    buttons.push(bannerButton('载入外部版本', () => loadOutsideVersion(tab)));
    buttons.push(bannerButton('保留我的修改', () => keepMine(tab)));
  } else {
    text.textContent = DELETED_TEXT;
    buttons.push(bannerButton('知道了', () => acknowledgeDeleted(tab)));
  }
  el.classList.toggle('deleted', !tab.external);
  el.replaceChildren(text, ...buttons);
  el.hidden = false;
}

function hideBanner() {
  const el = document.getElementById('ext-banner');
  if (!el) return;
  el.hidden = true;
  el.replaceChildren();
}

/* ---------- the tab bar ---------- */

// A name too long for its tab is cut before its last characters, where like names differ
// ("2024-03-…-01.md"), not at its end.
function tabLabelHTML(name) {
  const chars = Array.from(name);
  const ext = /\.[^.]{1,6}$/.exec(name);
  const cut = chars.length - (ext ? Array.from(ext[0]).length : 0) - TAB_TAIL_CHARS;
  if (cut <= TAB_TAIL_CHARS) return `<span class="tab-head">${esc(name)}</span>`;
  return `<span class="tab-head">${esc(chars.slice(0, cut).join(''))}</span>` +
    `<span class="tab-tail">${esc(chars.slice(cut).join(''))}</span>`;
}

// Tabs of the same name tell their files apart by the folder each is in.
function tabFolderHints() {
  const seen = new Map();
  for (const t of tabs) seen.set(tabName(t), (seen.get(tabName(t)) || 0) + 1);
  const hints = new Map();
  for (const t of tabs) {
    if (seen.get(tabName(t)) < 2 || !t.filePath) continue;
    const parts = t.filePath.split(/[\\/]/);
    if (parts.length > 1) hints.set(t, parts[parts.length - 2] || '/');
  }
  return hints;
}

function tabElement(tab, hint) {
  const el = document.createElement('div');
  let cls = 'tab';
  if (tab === activeTab) cls += ' active';
  if (tab.dirty) cls += ' dirty';
  if (tab.external || tab.deleted) cls += ' warn';
  el.className = cls;
  el.dataset.id = tab.id;
  el.title = tab.filePath || tabName(tab);
  const label = hint ? `<span class="tab-head">${esc(tabName(tab))}</span><span class="tab-tail tab-dir">${esc(hint)}</span>`
    : tabLabelHTML(tabName(tab));
  el.innerHTML = `<span class="tab-name">${label}</span>` +
    `<span class="tab-close" title="关闭 (Ctrl+W)">${ICON('close')}</span>`;
  return el;
}

// The "+" stays at the bar's right edge over the tabs: a tab is shown left of it.
function scrollTabIntoView(bar, el, add) {
  const left = el.offsetLeft;
  if (left < bar.scrollLeft) {
    bar.scrollLeft = left;
    return;
  }
  const over = el.getBoundingClientRect().right - add.getBoundingClientRect().left;
  if (over > 0) bar.scrollLeft += Math.ceil(over);
}

// A plain wheel turns the bar sideways.
function onTabBarWheel(e) {
  const bar = e.currentTarget;
  if (!e.deltaY || Math.abs(e.deltaX) > Math.abs(e.deltaY) || bar.scrollWidth <= bar.clientWidth) return;
  e.preventDefault();
  bar.scrollLeft += e.deltaMode === WheelEvent.DOM_DELTA_LINE ? e.deltaY * TAB_WHEEL_LINE_PX : e.deltaY;
}

function renderTabs() {
  const bar = document.getElementById('tabbar');
  if (!bar) return;
  document.body.classList.toggle('has-tabs', tabs.length > 1);
  const hints = tabFolderHints();
  const items = tabs.map((t) => tabElement(t, hints.get(t)));
  const add = document.createElement('button');
  add.className = 'tab-new';
  add.title = '新建 (Ctrl+N)';
  add.innerHTML = ICON('plus');
  bar.replaceChildren(...items, add);
  scrollActiveTabSoon();
}

// Measured in the frame, once everything a load or a switch changes is in: measuring at once laid
// out the whole page, and the editor's new text again in the frame.
let tabScrollFrame = 0;
function scrollActiveTabSoon() {
  if (tabScrollFrame) return;
  tabScrollFrame = requestAnimationFrame(() => {
    tabScrollFrame = 0;
    const bar = document.getElementById('tabbar');
    const active = bar && bar.querySelector('.tab.active');
    if (active) scrollTabIntoView(bar, active, bar.querySelector('.tab-new'));
  });
}

function tabOfElement(el) {
  const node = el && el.closest ? el.closest('#tabbar .tab') : null;
  return node ? tabs.find((t) => t.id === node.dataset.id) || null : null;
}

function startTabDrag(e, tab, el) {
  const startX = e.clientX;
  let dragging = false;
  let target = null;
  const mark = (next) => {
    if (next === target) return;
    if (target) target.classList.remove('drop-target');
    target = next;
    if (target) target.classList.add('drop-target');
  };
  const onMove = (ev) => {
    if (!dragging && Math.abs(ev.clientX - startX) < TAB_DRAG_MIN_PX) return;
    if (!dragging) {
      dragging = true;
      tabDragMoved = true;
      el.classList.add('dragging');
    }
    const under = document.elementFromPoint(ev.clientX, ev.clientY);
    const over = under && under.closest('#tabbar .tab');
    mark(over && over !== el ? over : null);
  };
  const onUp = () => {
    window.removeEventListener('mousemove', onMove, true);
    window.removeEventListener('mouseup', onUp, true);
    el.classList.remove('dragging');
    const drop = target;
    mark(null);
    if (!dragging) return;
    // The click that this release produces comes in the same turn and must not activate.
    setTimeout(() => { tabDragMoved = false; }, 0);
    const to = drop ? tabs.findIndex((t) => t.id === drop.dataset.id) : -1;
    const from = tabs.indexOf(tab);
    if (to < 0 || from < 0) return;
    tabs.splice(from, 1);
    tabs.splice(to, 0, tab);
    renderTabs();
    sessionChanged();
  };
  window.addEventListener('mousemove', onMove, true);
  window.addEventListener('mouseup', onUp, true);
}

function onTabMouseDown(e) {
  const tab = tabOfElement(e.target);
  if (!tab) return;
  // The editor keeps the focus and the page no selection; the middle button starts no scrolling.
  e.preventDefault();
  if (e.button === 1) closeTab(tab);
  else if (e.button === 0 && !e.target.closest('.tab-close')) startTabDrag(e, tab, e.target.closest('.tab'));
}

function onTabClick(e) {
  if (e.target.closest('.tab-new')) {
    newTab();
    return;
  }
  const tab = tabOfElement(e.target);
  if (!tab || tabDragMoved) return;
  if (e.target.closest('.tab-close')) closeTab(tab);
  else activateTab(tab);
}

function wireTabBar() {
  const bar = document.getElementById('tabbar');
  if (!bar) return;
  bar.addEventListener('mousedown', onTabMouseDown);
  bar.addEventListener('click', onTabClick);
  // The release of a middle click would paste the selection into the document under X.
  bar.addEventListener('mouseup', (e) => {
    if (e.button === 1) e.preventDefault();
  });
  bar.addEventListener('contextmenu', (e) => {
    const tab = tabOfElement(e.target);
    if (!tab) return;
    e.preventDefault();
    tabContextMenu(tab, e.clientX, e.clientY);
  });
  bar.addEventListener('wheel', onTabBarWheel, { passive: false });
  bar.addEventListener('dblclick', (e) => {
    if (e.target === bar) newTab();
  });
}

/* ---------- menus ---------- */

function showPanelMenu(items, x, y, aboveY, wide) {
  closeCtx();
  ctxMenu.className = 'ctx-panel' + (wide ? ' wide-menu' : '');
  renderItems(ctxMenu, items, 0);
  ctxMenu.hidden = false;
  placeMenu(ctxMenu, x, aboveY === undefined ? y : aboveY - ctxMenu.offsetHeight);
}

function isSavedTab(tab) {
  return tab !== activeTab && !tab.forceDirty && tab.content === tab.saved;
}

function closeSavedTabs() {
  stashActive();
  return closeTabs(tabs.filter(isSavedTab));
}

function copyTabPath(path) {
  window.api.writeClipboard(path).then(() => toast('已复制路径'), (e) => toast(String(e)));
}

function tabContextMenu(tab, x, y) {
  const at = tabs.indexOf(tab);
  const file = tab.filePath;
  showPanelMenu([
    { label: '关闭', key: MOD + '+W', run: () => closeTab(tab) },
    { label: '关闭其他标签页', disabled: tabs.length < 2, run: () => closeTabs(tabs.filter((t) => t !== tab)) },
    { label: '关闭右侧标签页', disabled: at === tabs.length - 1, run: () => closeTabs(tabs.slice(at + 1)) },
    { label: '关闭已保存的标签页', run: () => closeSavedTabs() },
    '-',
    file && { label: '复制文件路径', run: () => copyTabPath(file) },
    file && { label: '在文件夹中显示', run: () => window.api.showInFolder(file).catch(() => {}) },
    file && { label: '历史版本…', run: () => { activateTab(tab); runCommand('history'); } },
    '-',
    { label: '重新打开关闭的标签页', key: MOD + '+Shift+T', disabled: !closedTabs.length, run: () => reopenClosedTab() },
  ], x + 2, y + 2);
}

/* ---------- the encoding badge ---------- */

function updateEncodingBadge() {
  const el = document.getElementById('sb-enc');
  if (!el || !activeTab) return;
  const t = activeTab;
  el.textContent = (ENC_NAME[t.encoding] || String(t.encoding)) + (t.bom ? ' BOM' : '') + ' · ' + (t.eol === 'crlf' ? 'CRLF' : 'LF');
  el.classList.toggle('warn', t.encoding !== 'utf8');
  el.title = '文件编码 · 换行符（点击修改）';
}

// Only the next save converts: the editor's text stays as it is.
function chooseEncoding(tab, values) {
  Object.assign(tab, values);
  tab.forceDirty = true;
  setDirty(tab, true);
  updateTitle();
  renderTabs();
  toast('保存（Ctrl+S）后生效');
}

function encodingMenu(x, y) {
  const t = activeTab;
  if (!t) return;
  const set = (values) => () => chooseEncoding(t, values);
  showPanelMenu([
    { caption: '保存时使用的编码' },
    { label: 'UTF-8（推荐）', checked: t.encoding === 'utf8' && !t.bom, run: set({ encoding: 'utf8', bom: false }) },
    { label: 'UTF-8 带 BOM', checked: t.encoding === 'utf8' && t.bom, run: set({ encoding: 'utf8', bom: true }) },
    { label: 'GBK / GB18030（旧版 Windows 记事本）', checked: t.encoding === 'gb18030', run: set({ encoding: 'gb18030', bom: false }) },
    '-',
    { caption: '换行符' },
    { label: 'LF（macOS / Linux / Git 推荐）', checked: t.eol === 'lf', run: set({ eol: 'lf' }) },
    { label: 'CRLF（Windows）', checked: t.eol === 'crlf', run: set({ eol: 'crlf' }) },
  ], x, y, y - 8, true);
}

if (window.api) {
  wireTabBar();
  window.api.on('file-changed', onFileChanged);
  window.api.on('file-deleted', onFileDeleted);
}
