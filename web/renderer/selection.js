'use strict';
// What every editing tool asks of a selection: its word count, replacing it, and the rich
// editor's block at the caret. The source view draws only the lines on screen, so in source mode
// selections are read from its text surface, never from the DOM selection.

const SELECTION_CJK = /[\u3400-\u9FFF\uF900-\uFAFF]/g;
const SELECTION_WORD = /[A-Za-z0-9\u00C0-\u024F']+/g;

// Kana and Hangul are left out here; the document count has its own rules.
function countWords(text) {
  const s = String(text === undefined || text === null ? '' : text);
  // Every counted ideograph is one UTF-16 unit, so the units removed are the count.
  const spaced = s.replace(SELECTION_CJK, ' ');
  const ideographs = s.length - s.replace(SELECTION_CJK, '').length;
  return ideographs + (spaced.match(SELECTION_WORD) || []).length;
}

// The rich mode parses inserted text as HTML: Markdown must arrive there as text.
function selectionAsText(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function replaceSelection(text) {
  const el = editorEl();
  if (!el) return;
  const insert = String(text === undefined || text === null ? '' : text);
  if (isSV()) {
    el.setRangeText(insert, el.selectionStart, el.selectionEnd, 'end');
    el.focus();
    el.dispatchEvent(new Event('input', { bubbles: true }));
    return;
  }
  el.focus();
  const sel = window.getSelection();
  if (sel && !sel.isCollapsed) vditor.deleteValue();
  vditor.insertValue(selectionAsText(insert));
  onInput();
}

function currentBlock() {
  if (!vditor || isSV()) return null;
  const root = editorEl();
  const sel = window.getSelection();
  let node = sel ? sel.anchorNode : null;
  if (!root || !node || node === root || !root.contains(node)) return null;
  while (node.parentNode !== root) node = node.parentNode;
  return node.nodeType === 1 ? node : null;
}

/* ---------- Ctrl+End in the rich editor ---------- */

// Blocks that hold other blocks: a document can end inside their last child.
const HOLDING_BLOCKS = new Set(['BLOCKQUOTE', 'UL', 'OL', 'LI']);
// Blocks the rich view shows as a rendering beside their hidden source: the web view's own move
// to the end lands in the rendering, where typed keys are lost, so the caret goes into the source.
const SOURCE_BLOCK_TYPES = new Set(['code-block', 'math-block', 'html-block', 'yaml-front-matter']);

// A block that takes no caret (a table of contents) leaves the end to the block before it.
function innermostLastBlock(root) {
  let block = root.lastElementChild;
  while (block && !block.isContentEditable) block = block.previousElementSibling;
  while (block && HOLDING_BLOCKS.has(block.tagName)) {
    const last = block.lastElementChild;
    if (!last || !(last.hasAttribute('data-block') || last.tagName === 'LI')) break;
    block = last;
  }
  return block;
}

function lastTextIn(el, skip) {
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => (skip && n.parentElement.closest(skip) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  let last = null;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) last = n;
  return last;
}

// The end of the last block's own text, or null where the web view's own move lands there: the
// source of a block shown rendered (before its final line break, so a key extends the last line),
// a heading's words (a setext heading's underline follows them), the source of an inline part
// shown rendered at the block's end, and the end of the last block that takes a caret when one
// that takes none follows it.
function documentEndPlace(root) {
  const block = innermostLastBlock(root);
  if (!block) return null;
  if (block.classList.contains('vditor-ir__node') && SOURCE_BLOCK_TYPES.has(block.dataset.type)) {
    const code = block.querySelector('.vditor-ir__marker--pre code');
    if (!code) return null;
    const text = lastTextIn(code);
    if (!text) return { node: code, offset: code.childNodes.length, expand: block };
    const offset = text.data.endsWith('\n') ? text.data.length - 1 : text.data.length;
    return { node: text, offset, expand: block };
  }
  if (/^H[1-6]$/.test(block.tagName)) {
    const text = lastTextIn(block, '[data-type="heading-marker"]');
    return text ? { node: text, offset: text.data.length, expand: null } : null;
  }
  // The web view's move lands in an inline part's rendering (an entity's), where keys are lost.
  const text = lastTextIn(block);
  const shown = text && text.parentElement.closest('.vditor-ir__preview');
  const inline = shown && shown.parentElement.closest('.vditor-ir__node');
  if (inline && inline !== block && block.contains(inline)) {
    const source = lastTextIn(inline, '.vditor-ir__preview');
    if (source) return { node: source, offset: source.data.length, expand: inline };
  }
  if (root.lastElementChild.contains(block)) return null;
  return { node: block, offset: block.childNodes.length, expand: null };
}

// The kit shows a block's source only while it is marked open; it marks it on clicks and arrows.
function openSourceBlock(root, block) {
  root.querySelectorAll('.vditor-ir__node--expand').forEach((el) => el.classList.remove('vditor-ir__node--expand'));
  block.classList.add('vditor-ir__node--expand');
  block.classList.remove('vditor-ir__node--hidden');
}

// Ctrl+End, and Ctrl+Shift+End selecting from where the selection starts to that same end.
function onDocumentEndKey(e) {
  if (e.key !== 'End' || !(e.ctrlKey || e.metaKey) || e.altKey || e.isComposing || e.defaultPrevented) return;
  if (!vditor || isSV()) return;
  const root = editorEl();
  if (!root || !root.contains(e.target)) return;
  const place = documentEndPlace(root);
  if (!place) return;
  e.preventDefault();
  if (place.expand) openSourceBlock(root, place.expand);
  const sel = getSelection();
  if (e.shiftKey && sel.anchorNode && root.contains(sel.anchorNode)) {
    sel.setBaseAndExtent(sel.anchorNode, sel.anchorOffset, place.node, place.offset);
  } else {
    sel.collapse(place.node, place.offset);
  }
  // The place is in the last block, which the view's bottom margin leaves on screen.
  root.scrollTop = root.scrollHeight;
}

if (window.api) document.addEventListener('keydown', onDocumentEndKey);
