'use strict';
// The title bar: the menu model (which the key map also derives from), the menu bar, the window
// buttons and drag regions, the clipboard edit operations, dropped files, the update check and
// the About box.

// Filled in at build time from the same setting as boot.js's and the update feed's address.
const SHELL_MAKER_SITE = '@PENLUME_MAKER_SITE@';
const TB_RECENT_SHOWN = 15;
const TB_DOC_NAME = /\.(md|markdown|mdown|mkd|txt)$/i;
const TB_IMAGE_TYPES = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp',
  bmp: 'image/bmp', svg: 'image/svg+xml', avif: 'image/avif',
};
const TB_NO_TEXT_NOTICE = '剪贴板里没有文字（图片请直接按 Ctrl+V 粘贴）';
const TB_PASTE_INPUT_DELAY_MS = 50;
const TB_UPDATE_NOTICE_MS = 10000;

const tbShell = window.__PENLUME__;
let tbOpenMenu = -1;
// The first row popup drew: while the shared panel still holds it, the panel is the menu bar's.
let tbMenuRow = null;

/* ---------- the menu model ---------- */

function tbChecked(key, value) {
  return setting(key, undefined) === value;
}

function tbRecentItems() {
  const stored = setting('recent', []);
  const list = Array.isArray(stored) ? stored.slice(0, TB_RECENT_SHOWN) : [];
  if (!list.length) return [{ label: '（无）', disabled: true }];
  return [...list.map((p) => ({ label: esc(p), run: runs('open-path', p) })), '-', { label: '清除记录', run: tbClearRecent }];
}

function tbClearRecent() {
  window.api.setSettings({ recent: [] }).then(
    () => { state.settings.recent = []; },
    () => {}
  );
}

const tbEdit = (op) => () => editOp(op);

function tbFileMenu() {
  return [
    { label: '新建', key: 'Ctrl+N', run: runs('new') },
    { label: '打开...', key: 'Ctrl+O', run: runs('open') },
    { label: '打开文件夹...', key: 'Ctrl+Shift+O', run: runs('open-folder') },
    { label: '快速打开...', key: 'Ctrl+P', run: runs('quick-open') },
    { label: '打开最近文件', sub: tbRecentItems() },
    '-',
    { label: '保存', key: 'Ctrl+S', run: runs('save') },
    { label: '另存为...', key: 'Ctrl+Shift+S', run: runs('save-as') },
    { label: '全部保存', key: 'Ctrl+Alt+S', run: runs('save-all') },
    { label: '自动保存', checked: tbChecked('autoSave', true), run: () => runCommand('auto-save', !tbChecked('autoSave', true)) },
    { label: '历史版本...', run: runs('history') },
    { label: '同步', sub: [{ label: '立即同步', run: runs('sync-now') }, { label: '同步设置...', run: runs('sync-settings') }] },
    '-',
    { label: '关闭标签页', key: 'Ctrl+W', run: runs('close-tab') },
    { label: '重新打开关闭的标签页', key: 'Ctrl+Shift+T', run: runs('reopen-tab') },
    '-',
    {
      label: '导出',
      sub: [
        { label: 'PDF...', run: runs('export', 'pdf') },
        { label: 'Word (.docx)...', run: runs('export', 'docx') },
        { label: 'HTML（单文件，图片内嵌）...', run: runs('export', 'html') },
        { label: '长图 (PNG)...', run: runs('export', 'png') },
      ],
    },
    {
      label: '发布',
      sub: [
        { label: '复制到微信公众号', key: 'Ctrl+Alt+W', run: runs('copy-wechat') },
        { label: '复制到知乎', run: runs('copy-zhihu') },
        { label: '复制为 HTML', run: runs('copy-html-doc') },
        '-',
        { label: '上传文档中的本地图片到图床', run: runs('upload-all-images') },
      ],
    },
    '-',
    { label: '在文件夹中显示', run: runs('reveal') },
    { label: '偏好设置...', key: 'Ctrl+,', run: runs('preferences') },
    '-',
    { label: '退出', run: () => window.api.emitLocal('request-close') },
  ];
}

