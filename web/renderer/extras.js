'use strict';
// Text tools beyond the kit's own formats: text and background colours kept as inline HTML spans
// (painted on screen without touching the text), table operations, spacing between Chinese and
// Latin text, clearing formats, the date, copying as HTML, footnotes and new paragraphs.

const TEXT_COLORS = [
  ['灰色', '#8C8C93'], ['棕色', '#9A6B4B'], ['橙色', '#E0782F'], ['黄色', '#C49A06'], ['绿色', '#3A9A62'],
  ['蓝色', '#2F7DD1'], ['紫色', '#8B5CC6'], ['粉色', '#CF4F8E'], ['红色', '#D9483B'],
];
const BG_COLORS = [
  ['灰色背景', '#EEEEF0'], ['棕色背景', '#F2E8E1'], ['橙色背景', '#FCEADB'], ['黄色背景', '#FAF1CF'],
  ['绿色背景', '#E1F1E7'], ['蓝色背景', '#E0ECFA'], ['紫色背景', '#ECE4F7'], ['粉色背景', '#F8E2ED'],
  ['红色背景', '#FADFDB'],
];
const RECENT_COLORS_KEPT = 5;
const DEFAULT_CUSTOM_COLOR = '#D9483B';
const COLOR_SPAN = /<span style="([^"]*)">([\s\S]*?)<\/span>/g;
// Only these characters reach a style rule: a value can never close the rule or open another.
const PAINTABLE_VALUE = /^[A-Za-z0-9_#(),.\s%-]+$/;
const PAINT_PREFIX = 'penlume-color-';
const PAINT_DELAY_MS = 60;
const TABLE_SETTLE_MS = 30;
const FOOTNOTE_DELAY_MS = 60;
const PANGU_CJK = '\\u3400-\\u9FFF\\uF900-\\uFAFF';
const PANGU_CJK_LATIN = new RegExp('([' + PANGU_CJK + '])([A-Za-z0-9])', 'g');
const PANGU_LATIN_CJK = new RegExp('([A-Za-z0-9])([' + PANGU_CJK + '])', 'g');
const PANGU_NEIGHBOURS = new RegExp('[' + PANGU_CJK + '][A-Za-z0-9]|[A-Za-z0-9][' + PANGU_CJK + ']');
// Inline code, link targets, HTML tags, web addresses and inline math keep their text.
const PANGU_PROTECTED = /`[^`]*`|\]\([^)]*\)|<[^>]*>|https?:\/\/\S+|\$[^$]*\$/g;
const PANGU_PLACEHOLDER = /\0(\d+)\0/g;

/* ---------- style text ---------- */

function parseStyle(text) {
  const pairs = [];
  for (const part of String(text).split(';')) {
    const cut = part.indexOf(':');
    if (cut < 0) continue;
    const name = part.slice(0, cut).trim();
    const value = part.slice(cut + 1).trim();
    if (name && value) pairs.push([name, value]);
  }
  return pairs;
}

function writeStyle(pairs) {
  return pairs.map(([name, value]) => name + ': ' + value).join('; ');
}

// Sets (or, without a value, removes) one property, keeping the order of the others.
function restyle(text, prop, value) {
  const pairs = parseStyle(text).filter(([name]) => value || name !== prop);
  if (value) {
    const at = pairs.findIndex(([name]) => name === prop);
    if (at >= 0) pairs[at] = [prop, value];
    else pairs.push([prop, value]);
  }
  return writeStyle(pairs);
}

function styleHas(text, prop) {
  return parseStyle(text).some(([name]) => name === prop);
}

/* ---------- colour spans in the text ---------- */

function colorSpans(md) {
  const spans = [];
  for (const m of md.matchAll(COLOR_SPAN)) {
    spans.push({ start: m.index, end: m.index + m[0].length, style: m[1], inner: m[2] });
  }
  return spans;
}

function spanText(span, style) {
  return style ? '<span style="' + style + '">' + span.inner + '</span>' : span.inner;
}

// Each span given is rewritten with the property set or removed; a span left bare is unwrapped.
function rewriteSpans(md, spans, prop, value) {
  let out = '';
  let at = 0;
  for (const span of spans) {
    out += md.slice(at, span.start) + spanText(span, restyle(span.style, prop, value));
    at = span.end;
  }
  return out + md.slice(at);
}

// Source mode works on the view's own text: the Markdown the page reads ends with a line break.
function toolText() {
  return isSV() ? editorEl().value : editorValue();
}

function replaceToolText(next) {
  const host = editorEl();
  const top = host.scrollTop;
  if (isSV()) {
    host.value = next;
    host.scrollTop = top;
    host.dispatchEvent(new Event('input', { bubbles: true }));
    onInput();
    return;
  }
  vditor.setValue(next);
  editorEl().scrollTop = top;
  // A changed span style is text the kit keeps as written: no second conversion is needed.
  onInput(next);
}

/* ---------- setting colours ---------- */

function recentColors() {
  const list = setting('recentColors', []);
  return Array.isArray(list) ? list.filter((e) => e && typeof e.value === 'string' && typeof e.prop === 'string') : [];
}

function rememberColor(prop, value, label) {
  const same = (e) => e.prop === prop && e.value.toLowerCase() === value.toLowerCase();
  const list = [{ prop, value, label: label || value }, ...recentColors().filter((e) => !same(e))].slice(0, RECENT_COLORS_KEPT);
  if (state.settings) state.settings.recentColors = list;
  window.api.setSettings({ recentColors: list }).catch(() => {});
}

function setSpanStyle(prop, value, label) {
  if (!vditor) return;
  const sel = selText();
  if (!sel) {
    toast('先选中文字');
    return;
  }
  if (sel.includes('\n')) {
    toast('一次只能给同一段里的文字设置颜色');
    return;
  }
  const md = toolText();
  const spans = colorSpans(md);
  const exact = spans.find((s) => s.inner === sel);
  if (exact) {
    replaceToolText(rewriteSpans(md, [exact], prop, value));
  } else if (!value) {
    const touched = spans.filter((s) => {
      const bare = s.inner.replace(/<[^>]*>/g, '');
      return bare !== '' && (bare.includes(sel) || sel.includes(bare)) && styleHas(s.style, prop);
    });
    if (!touched.length) {
      toast('选中的文字没有设置这项颜色');
      return;
    }
    replaceToolText(rewriteSpans(md, touched, prop, value));
  } else {
    replaceSelection('<span style="' + prop + ': ' + value + '">' + sel + '</span>');
  }
  paintTextColors();
  if (value) rememberColor(prop, value, label);
}

function applyLastColor() {
  const last = recentColors()[0];
  if (!last) {
    toast('还没有用过颜色，先在右键菜单里选一个');
    return;
  }
  setSpanStyle(last.prop, last.value, last.label);
}

function lastTextColor() {
  const entry = recentColors().find((e) => e.prop === 'color' && /^#[0-9A-Fa-f]{6}$/.test(e.value));
  return entry ? entry.value : DEFAULT_CUSTOM_COLOR;
}

let customColorInput = null;

function keepSelection() {
  if (isSV()) {
    const area = editorEl();
    const start = area.selectionStart;
    const end = area.selectionEnd;
    return () => area.setSelectionRange(start, end);
  }
  const sel = getSelection();
  const range = sel && sel.rangeCount ? sel.getRangeAt(0).cloneRange() : null;
  return () => {
    if (!range) return;
    const now = getSelection();
    now.removeAllRanges();
    now.addRange(range);
  };
}

// The web view's colour input opens the system's chooser; it must be laid out to open.
function pickCustomColor() {
  if (!selText()) {
    toast('先选中文字');
    return;
  }
  const restore = keepSelection();
  if (customColorInput) customColorInput.remove();
  const input = document.createElement('input');
  input.type = 'color';
  input.className = 'custom-color-input';
  input.tabIndex = -1;
  input.value = lastTextColor().toLowerCase();
  input.addEventListener('change', () => {
    const value = input.value.toUpperCase();
    input.remove();
    restore();
    focusEditor();
    restore();
    setSpanStyle('color', value, value);
  });
  document.body.appendChild(input);
  customColorInput = input;
  input.getBoundingClientRect();
  input.click();
}

/* ---------- the colour panel ---------- */

function paintable(value) {
  return typeof value === 'string' && PAINTABLE_VALUE.test(value) ? value : '';
}

function swatchHTML(swatch) {
  if (swatch.none) return '<span class="cp-face cp-none"></span>';
  const value = esc(paintable(swatch.value));
  if (swatch.prop === 'background-color') return '<span class="cp-face cp-bg" style="background:' + value + '">A</span>';
  return '<span class="cp-face cp-text" style="color:' + value + '">A</span>';
}

function colorButtonHTML() {
  const last = recentColors()[0];
  const bar = last && paintable(last.value) ? esc(last.value) : 'var(--faint)';
  return '<span class="cp-button"><span class="cp-letter">A</span><span class="cp-bar" style="background:' + bar + '"></span></span>';
}

function colorPanelItems() {
  const recent = recentColors();
  const textRow = ([name, value]) => ({ label: name, swatch: { prop: 'color', value }, run: () => setSpanStyle('color', value, name) });
  const bgSwatch = ([name, value]) => ({ label: name, prop: 'background-color', value, run: () => setSpanStyle('background-color', value, name) });
  return [
    recent.length && { caption: '最近使用' },
    recent.length && {
      swatchRow: recent.map((e) => ({ label: e.label, prop: e.prop, value: e.value, run: () => setSpanStyle(e.prop, e.value, e.label) })),
    },
    { caption: '文字颜色' },
    { label: '默认', swatch: { none: true }, run: () => setSpanStyle('color', null) },
    ...TEXT_COLORS.map(textRow),
    { label: '自定义颜色…', run: () => pickCustomColor() },
    '-',
    { caption: '背景颜色' },
    {
      grid: true,
      swatchRow: [
        { label: '默认背景（去掉背景色）', none: true, run: () => setSpanStyle('background-color', null) },
        ...BG_COLORS.map(bgSwatch),
      ],
    },
  ];
}

/* ---------- painting ---------- */

const paintStyle = document.createElement('style');
let paintedNames = [];

function paintOpening(node) {
  const m = /^<(span|font)\b([^>]*)>/i.exec(node.textContent);
  if (!m) return null;
  const attrs = m[2];
  if (m[1].toLowerCase() === 'font') {
    const color = /\bcolor\s*=\s*"([^"]*)"/i.exec(attrs) || /\bcolor\s*=\s*'([^']*)'/i.exec(attrs);
    return color ? { color: color[1].trim() } : null;
  }
  const style = /\bstyle\s*=\s*"([^"]*)"/i.exec(attrs) || /\bstyle\s*=\s*'([^']*)'/i.exec(attrs);
  if (!style) return null;
  const pairs = new Map(parseStyle(style[1]).map(([k, v]) => [k.toLowerCase(), v]));
  const out = { color: pairs.get('color'), background: pairs.get('background-color') };
  return out.color || out.background ? out : null;
}

function isHtmlInline(node) {
  return node.nodeType === 1 && node.getAttribute('data-type') === 'html-inline';
}

// The closing tag at depth 0 among the following siblings.
function paintClosing(opening) {
  let depth = 0;
  for (let n = opening.nextSibling; n; n = n.nextSibling) {
    if (!isHtmlInline(n)) continue;
    const text = n.textContent;
    if (/^<(span|font)\b/i.test(text)) depth++;
    else if (/^<\/(span|font)\s*>/i.test(text)) {
      if (depth === 0) return n;
      depth--;
    }
  }
  return null;
}

function paintRule(name, colors, dark) {
  const color = paintable(colors.color);
  const background = paintable(colors.background);
  const decls = [];
  if (color) decls.push('color: ' + (dark ? 'color-mix(in srgb, ' + color + ' 72%, white)' : color));
  if (background) decls.push('background-color: ' + (dark ? 'color-mix(in srgb, ' + background + ' 22%, transparent)' : background));
  return decls.length ? '::highlight(' + name + ') { ' + decls.join('; ') + '; }' : '';
}

// The top-level blocks within a screen above and below the visible part: WebKit checks every
// highlight range on every paint, so only the spans near the view are painted, again on scroll.
function blocksNearView(root) {
  const blocks = root.children;
  const box = root.getBoundingClientRect();
  const top = box.top - box.height;
  const bottom = box.bottom + box.height;
  let lo = 0;
  let hi = blocks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (blocks[mid].getBoundingClientRect().bottom < top) lo = mid + 1;
    else hi = mid;
  }
  const out = [];
  for (let k = lo; k < blocks.length && blocks[k].getBoundingClientRect().top <= bottom; k++) out.push(blocks[k]);
  return out;
}

function watchPaintScroll(root) {
  if (root.dataset.penlumePaintScroll) return;
  root.dataset.penlumePaintScroll = '1';
  root.addEventListener('scroll', () => paintTextColorsSoon(), { passive: true });
}

// Openings in document order with their closing and nesting depth (inner spans lie deeper).
function paintedStretches(blocks) {
  const out = [];
  for (const block of blocks) {
    const open = [];
    for (const node of block.querySelectorAll('[data-type="html-inline"]')) {
      while (open.length && open[open.length - 1].compareDocumentPosition(node) & Node.DOCUMENT_POSITION_FOLLOWING) open.pop();
      const colors = paintOpening(node);
      const closing = colors && paintClosing(node);
      if (!closing) continue;
      out.push({ node, closing, colors, depth: open.length });
      open.push(closing);
    }
  }
  return out;
}

function paintTextColors() {
  if (!(window.CSS && CSS.highlights && typeof Highlight === 'function') || !vditor) return;
  const root = isSV() ? null : editorEl();
  const groups = root ? paintGroups(root) : new Map();
  for (const name of paintedNames) CSS.highlights.delete(name);
  paintedNames = [];
  for (const group of groups.values()) {
    CSS.highlights.set(group.name, group.highlight);
    paintedNames.push(group.name);
  }
  // A changed style sheet restyles the whole document: it is rewritten only when its rules change.
  const rules = [...groups.values()].map((g) => g.rule).join('\n');
  if (paintStyle.textContent !== rules) paintStyle.textContent = rules;
  if (!paintStyle.isConnected) document.head.appendChild(paintStyle);
}

// Measured before anything painted changes, so the layout read is the one the page already has.
function paintGroups(root) {
  watchPaintScroll(root);
  const dark = isDark();
  // One highlight per look and depth, so the registry stays small; deeper ones paint over.
  const groups = new Map();
  for (const s of paintedStretches(blocksNearView(root))) {
    const decls = paintRule('', s.colors, dark);
    if (!decls) continue;
    const key = s.depth + decls;
    let group = groups.get(key);
    if (!group) {
      const name = PAINT_PREFIX + groups.size;
      group = { name, rule: paintRule(name, s.colors, dark), highlight: new Highlight() };
      group.highlight.priority = s.depth;
      groups.set(key, group);
    }
    const parent = s.node.parentNode;
    // Static ranges cost nothing per edit; every edit paints anew.
    group.highlight.add(new StaticRange({ startContainer: parent, startOffset: childIndex(s.node) + 1, endContainer: parent, endOffset: childIndex(s.closing) }));
  }
  return groups;
}

function childIndex(node) {
  let i = 0;
  for (let n = node.previousSibling; n; n = n.previousSibling) i++;
  return i;
}

const paintTextColorsDebounced = trailing(paintTextColors, PAINT_DELAY_MS);

function paintTextColorsSoon() {
  paintTextColorsDebounced();
}

/* ---------- tables ---------- */

const TABLE_ROWS = [
  ['上方插入行', '+Shift+F', 'F', true],
  ['下方插入行', '+=', '=', false],
  ['左侧插入列', '+Shift+G', 'G', true],
  ['右侧插入列', '+Shift+=', '=', true],
  '-',
  ['删除当前行', '+-', '-', false],
  ['删除当前列', '+Shift+-', '-', true],
  '-',
  ['本列左对齐', '', 'L', true],
  ['本列居中', '', 'C', true],
  ['本列右对齐', '', 'R', true],
];
const TABLE_KEY_CODES = { '=': 'Equal', '-': 'Minus' };
const TABLE_SHIFTED = { '=': '+', '-': '_' };

// The kit's own table key, raised on the editing element; the page's key map lets it pass.
function tableKey(key, shift) {
  const el = editorEl();
  if (!el) return;
  focusEditor();
  const mac = /Mac/.test(navigator.platform || '');
  el.dispatchEvent(new KeyboardEvent('keydown', {
    key: shift && TABLE_SHIFTED[key] ? TABLE_SHIFTED[key] : key,
    code: TABLE_KEY_CODES[key] || 'Key' + key.toUpperCase(),
    ctrlKey: !mac,
    metaKey: mac,
    shiftKey: !!shift,
    bubbles: true,
    cancelable: true,
  }));
  setTimeout(() => onInput(), TABLE_SETTLE_MS);
}

function tableMenuItems() {
  return TABLE_ROWS.map((row) => {
    if (row === '-') return row;
    const [label, keyShown, key, shift] = row;
    return { label, key: keyShown ? MOD + keyShown : '', run: () => tableKey(key, shift) };
  });
}

/* ---------- spacing between Chinese and Latin text ---------- */

function pangu(text) {
  return String(text).replace(PANGU_CJK_LATIN, '$1 $2').replace(PANGU_LATIN_CJK, '$1 $2');
}

function panguLine(line) {
  // Protecting stretches only takes neighbours apart, so a line without any stays as it is.
  if (!PANGU_NEIGHBOURS.test(line) || line.includes('\0')) return line;
  const kept = [];
  const masked = line.replace(PANGU_PROTECTED, (m) => '\0' + (kept.push(m) - 1) + '\0');
  return pangu(masked).replace(PANGU_PLACEHOLDER, (m, n) => kept[Number(n)]);
}

function panguText(text) {
  let fenced = false;
  return text.split('\n').map((line) => {
    if (/^\s*(?:```|~~~)/.test(line)) {
      fenced = !fenced;
      return line;
    }
    if (fenced || /^\s*</.test(line) || /^\s{4}/.test(line)) return line;
    return panguLine(line);
  }).join('\n');
}

