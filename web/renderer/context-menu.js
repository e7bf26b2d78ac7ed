'use strict';
// The editor's right-click menu, the small toolbar over a selection, undo and redo through the
// kit's history, and the selection count of the status bar. In source mode every selection is
// read from the view's text surface: its DOM holds only the lines on screen.

const CTX_SEARCH_ENGINES = [
  ['百度', 'https://www.baidu.com/s', 'wd'],
  ['Google', 'https://www.google.com/search', 'q'],
  ['必应', 'https://www.bing.com/search', 'q'],
];
const CTX_QUERY_CHARS = 200;
const CTX_PREVIEW_CHARS = 12;
const CTX_OFFSET_PX = 4;
const SEL_BAR_DELAY_MS = 30;
const SEL_BAR_GAP_PX = 10;
const SEL_BAR_TITLE_GAP_PX = 6;
const SEL_BAR_EDGE_PX = 8;
const SEL_COUNT_DELAY_MS = 120;
const HISTORY_SETTLE_MS = 30;
const SEL_BAR_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End']);
const SEL_BAR_LONE_KEYS = new Set(['Control', 'Meta', 'Alt']);

/* ---------- the selection ---------- */

function sourceSelection(area) {
  const from = area.selectionStart;
  const to = area.selectionEnd;
  // The view answers a slice without joining its whole text.
  return area.view ? area.view.state.sliceDoc(from, to) : area.value.slice(from, to);
}

function selText() {
  if (typeof isSV === 'function' && isSV()) {
    const area = editorEl();
    return area ? sourceSelection(area) : '';
  }
  const sel = window.getSelection();
  return sel ? sel.toString() : '';
}

// The first `n` characters, never splitting a surrogate pair.
function cutCodePoints(text, n) {
  let out = '';
  let count = 0;
  for (const ch of text) {
    if (count++ === n) return { text: out, cut: true };
    out += ch;
  }
  return { text: out, cut: false };
}