function tbEditMenu() {
  return [
    { label: '撤销', key: 'Ctrl+Z', edit: true, run: runs('fmt', 'undo') },
    { label: '重做', key: 'Ctrl+Y', edit: true, run: runs('fmt', 'redo') },
    '-',
    { label: '剪切', key: 'Ctrl+X', native: true, run: tbEdit('cut') },
    { label: '复制', key: 'Ctrl+C', native: true, run: tbEdit('copy') },
    { label: '粘贴', key: 'Ctrl+V', native: true, run: tbEdit('paste') },
    { label: '粘贴为纯文本', key: 'Ctrl+Shift+V', edit: true, run: tbEdit('pastePlain') },
    { label: '全选', key: 'Ctrl+A', native: true, run: tbEdit('selectAll') },
    '-',
    { label: '复制为 Markdown', key: 'Ctrl+Shift+C', run: runs('copy-md') },
    '-',
    { label: '查找', key: 'Ctrl+F', run: runs('find') },
    { label: '替换', key: 'Ctrl+H', run: runs('replace') },
    { label: '在文件夹中搜索', key: 'Ctrl+Shift+F', run: runs('global-search') },
    '-',
    { label: 'AI 写作助手', key: 'Ctrl+Shift+A', run: runs('ai') },
    { label: '命令面板', key: 'Ctrl+Shift+P', run: runs('command-palette') },
    '-',
    { label: '整理排版（中英文加空格）', run: runs('pangu-doc') },
    { label: '清理未使用的图片...', run: runs('clean-images') },
  ];
}

const TB_CALLOUTS = [['注意', 'NOTE'], ['提示', 'TIP'], ['重要', 'IMPORTANT'], ['警告', 'WARNING'], ['危险', 'CAUTION']];

function tbParagraphMenu() {
  return [
    ...[1, 2, 3, 4, 5, 6].map((n) => ({ label: n + ' 级标题', key: 'Ctrl+' + n, edit: true, run: runs('heading', n) })),
    { label: '段落', key: 'Ctrl+0', edit: true, run: runs('heading', 0) },
    '-',
    { label: '表格', key: 'Ctrl+T', edit: true, run: runs('fmt', 'table') },
    { label: '代码块', key: 'Ctrl+Shift+K', edit: true, run: runs('fmt', 'code') },
    { label: '公式块', key: 'Ctrl+Shift+M', edit: true, run: runs('insert', '\n$$\n\n$$\n') },
    { label: '引用', key: 'Ctrl+Shift+Q', edit: true, run: runs('fmt', 'quote') },
    { label: '提示块', sub: TB_CALLOUTS.map(([name, type]) => ({ label: name + ' ' + type, run: runs('callout', type) })) },
    '-',
    { label: '有序列表', key: 'Ctrl+Shift+[', edit: true, run: runs('fmt', 'ordered-list') },
    { label: '无序列表', key: 'Ctrl+Shift+]', edit: true, run: runs('fmt', 'list') },
    { label: '任务列表', key: 'Ctrl+Shift+X', edit: true, run: runs('fmt', 'check') },
    '-',
    { label: '水平分割线', run: runs('fmt', 'line') },
    { label: '目录 [toc]', run: runs('insert', '\n[toc]\n') },
    { label: 'YAML 文档属性', run: runs('front-matter') },
  ];
}

function tbFormatMenu() {
  return [
    { label: '加粗', key: 'Ctrl+B', edit: true, run: runs('fmt', 'bold') },
    { label: '斜体', key: 'Ctrl+I', edit: true, run: runs('fmt', 'italic') },
    { label: '删除线', key: 'Alt+Shift+5', edit: true, run: runs('fmt', 'strike') },
    { label: '行内代码', key: 'Ctrl+Shift+`', edit: true, run: runs('fmt', 'inline-code') },
    { label: '超链接', key: 'Ctrl+K', edit: true, run: runs('fmt', 'link') },
    { label: '文字颜色（重复上次）', key: 'Ctrl+Shift+H', native: true, run: runs('color-last') },
    { label: '插入图片...', key: 'Ctrl+Shift+I', edit: true, run: runs('insert-image') },
  ];
}

