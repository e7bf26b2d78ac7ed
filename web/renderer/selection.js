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