function panguDocument() {
  if (!vditor) return;
  const text = toolText();
  const next = panguText(text);
  if (next === text) {
    toast('全文已经很整齐了');
    return;
  }
  replaceToolText(next);
  toast('已在中英文之间加上空格');
}

/* ---------- clearing formats ---------- */

function stripMd(text) {
  return String(text)
    .replace(/^ {0,3}#{1,6}[ \t]+/gm, '')
    .replace(/^[ \t]*> ?/gm, '')
    .replace(/^[ \t]*(?:[-*+]|\d+\.)[ \t]+(?:\[[ xX]\][ \t]+)?/gm, '')
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/(\*\*|__|~~|==)(?=\S)([\s\S]*?\S)\1/g, '$2')
    .replace(/([*_])(?=\S)([^*_]*?\S)\1/g, '$2')
    .replace(/`([^`]*)`/g, '$1');
}

function clearWholeBlock(block, sel) {
  const root = editorEl();
  if (!block || sel.trim() !== block.textContent.replace(/\u200b/g, '').trim()) return false;
  const md = editorValue();
  const blocks = md.split(/\n{2,}/);
  if (blocks.length !== root.children.length) return false;
  const at = Array.prototype.indexOf.call(root.children, block);
  blocks[at] = stripMd(blocks[at]).trim();
  replaceToolText(blocks.join('\n\n'));
  return true;
}

function clearFormat() {
  const sel = selText();
  if (!sel) return;
  if (isSV() || !clearWholeBlock(currentBlock(), sel)) replaceSelection(stripMd(sel));
  toast('已清除格式');
}

/* ---------- inserts ---------- */

function dateTimeText(d) {
  const two = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + ' ' + two(d.getHours()) + ':' + two(d.getMinutes());
}

function insertDateTime() {
  replaceSelection(dateTimeText(new Date()));
}

function insertAtCaret(text) {
  if (isSV()) replaceSelection(text);
  else insertMarkdown(text);
}

function nextNoteNo(text, pattern) {
  let max = 0;
  for (const m of String(text).matchAll(pattern)) max = Math.max(max, Number(m[1]));
  return max + 1;
}

function appendToEnd(text) {
  replaceToolText(toolText().replace(/\s+$/, '') + text);
}

function insertFootnote() {
  if (!vditor) return;
  const n = nextNoteNo(toolText(), /\[\^(\d+)\]/g);
  insertAtCaret('[^' + n + ']');
  setTimeout(() => {
    appendToEnd('\n\n[^' + n + ']: 在这里填写脚注内容\n');
    toast('已在文末添加脚注 ' + n);
  }, FOOTNOTE_DELAY_MS);
}

function caretTo(node, atEnd) {
  const range = document.createRange();
  range.selectNodeContents(node);
  range.collapse(!atEnd);
  const sel = getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
}

function insertParagraph(where) {
  if (!vditor) return;
  const above = where === 'above';
  if (isSV()) {
    const area = editorEl();
    const caret = area.selectionStart;
    const line = area.view.state.doc.lineAt(caret);
    const at = above ? line.from : line.to;
    area.setRangeText('\n\n', at, at);
    area.setSelectionRange(above ? at : at + 2, above ? at : at + 2);
    area.focus();
    area.dispatchEvent(new Event('input', { bubbles: true }));
    onInput();
    return;
  }
  const block = currentBlock();
  if (!block) return;
  editorEl().focus();
  caretTo(block, !above);
  document.execCommand('insertParagraph');
  if (above && block.previousElementSibling) caretTo(block.previousElementSibling, false);
}

/* ---------- copying as HTML ---------- */

function markdownHTML(text) {
  try {
    return vditor.vditor.lute.Md2HTML(text);
  } catch (e) {
    return text;
  }
}

async function copyAsHTML(text) {
  const html = markdownHTML(String(text || ''));
  try {
    await window.api.writeClipboardHtml(html);
  } catch (e) {
    await window.api.writeClipboard(html).catch(() => {});
  }
  toast('已复制 HTML');
}

if (window.api) {
  Object.assign(commands, {
    'color-last': () => applyLastColor(),
    'pangu-doc': () => panguDocument(),
  });
}