const TB_EDITOR_WIDTHS = [['窄（720）', 720], ['标准（860）', 860], ['宽（1000）', 1000], ['更宽（1200）', 1200], ['铺满窗口', 0]];

function tbViewMenu() {
  return [
    { label: '源代码模式', key: 'Ctrl+/', run: runs('toggle-source') },
    '-',
    { label: '显示/隐藏侧边栏', key: 'Ctrl+Shift+L', run: runs('toggle-sidebar') },
    { label: '大纲', key: 'Ctrl+Shift+1', run: runs('sidebar-tab', 'outline') },
    { label: '文件', key: 'Ctrl+Shift+2', run: runs('sidebar-tab', 'files') },
    { label: '搜索', key: 'Ctrl+Shift+3', run: runs('sidebar-tab', 'search') },
    '-',
    { label: '下一个标签页', key: 'Ctrl+Tab', run: runs('next-tab', 1) },
    { label: '上一个标签页', key: 'Ctrl+Shift+Tab', run: runs('next-tab', -1) },
    '-',
    { label: '专注模式', key: 'F8', checked: tbChecked('focusMode', true), run: runs('focus-mode') },
    { label: '打字机模式', key: 'F9', checked: tbChecked('typewriterMode', true), run: runs('typewriter') },
    { label: '沉浸写作', key: 'F11', run: runs('immersive') },
    '-',
    {
      label: '正文宽度',
      sub: TB_EDITOR_WIDTHS.map(([label, w]) => ({ label, checked: tbChecked('editorWidth', w), run: runs('editor-width', w) })),
    },
    { label: '放大字号', key: 'Ctrl+=', edit: true, run: runs('font', 1) },
    { label: '缩小字号', key: 'Ctrl+-', edit: true, run: runs('font', -1) },
    { label: '重置字号', run: runs('font', 0) },
  ];
}

const TB_THEMES = [
  ['GitHub（默认）', 'github'], ['暖阳（奶油纸张）', 'penlume'], ['Newsprint 报纸', 'newsprint'],
  ['Pixyll 简约', 'pixyll'], ['Night 夜间', 'night'], ['Dracula 暗紫', 'dracula'],
];

function tbThemeMenu() {
  const entry = ([label, id]) => ({ label, checked: tbChecked('theme', id), run: runs('theme', id) });
  return [
    ...TB_THEMES.map(entry),
    '-',
    entry(['跟随系统（亮 / 暗自动切换）', 'auto']),
    '-',
    { label: '自定义 CSS...', run: runs('preferences', 'appearance') },
  ];
}

function tbHelpMenu() {
  return [
    { label: 'Markdown 语法参考', run: runs('help') },
    { label: '快捷键一览', run: runs('shortcuts') },
    '-',
    { label: '检查更新...', run: () => checkUpdateNow() },
    { label: '官方网站', run: () => window.api.openExternal(SHELL_MAKER_SITE).catch(() => {}) },
    { label: '打开数据目录（设置 / 历史版本）', run: () => window.api.openUserDir().catch(() => {}) },
    '-',
    { label: '关于 Penlume', run: () => showAbout() },
  ];
}

// Built afresh at every opening and key-map rebuild, so marks and the recent list are current.
function template() {
  return [
    { label: '文件', items: tbFileMenu() },
    { label: '编辑', items: tbEditMenu() },
    { label: '段落', items: tbParagraphMenu() },
    { label: '格式', items: tbFormatMenu() },
    { label: '视图', items: tbViewMenu() },
    { label: '主题', items: tbThemeMenu() },
    { label: '帮助', items: tbHelpMenu() },
  ];
}

function tbLabels() {
  return template().map((m) => m.label);
}

/* ---------- the menu bar ---------- */