function currentHeadingLevel() {
  if (!vditor) return 0;
  if (isSV()) {
    const area = editorEl();
    const caret = area.selectionStart;
    const head = area.view ? area.view.state.doc.lineAt(caret).text : area.value.slice(area.value.lastIndexOf('\n', caret - 1) + 1);
    const m = /^(#{1,6})\s/.exec(head);
    return m ? m[1].length : 0;
  }
  return headingLevelOf(currentBlock());
}

function wrapSelection(mark) {
  const text = selText();
  const wrapped = text.length >= 2 * mark.length && text.startsWith(mark) && text.endsWith(mark);
  replaceSelection(wrapped ? text.slice(mark.length, text.length - mark.length) : mark + text + mark);
}

/* ---------- undo and redo ---------- */

function canHistory(type) {
  const btn = kitButton(type);
  return !!btn && !btn.classList.contains(KIT_DISABLED_CLASS);
}

function historyStep(type) {
  focusEditor();
  toolbarClick(type);
  setTimeout(() => {
    onInput();
    refreshOutline();
  }, HISTORY_SETTLE_MS);
}

/* ---------- the menu ---------- */

function ctxCopyText(text, notice) {
  window.api.writeClipboard(text).then(() => toast(notice), () => {});
}

function ctxFormatBar(hasSel) {
  return {
    bar: [
      { html: colorButtonHTML(), title: '文字颜色  ' + MOD + '+Shift+H 重复上次', disabled: !hasSel, sub: () => colorPanelItems() },
      { icon: 'c-bold', title: '加粗  ' + MOD + '+B', run: () => toolbarClick('bold') },
      { icon: 'c-italic', title: '斜体  ' + MOD + '+I', run: () => toolbarClick('italic') },
      { icon: 'c-strike', title: '删除线  Alt+Shift+5', run: () => toolbarClick('strike') },
      { icon: 'c-mark', title: '高亮（==文字==）', run: () => wrapSelection('==') },
      { icon: 'c-code', title: '行内代码', run: () => toolbarClick('inline-code') },
      { icon: 'c-link', title: '插入链接  ' + MOD + '+K', run: () => toolbarClick('link') },
    ],
  };
}

function ctxParagraphChips(level) {
  const chip = (text, title, n) => ({ text, title, active: level === n, run: () => setHeading(n) });
  return {
    chips: [
      chip('正文', '正文  ' + MOD + '+0', 0),
      chip('H1', '一级标题  ' + MOD + '+1', 1),
      chip('H2', '二级标题  ' + MOD + '+2', 2),
      chip('H3', '三级标题  ' + MOD + '+3', 3),
      '|',
      { icon: 'c-ul', title: '无序列表', run: () => toolbarClick('list') },
      { icon: 'c-ol', title: '有序列表', run: () => toolbarClick('ordered-list') },
      { icon: 'c-task', title: '待办清单', run: () => toolbarClick('check') },
      { icon: 'c-quote', title: '引用', run: () => toolbarClick('quote') },
    ],
  };
}

function ctxCopyItems(hasSel) {
  return [
    { label: '复制为 Markdown 源码', key: MOD + '+Shift+C', run: () => copyMarkdown() },
    { label: '复制为纯文本', disabled: !hasSel, run: () => ctxCopyText(selText(), '已复制纯文本') },
    { label: '复制为 HTML', disabled: !hasSel, run: () => copyAsHTML(selText()) },
    '-',
    { label: '粘贴为纯文本', key: MOD + '+Shift+V', run: () => window.api.editOp('pastePlain') },
  ];
}

function ctxInsertItems() {
  return [
    { label: '图片…', icon: 'c-image', key: MOD + '+Shift+I', run: () => pickImage() },
    { label: '表格', icon: 'c-table', key: MOD + '+T', run: () => toolbarClick('table') },
    { label: '代码块', icon: 'c-cblock', key: MOD + '+Shift+K', run: () => toolbarClick('code') },
    { label: '数学公式', icon: 'c-math', key: MOD + '+Shift+M', run: () => insertMarkdown('\n$$\n\n$$\n') },
    { label: '分割线', icon: 'c-hr', run: () => toolbarClick('line') },
    '-',
    { label: '文章目录', icon: 'c-toc', run: () => insertMarkdown('\n[toc]\n') },
    { label: '脚注', icon: 'c-note', run: () => insertFootnote() },
    { label: '当前日期时间', icon: 'c-clock', run: () => insertDateTime() },
    '-',
    { label: '在下方新建段落', icon: 'c-para', run: () => insertParagraph('below') },
  ];
}

function ctxToolItems(hasSel) {
  const recase = (upper) => () => {
    const text = selText();
    replaceSelection(upper ? text.toUpperCase() : text.toLowerCase());
  };
  return [
    {
      label: '中英文之间加空格（选中内容）',
      disabled: !hasSel,
      run: () => {
        replaceSelection(pangu(selText()));
        toast('已整理选中内容');
      },
    },
    { label: '中英文之间加空格（全文）', run: () => panguDocument() },
    '-',
    { label: '清除选中内容的格式', disabled: !hasSel, run: () => clearFormat() },
    { label: '英文转大写', disabled: !hasSel, run: recase(true) },
    { label: '英文转小写', disabled: !hasSel, run: recase(false) },
  ];
}

function searchAddress(engine, text) {
  const [, base, key] = engine;
  return base + '?' + key + '=' + encodeURIComponent(cutCodePoints(text, CTX_QUERY_CHARS).text);
}

function ctxSearchRow(text) {
  const flat = text.replace(/\s+/g, ' ').trim();
  const cut = cutCodePoints(flat, CTX_PREVIEW_CHARS);
  const preview = cut.text + (cut.cut ? '…' : '');
  return {
    label: '搜索「' + esc(preview) + '」',
    icon: 'c-globe',
    sub: CTX_SEARCH_ENGINES.map((engine) => ({ label: engine[0], run: () => openUrl(searchAddress(engine, text)) })),
  };
}

function ctxItems(context) {
  const text = selText();
  const hasSel = text.length > 0;
  const visible = /\S/.test(text);
  const c = context || {};
  const grouped = (n) => n.toLocaleString('zh-CN');
  return [
    visible && { info: '已选 <b>' + grouped(countWords(text)) + '</b> 字 · ' + grouped(text.length) + ' 字符' },
    c.link && { label: '在浏览器中打开链接', icon: 'c-globe', key: MOD + '+单击', run: () => openUrl(c.link) },
    c.link && { label: '复制链接地址', icon: 'c-link', run: () => ctxCopyText(c.link, '已复制链接') },
    c.link && '-',
    ...(c.imgEl && typeof window.imageMenuItems === 'function' ? [...window.imageMenuItems(c.imgEl), '-'] : []),
    ctxFormatBar(hasSel),
    ctxParagraphChips(currentHeadingLevel()),
    '-',
    { label: 'AI 写作助手', icon: 'c-ai', sub: aiMenuItems() },
    c.table && { label: '表格', icon: 'c-tablex', sub: tableMenuItems() },
    '-',
    { label: '撤销', icon: 'c-undo', key: MOD + '+Z', disabled: !canHistory('undo'), run: () => historyStep('undo') },
    { label: '重做', icon: 'c-redo', key: MOD + '+Y', disabled: !canHistory('redo'), run: () => historyStep('redo') },
    '-',
    { label: '剪切', icon: 'c-cut', key: MOD + '+X', disabled: !hasSel, run: () => window.api.editOp('cut') },
    { label: '复制', icon: 'c-copy', key: MOD + '+C', disabled: !hasSel, run: () => window.api.editOp('copy') },
    { label: '粘贴', icon: 'c-paste', key: MOD + '+V', run: () => window.api.editOp('paste') },
    { label: '更多复制方式', icon: 'c-swap', sub: ctxCopyItems(hasSel) },
    '-',
    { label: '插入', icon: 'c-plus', sub: ctxInsertItems() },
    { label: '排版工具', icon: 'c-magic', sub: ctxToolItems(hasSel) },
    visible && ctxSearchRow(text),
  ];
}

function openCtx(x, y, context) {
  closeCtx();
  renderItems(ctxMenu, ctxItems(context), 0);
  ctxMenu.hidden = false;
  placeMenu(ctxMenu, x + CTX_OFFSET_PX, y + CTX_OFFSET_PX);
}

/* ---------- right click ---------- */

function ctxLinkAt(e) {
  const written = writtenLinkTarget(e.target);
  if (written) return webUrl(written);
  const anchor = e.target.closest('a[href]');
  if (anchor) return webUrl(anchor.href);
  return webUrl(urlAtPoint(e.clientX, e.clientY));
}

function caretToCellEnd(cell) {
  const sel = getSelection();
  if (sel && sel.rangeCount && !sel.isCollapsed) return;
  const range = document.createRange();
  range.selectNodeContents(cell);
  range.collapse(false);
  sel.removeAllRanges();
  sel.addRange(range);
}

function onEditorContextMenu(e) {
  const wrap = document.getElementById('editor-wrap');
  if (!vditor || !e.target.closest || !e.target.closest('.vditor') || !wrap.contains(e.target)) return;
  e.preventDefault();
  const imgEl = e.target.closest('img');
  const root = editorEl();
  const table = !isSV() && root && root.contains(e.target) ? e.target.closest('table') : null;
  const cell = table && e.target.closest('td, th');
  if (cell) caretToCellEnd(cell);
  openCtx(e.clientX, e.clientY, {
    link: ctxLinkAt(e),
    img: imgEl ? imgEl.getAttribute('src') : null,
    imgEl,
    table: !!table,
  });
}

// A right press would move the caret or the source view's selection before the menu acts on it.
function onEditorRightPress(e) {
  if (e.button === 2 && inEditorMount(e.target)) e.preventDefault();
}

/* ---------- the selection toolbar ---------- */

const selBar = document.createElement('div');
selBar.id = 'sel-bar';
selBar.className = 'ctx-panel';
selBar.hidden = true;
// A press on the toolbar leaves the editor its focus and selection.
selBar.addEventListener('mousedown', (e) => e.preventDefault());
let selBarTimer = 0;
let selBarBox = null;

function nextHeadingLevel(level) {
  return level >= 3 ? 0 : level + 1;
}

function selBarItems() {
  const level = currentHeadingLevel();
  return [{
    bar: [
      { html: colorButtonHTML(), title: '文字颜色  ' + MOD + '+Shift+H 重复上次', sub: () => colorPanelItems() },
      { icon: 'c-bold', title: '加粗  ' + MOD + '+B', run: () => toolbarClick('bold') },
      { icon: 'c-italic', title: '斜体  ' + MOD + '+I', run: () => toolbarClick('italic') },
      { icon: 'c-strike', title: '删除线', run: () => toolbarClick('strike') },
      { icon: 'c-mark', title: '高亮', run: () => wrapSelection('==') },
      { icon: 'c-code', title: '行内代码', run: () => toolbarClick('inline-code') },
      { icon: 'c-link', title: '插入链接  ' + MOD + '+K', run: () => toolbarClick('link') },
      '|',
      {
        text: level ? 'H' + level : '正文',
        title: '切换为 H1 / H2 / H3 / 正文（再点继续切换）',
        run: () => setHeading(nextHeadingLevel(level)),
      },
      { icon: 'c-ai', title: 'AI 改写 / 翻译 / 扩写…  ' + MOD + '+Shift+A', sub: () => aiMenuItems() },
      { icon: 'c-copy', title: '复制  ' + MOD + '+C', run: () => ctxCopyText(selText(), '已复制') },
      {
        icon: 'c-more',
        title: '更多功能（同右键菜单）',
        run: () => {
          if (selBarBox) openCtx(selBarBox.left, selBarBox.bottom + 2, {});
        },
      },
    ],
  }];
}

function selectionRects() {
  const sel = getSelection();
  if (!sel || !sel.rangeCount) return [];
  return Array.from(sel.getRangeAt(0).getClientRects()).filter((r) => r.width > 0 || r.height > 0);
}

// The first line's horizontal span and the whole selection's height; in source mode, or without
// rectangles, the pointer's spot.
function selectionBox(pointer) {
  const rects = isSV() ? [] : selectionRects();
  if (!rects.length) {
    const p = pointer || { x: 0, y: 0 };
    return { left: p.x, right: p.x, top: p.y - SEL_BAR_GAP_PX, bottom: p.y + SEL_BAR_GAP_PX };
  }
  return {
    left: rects[0].left,
    right: rects[0].right,
    top: Math.min(...rects.map((r) => r.top)),
    bottom: Math.max(...rects.map((r) => r.bottom)),
  };
}

function placeSelBar(box) {
  const w = selBar.offsetWidth;
  const h = selBar.offsetHeight;
  const titlebar = document.getElementById('titlebar');
  const ceiling = titlebar ? titlebar.getBoundingClientRect().bottom : 0;
  let top = box.top - SEL_BAR_GAP_PX - h;
  if (top < ceiling + SEL_BAR_TITLE_GAP_PX) top = box.bottom + SEL_BAR_GAP_PX;
  const centre = (box.left + box.right) / 2;
  const left = Math.min(Math.max(SEL_BAR_EDGE_PX, centre - w / 2), window.innerWidth - w - SEL_BAR_EDGE_PX);
  selBar.style.left = Math.max(SEL_BAR_EDGE_PX, left) + 'px';
  selBar.style.top = top + 'px';
  selBarBox = selBar.getBoundingClientRect();
}

function showSelBar(pointer) {
  if (!vditor || !/\S/.test(selText()) || !ctxMenu.hidden) return;
  if (!selBar.isConnected) document.body.appendChild(selBar);
  closeSubs();
  renderItems(selBar, selBarItems(), 0);
  selBar.hidden = false;
  placeSelBar(selectionBox(pointer));
}

function hideSelBar() {
  clearTimeout(selBarTimer);
  selBar.hidden = true;
}

function showSelBarSoon(pointer) {
  clearTimeout(selBarTimer);
  selBarTimer = setTimeout(() => showSelBar(pointer), SEL_BAR_DELAY_MS);
}

function inEditorMount(target) {
  const mount = document.getElementById('vditor');
  return !!(mount && target && mount.contains(target));
}

function onSelBarMouseUp(e) {
  if (e.button !== 0 || !inEditorMount(e.target) || insideMenus(e.target)) return;
  showSelBarSoon({ x: e.clientX, y: e.clientY });
}

function onSelBarKeyUp(e) {
  if (!e.shiftKey || !SEL_BAR_KEYS.has(e.key) || !inEditorMount(e.target) || isSV()) return;
  const rects = selectionRects();
  if (!rects.length) return;
  const box = selectionBox();
  showSelBarSoon({ x: (box.left + box.right) / 2, y: box.top });
}

function onSelBarKeyDown(e) {
  if (selBar.hidden || e.shiftKey || SEL_BAR_LONE_KEYS.has(e.key)) return;
  const wrap = document.getElementById('editor-wrap');
  if (wrap && wrap.contains(e.target)) closeCtx();
}

/* ---------- the selection count ---------- */

function selectionInEditor() {
  const el = editorEl();
  if (!el) return false;
  if (isSV()) return el.contains(document.activeElement);
  const sel = getSelection();
  return !!(sel && sel.anchorNode && el.contains(sel.anchorNode));
}

function updateSelectionCount() {
  const field = document.getElementById('sb-count');
  if (!field || !vditor) return;
  const inside = selectionInEditor();
  const text = inside ? selText() : '';
  const grouped = (n) => Number(n || 0).toLocaleString('zh-CN');
  if (inside && /\S/.test(text)) {
    field.textContent = '已选 ' + grouped(countWords(text)) + ' / ' + grouped(state.words) + ' 字';
    field.classList.add('sel');
  } else if (field.classList.contains('sel')) {
    field.classList.remove('sel');
    field.textContent = grouped(state.words) + ' 字';
  }
}

const updateSelectionCountSoon = trailing(updateSelectionCount, SEL_COUNT_DELAY_MS);

function onSelectionChange() {
  updateSelectionCountSoon();
  if (!selBar.hidden && !ctxSubs.length && !selText()) hideSelBar();
}

if (window.api) {
  const wrap = document.getElementById('editor-wrap');
  if (wrap) {
    wrap.addEventListener('mousedown', onEditorRightPress, true);
    wrap.addEventListener('contextmenu', onEditorContextMenu);
  }
  document.addEventListener('mouseup', onSelBarMouseUp);
  document.addEventListener('keyup', onSelBarKeyUp);
  document.addEventListener('keydown', onSelBarKeyDown);
  document.addEventListener('selectionchange', onSelectionChange);
}
