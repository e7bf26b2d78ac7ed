// Formatting through the kit's own toolbar buttons, headings that toggle back to paragraphs in
// both modes, and the writing modes: source, focus, typewriter, width and immersive writing.

const FMT_TYPES = new Set(['bold', 'italic', 'strike', 'link', 'list', 'ordered-list', 'check', 'quote', 'line', 'code',
  'inline-code', 'table', 'undo', 'redo']);
const CALLOUT_TYPES = new Set(['NOTE', 'TIP', 'IMPORTANT', 'WARNING', 'CAUTION']);
const EDITOR_WIDTHS = new Set([720, 860, 1000, 1200, 0]);
const HEADING_MARK = /^#{1,6}[ \t]+/;
const TYPEWRITER_SLACK_PX = 4;
const SCROLL_MARK_MS = 80;
const FOCUS_SELECTION_MS = 60;
const IMMERSIVE_NOTICE_MS = 2200;
const IMMERSIVE_RESIZE_MS = 260;

function kitButton(type) {
  const el = vditor && vditor.vditor.toolbar.elements[type];
  return el ? el.querySelector('button') || el.firstElementChild : null;
}

function clickKitButton(btn) {
  if (btn) btn.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
}

function toolbarClick(type) {
  if (!FMT_TYPES.has(type)) return;
  clickKitButton(kitButton(type));
}

/* ---------- headings ---------- */

function headingLevelOf(block) {
  const m = block && /^H([1-6])$/.exec(block.tagName);
  return m ? Number(m[1]) : 0;
}