function tbWithModifier(items) {
  return items.map((item) => {
    if (!item || item === '-') return item;
    const out = { ...item };
    if (out.key) out.key = out.key.replace('Ctrl', MOD);
    if (Array.isArray(out.sub)) out.sub = tbWithModifier(out.sub);
    return out;
  });
}

function tbMenuButtons() {
  return Array.from(document.querySelectorAll('#tb-menus button'));
}

function popup(i, x, y) {
  closeCtx();
  const menu = template()[i];
  if (!menu) return;
  renderItems(ctxMenu, tbWithModifier(menu.items), 0);
  ctxMenu.classList.add('menubar-menu');
  ctxMenu.hidden = false;
  placeMenu(ctxMenu, x, y);
  tbOpenMenu = i;
  tbMenuRow = ctxMenu.firstElementChild;
  tbMenuButtons().forEach((b, n) => b.classList.toggle('open', n === i));
}

function tbEndMenubar() {
  tbOpenMenu = -1;
  tbMenuRow = null;
  ctxMenu.classList.remove('menubar-menu');
  tbMenuButtons().forEach((b) => b.classList.remove('open'));
}

function tbPopupBelow(i, button) {
  const r = button.getBoundingClientRect();
  popup(i, r.left, r.bottom + 2);
}

// The native side changes the recent list on every open and save without telling the page.
function tbRereadRecent() {
  window.api.getSettings().then(
    (s) => {
      if (s && Array.isArray(s.recent) && state.settings) state.settings.recent = s.recent;
    },
    () => {}
  );
}

function buildTitlebarMenus() {
  const bar = document.getElementById('tb-menus');
  if (!bar) return;
  bar.innerHTML = '';
  window.api.menuLabels().forEach((label, i) => {
    const button = document.createElement('button');
    button.textContent = label;
    button.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      tbRereadRecent();
      tbPopupBelow(i, button);
    });
    // Sliding along the bar while a menu is open opens the one under the pointer.
    button.addEventListener('mouseenter', () => {
      if (tbOpenMenu >= 0 && tbOpenMenu !== i) tbPopupBelow(i, button);
    });
    bar.appendChild(button);
  });
}

// Whatever hides the shared panel (an entry, a press outside, Esc, blur) ends the menu-bar state.
function tbWatchPanel() {
  new MutationObserver(() => {
    if (tbOpenMenu >= 0 && (ctxMenu.hidden || !ctxMenu.contains(tbMenuRow))) tbEndMenubar();
  }).observe(ctxMenu, { attributes: true, attributeFilter: ['hidden'], childList: true });
}

/* ---------- window chrome ---------- */

const TB_WINDOW_BUTTONS = [
  ['最小化', '', '<svg viewBox="0 0 10 10"><path d="M0 5h10" stroke="currentColor"/></svg>', () => tbShell.window.minimize()],
  [
    '最大化', '',
    '<svg class="ic-max" viewBox="0 0 10 10"><rect x=".5" y=".5" width="9" height="9" fill="none" stroke="currentColor"/></svg>' +
      '<svg class="ic-restore" viewBox="0 0 10 10"><path d="M2.5 2.5V.5h7v7h-2M.5 2.5h7v7h-7z" fill="none" stroke="currentColor"/></svg>',
    () => tbShell.window.toggleMaximize(),
  ],
  ['关闭', 'close', '<svg viewBox="0 0 10 10"><path d="M0 0l10 10M10 0L0 10" stroke="currentColor"/></svg>',
    () => window.api.emitLocal('request-close')],
];

const TB_NOT_DRAG_REGION = '.tb-logo, #tb-menus button, .win-btn';

// A press and move in the title bar moves the window; the shell starts the move only once the
// pointer has travelled, so the second press of a double click still arrives here.
function tbOnTitlebarPress(e) {
  if (e.button !== 0 || (e.target.closest && e.target.closest(TB_NOT_DRAG_REGION))) return;
  if (e.detail === 2) tbShell.window.internalToggleMaximize().catch(() => {});
  else tbShell.window.startDragging().catch(() => {});
}

function tbAddWindowButtons(right) {
  for (const [title, cls, face, act] of TB_WINDOW_BUTTONS) {
    const b = document.createElement('button');
    b.className = 'win-btn' + (cls ? ' ' + cls : '');
    b.title = title;
    b.innerHTML = face;
    b.addEventListener('mousedown', (e) => e.preventDefault());
    b.addEventListener('click', () => Promise.resolve(act()).catch(() => {}));
    right.appendChild(b);
  }
}

function setupChrome() {
  document.body.classList.add('shell');
  const bar = document.getElementById('titlebar');
  bar.addEventListener('mousedown', tbOnTitlebarPress);
  if (/Mac/.test(navigator.platform || '')) {
    document.body.classList.add('mac-shell');
    return;
  }
  tbAddWindowButtons(document.querySelector('#titlebar .tb-right'));
  tbShell.window.isMaximized().then(
    (m) => document.body.classList.toggle('maximized', !!m),
    () => {}
  );
}

// Only inputs, selects and plain text areas keep the web view's own menu.
function tbSuppressViewMenu(e) {
  if (!inTextField(e.target)) e.preventDefault();
}

/* ---------- clipboard edit operations ---------- */

// The source view draws only the lines on screen, so the page's selection there holds only
// those: its own selection is the one acted on.
function tbFocusedSourceView() {
  const area = editorEl();
  return isSV() && !!area && area.contains(document.activeElement) && area.view ? area : null;
}

function tbDeleteSourceSelection(area, userEvent) {
  const { from, to } = area.view.state.selection.main;
  if (from === to || area.readOnly) return;
  area.view.dispatch({ changes: { from, to, insert: '' }, userEvent, scrollIntoView: true });
}

// Answers whether the clipboard took the text: a cut deletes nothing it could not keep.
async function tbCopySource(area) {
  const { from, to } = area.view.state.selection.main;
  if (from === to) return false;
  return window.api.writeClipboard(area.view.state.sliceDoc(from, to)).then(() => true, () => false);
}

async function tbPaste(plain) {
  let text = '';
  try {
    text = (await tbShell.clipboard.readText()) || '';
  } catch (e) {
    text = '';
  }
  if (!text) {
    toast(TB_NO_TEXT_NOTICE);
    return;
  }
  const el = editorEl();
  if (!el) return;
  focusEditor();
  if (plain) {
    tbPastePlain(text);
    onInput();
    return;
  }
  const data = new DataTransfer();
  data.setData('text/plain', text);
  el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  setTimeout(() => onInput(), TB_PASTE_INPUT_DELAY_MS);
}

function tbPastePlain(text) {
  if (typeof replaceSelection === 'function') {
    replaceSelection(text);
    return;
  }
  const area = isSV() ? editorEl() : null;
  if (area && area.view) {
    const { from, to } = area.view.state.selection.main;
    area.view.dispatch({ changes: { from, to, insert: text }, selection: { anchor: from + text.length }, userEvent: 'input.paste' });
  } else {
    document.execCommand('insertText', false, text);
  }
}

async function editOp(op) {
  if (op === 'paste' || op === 'pastePlain') return tbPaste(op === 'pastePlain');
  if (op === 'selectAll') {
    const el = editorEl();
    if (el) takeFocus(el);
    // The view's whole text, without scrolling to its end.
    if (isSV() && el && el.view) el.view.dispatch({ selection: { anchor: 0, head: el.textLength } });
    else document.execCommand('selectAll');
    return undefined;
  }
  const area = tbFocusedSourceView();
  if (!area) {
    document.execCommand(op);
    return undefined;
  }
  if (op === 'copy') await tbCopySource(area);
  else if (op === 'cut' && (await tbCopySource(area))) tbDeleteSourceSelection(area, 'delete.cut');
  else if (op === 'delete') tbDeleteSourceSelection(area, 'delete.selection');
  return undefined;
}

/* ---------- dropped files ---------- */