// A rendered heading's words as its Markdown line holds them: the kit keeps the marks as text.
function headingWords(text) {
  return String(text).replace(/\u200b/g, '').replace(/\n/g, '').replace(HEADING_MARK, '')
    .replace(/(?:^|\s+)#+\s*$/, '').trim();
}

function setHeading(level) {
  if (!vditor) return;
  if (isSV()) {
    setHeadingSV(level);
    return;
  }
  const block = currentBlock();
  const current = headingLevelOf(block);
  const target = level === current ? 0 : level;
  if (target === 0) {
    if (current) unHeading(block);
    return;
  }
  const panel = vditor.vditor.toolbar.elements.headings;
  clickKitButton(panel && panel.querySelector('button[data-tag="h' + target + '"]'));
}

function caretToBlockEnd(block) {
  if (!block) return;
  const range = document.createRange();
  range.selectNodeContents(block);
  range.collapse(false);
  const sel = getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
}

// The heading to change is the one with the block's level and words, taken at the block's rank
// among those equal to it: a position alone would count "#" lines the outline does not show.
function unHeading(block) {
  const host = editorEl();
  const level = headingLevelOf(block);
  if (!host || !level) return;
  const words = headingWords(block.textContent);
  const same = (lvl, text) => lvl === level && text === words;
  const peers = Array.from(host.children).filter((c) => same(headingLevelOf(c), headingWords(c.textContent)));
  const rank = peers.indexOf(block);
  const blockIndex = Array.from(host.children).indexOf(block);
  const md = editorValue();
  const match = mdHeadings(md).filter((h) => same(h.level, h.text.trim()))[rank];
  if (rank < 0 || !match) return;
  const lineEnd = md.indexOf('\n', match.offset);
  const end = lineEnd < 0 ? md.length : lineEnd;
  const line = md.slice(match.offset, end);
  const bare = line.replace(/^\s*#{1,6}(?:[ \t]+|$)/, '').replace(/[ \t]+#+[ \t]*$/, '');
  const top = host.scrollTop;
  vditor.setValue(md.slice(0, match.offset) + bare + md.slice(end));
  const after = editorEl();
  after.scrollTop = top;
  caretToBlockEnd(after.children[blockIndex]);
  onInput();
  refreshOutline();
}

function setHeadingSV(level) {
  const area = editorEl();
  const text = area.value;
  const caret = area.selectionStart;
  const start = text.lastIndexOf('\n', caret - 1) + 1;
  const endAt = text.indexOf('\n', caret);
  const end = endAt < 0 ? text.length : endAt;
  const line = text.slice(start, end);
  const has = /^(#{1,6})[ \t]/.exec(line);
  const target = has && has[1].length === level ? 0 : level;
  const words = line.replace(HEADING_MARK, '');
  const next = (target ? '#'.repeat(target) + ' ' : '') + words;
  area.setSelectionRange(start, end);
  area.setRangeText(next, start, end, 'end');
  area.dispatchEvent(new Event('input', { bubbles: true }));
  onInput();
  refreshOutline();
}

/* ---------- source mode ---------- */

function toggleSource() {
  if (!vditor) return;
  setEditMode(isSV() ? 'ir' : 'sv');
  const button = document.getElementById('sb-source');
  if (button) button.classList.toggle('on', isSV());
  bindEditorEvents();
  refreshOutline();
  focusEditor();
  paintTextColorsSoon();
  if (typeof clearFindHighlights === 'function') clearFindHighlights();
  refreshFindSoon();
  onInput();
}

/* ---------- focus and typewriter ---------- */

function onCaretMove() {
  if (!vditor || isSV()) return;
  const host = editorEl();
  if (!host) return;
  if (setting('focusMode', false) === true) {
    host.querySelectorAll(':scope > .md-focus').forEach((el) => el.classList.remove('md-focus'));
    const block = currentBlock();
    if (block) block.classList.add('md-focus');
  }
  if (setting('typewriterMode', false) === true) centerCaret(host);
}

function caretRect() {
  const sel = getSelection();
  if (!sel || !sel.rangeCount) return null;
  const rect = sel.getRangeAt(0).getClientRects()[0];
  if (rect) return rect;
  const node = sel.anchorNode;
  const el = node && (node.nodeType === 1 ? node : node.parentElement);
  return el ? el.getBoundingClientRect() : null;
}

function centerCaret(host) {
  const rect = caretRect();
  if (!rect) return;
  const box = host.getBoundingClientRect();
  const diff = rect.top - (box.top + box.height / 2);
  if (Math.abs(diff) > TYPEWRITER_SLACK_PX) host.scrollBy({ top: diff, behavior: 'smooth' });
}

const markHeadingSoon = trailing(() => {
  if (typeof markCurrentHeading === 'function') markCurrentHeading();
}, SCROLL_MARK_MS);
const caretMoveSoon = trailing(() => {
  if (setting('focusMode', false) === true) onCaretMove();
}, FOCUS_SELECTION_MS);

function bindEditorEvents() {
  const host = editorEl();
  if (!host || host.dataset.penlumeBound) return;
  host.dataset.penlumeBound = '1';
  host.addEventListener('keyup', onCaretMove);
  host.addEventListener('mouseup', onCaretMove);
  host.addEventListener('scroll', markHeadingSoon, { passive: true });
}

function setFocusMode(on) {
  state.settings.focusMode = !!on;
  document.body.classList.toggle('focus-mode', !!on);
  if (!on) document.querySelectorAll('.md-focus').forEach((el) => el.classList.remove('md-focus'));
  window.api.setSettings({ focusMode: !!on }).catch(() => {});
  onCaretMove();
}

function setTypewriter(on) {
  state.settings.typewriterMode = !!on;
  window.api.setSettings({ typewriterMode: !!on }).catch(() => {});
  onCaretMove();
}

function setEditorWidth(w) {
  const width = Number(w);
  if (!EDITOR_WIDTHS.has(width)) return;
  state.settings.editorWidth = width;
  window.api.setSettings({ editorWidth: width }).catch(() => {});
  if (vditor) vditor.vditor.options.preview.maxWidth = editorMaxWidth();
  document.documentElement.style.setProperty('--editor-w', width ? width + 'px' : '100%');
  window.dispatchEvent(new Event('resize'));
}

/* ---------- inserted blocks ---------- */

function insertCallout(type) {
  if (!CALLOUT_TYPES.has(type)) return;
  insertMarkdown('\n> [!' + type + ']\n> 在这里输入内容\n');
}

function hasFrontMatter(text) {
  return /^---[ \t]*\r?\n(?:.*\r?\n)*?---/.test(text);
}

// Plain YAML would misread a title with these: it is double-quoted, its escapes written out.
function yamlTitle(title) {
  const risky = /: |\s#|^[\s\-?:,[\]{}#&*!|>'"%@`]|\s$|^$/.test(title);
  return risky ? '"' + title.replace(/\\/g, '\\\\').replace(/"/g, '\\"') + '"' : title;
}

function frontMatterDate(d) {
  const two = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + ' ' + two(d.getHours()) + ':' + two(d.getMinutes());
}

function frontMatterBlock(text, tab, now) {
  const title = firstHeading(text) || stemOfTabName(tab);
  return '---\ntitle: ' + yamlTitle(title) + '\ndate: ' + frontMatterDate(now || new Date()) + '\ntags: []\n---\n\n';
}

function stemOfTabName(tab) {
  const name = tab ? tabName(tab) : '未命名';
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function replaceWholeText(next) {
  const host = editorEl();
  const top = host ? host.scrollTop : 0;
  if (isSV()) host.value = next;
  else vditor.setValue(next);
  const after = editorEl();
  if (after) after.scrollTop = top;
  onInput();
}

function insertFrontMatter() {
  if (!vditor) return;
  const text = editorValue();
  if (hasFrontMatter(text)) {
    toast('文档开头已经有 YAML 属性了');
    return;
  }
  replaceWholeText(frontMatterBlock(text, activeTab) + text);
  toast('已在文档开头添加 YAML 属性（博客 / Hexo / Hugo 通用）');
}

/* ---------- immersive writing, copying, help ---------- */

function toggleImmersive() {
  const on = !document.body.classList.contains('immersive');
  const sidebar = document.getElementById('sidebar');
  if (sidebar) document.documentElement.style.setProperty('--sidebar-w', sidebar.offsetWidth + 'px');
  document.body.classList.toggle('immersive', on);
  window.api.setFullScreen(on);
  if (on) toast('沉浸写作：按 F11 或 Esc 退出', IMMERSIVE_NOTICE_MS);
  setTimeout(() => window.dispatchEvent(new Event('resize')), IMMERSIVE_RESIZE_MS);
}

function menuPanelShown() {
  const panel = document.getElementById('ctx-menu');
  return !!panel && !panel.hidden && panel.offsetParent !== null;
}

function onImmersiveEscape(e) {
  if (e.key !== 'Escape' || !document.body.classList.contains('immersive')) return;
  const findbar = document.getElementById('findbar');
  if (menuPanelShown() || (findbar && !findbar.hidden) || modalOpen()) return;
  toggleImmersive();
}

function copyMarkdown() {
  if (!vditor) return;
  let text = '';
  if (isSV()) {
    const area = editorEl();
    text = area.value.slice(area.selectionStart, area.selectionEnd);
  } else {
    const sel = getSelection();
    if (sel && !sel.isCollapsed && editorEl().contains(sel.anchorNode)) text = vditor.getSelection();
  }
  if (!text) text = editorValue();
  navigator.clipboard.writeText(text).then(() => toast('已复制 Markdown 源码'), () => {});
}

async function showHelp() {
  const open = tabs.find((t) => t.isHelp);
  if (open) {
    activateTab(open);
    return;
  }
  const text = await window.api.readAsset('renderer/help.md');
  if (activeTab && isPristine(activeTab)) {
    Object.assign(activeTab, { content: text, saved: text, normalized: false, isHelp: true });
    loadTab(activeTab);
  } else {
    newTab(text).isHelp = true;
    renderTabs();
    updateTitle();
  }
}

if (window.api) {
  Object.assign(commands, {
    fmt: (type) => toolbarClick(type),
    heading: (level) => setHeading(Number(level) || 0),
    insert: (text) => insertMarkdown(String(text)),
    callout: (type) => insertCallout(type),
    'front-matter': () => insertFrontMatter(),
    'copy-md': () => copyMarkdown(),
    'focus-mode': () => setFocusMode(setting('focusMode', false) !== true),
    typewriter: () => setTypewriter(setting('typewriterMode', false) !== true),
    immersive: () => toggleImmersive(),
    'editor-width': (w) => setEditorWidth(w),
    help: () => showHelp(),
  });
  document.addEventListener('keydown', onImmersiveEscape);
  document.addEventListener('selectionchange', caretMoveSoon);
}