function tbExtension(path) {
  const name = basename(path);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

// Pictures that are files are stored from their paths, never carried through the page; one that
// is no file stops the drop first.
async function tbImageFiles(paths) {
  const found = await Promise.all(paths.map((p) => window.api.statFile(p)));
  if (found.some((s) => !s)) throw new Error('图片文件不可读');
  return paths.map((p) => ({ path: p, name: basename(p), type: TB_IMAGE_TYPES[tbExtension(p)] }));
}

// The position is in physical pixels; the caret moves only to a point inside the rich editor.
function tbCaretToDropPoint(position) {
  if (!position || isSV()) return;
  const x = position.x / (window.devicePixelRatio || 1);
  const y = position.y / (window.devicePixelRatio || 1);
  const el = editorEl();
  const range = document.caretRangeFromPoint && document.caretRangeFromPoint(x, y);
  if (!el || !range || !el.contains(range.startContainer)) return;
  const sel = getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
}

// The documents are read in drop order in one call; one already open is not read again.
async function tbOpenDropped(paths) {
  const open = paths.map((p) => !!findTab(p));
  const unread = paths.filter((p, i) => !open[i]);
  const read = unread.length ? await window.api.openPaths(unread) : [];
  let next = 0;
  openDocs(paths.map((p, i) => (open[i] ? { path: p } : read[next++])).filter(Boolean));
}

async function tbOnDrop(drop) {
  document.body.classList.remove('dragging');
  const paths = (drop && Array.isArray(drop.paths) ? drop.paths : []).filter((p) => typeof p === 'string');
  await tbOpenDropped(paths.filter((p) => TB_DOC_NAME.test(p)));
  const images = paths.filter((p) => Object.hasOwn(TB_IMAGE_TYPES, tbExtension(p)));
  if (!images.length) return;
  tbCaretToDropPoint(drop.position);
  try {
    await insertImages(await tbImageFiles(images));
  } catch (e) {
    console.error(e);
  }
}

/* ---------- update check and About ---------- */

async function checkUpdateNow() {
  let info;
  try {
    info = await window.api.invoke('check_update');
  } catch (e) {
    await window.api.alertBox('检查更新失败', String(e));
    return;
  }
  const u = info || {};
  if (u.hasUpdate === true) {
    let msg = 'Penlume ' + u.version + ' 已发布';
    if (u.notes) msg += '：' + String(u.notes).slice(0, 40);
    toast(msg, TB_UPDATE_NOTICE_MS, { label: '去下载', run: () => window.api.openExternal(u.url || SHELL_MAKER_SITE).catch(() => {}) });
    return;
  }
  await window.api.alertBox('已经是最新版本', '当前版本 ' + u.current);
}

async function showAbout() {
  let version = setting('version', '');
  try {
    version = (await window.api.getSettings()).version;
  } catch (e) {
    // The copy the page holds is shown.
  }
  const { el } = openModal({
    title: '关于 Penlume',
    body:
      '<div class="about-box"><img class="about-icon" src="penlume://app/build/icon.svg" alt="">' +
      `<h2 class="about-name">Penlume ${esc(version)}</h2><p>专业的所见即所得 Markdown 编辑器。</p>` +
      `<a class="about-link" href="${esc(SHELL_MAKER_SITE)}">${esc(SHELL_MAKER_SITE)}</a></div>`,
  });
  el.querySelector('.about-link').addEventListener('click', (e) => {
    e.preventDefault();
    window.api.openExternal(SHELL_MAKER_SITE).catch(() => {});
  });
}

/* ---------- wiring ---------- */

window.ShellUI = {
  labels: tbLabels,
  popup,
  fileContext: (path, isDir) => fileContext(path, isDir),
  editOp,
};

if (window.api && document.getElementById('titlebar')) {
  setupChrome();
  tbWatchPanel();
  document.addEventListener('contextmenu', tbSuppressViewMenu);
  window.api.on('drag-enter', () => document.body.classList.add('dragging'));
  window.api.on('drag-leave', () => document.body.classList.remove('dragging'));
  window.api.on('drag-drop', (drop) => tbOnDrop(drop));
}
