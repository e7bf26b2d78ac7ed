'use strict';
// The outline pane: the active document's headings, indented by level; a click scrolls to the
// heading, and while the editor scrolls the heading in view is marked.

const OUTLINE_TOP_PX = 40;
const OUTLINE_MARK_PX = 60;
const OUTLINE_REFRESH_MS = 350;
const OUTLINE_HEADING = /^(#{1,6})\s+(.*)$/;
const OUTLINE_FENCE = /^\s*(`{3,}|~{3,})/;

// Headings of Markdown text, outside fenced blocks: {level, text, line, offset}.
function mdHeadings(markdown) {
  const text = String(markdown || '');
  const out = [];
  let fence = '';
  let line = 0;
  for (let start = 0; start <= text.length; line++) {
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    const first = text[start];
    // Only lines that begin with "#", white space or a fence character can matter: the others
    // are passed over without being cut out of the text.
    if (first === '#' || first === '`' || first === '~' || /\s/.test(first || '')) {
      const row = text.slice(start, end);
      const f = OUTLINE_FENCE.exec(row);
      if (f) {
        if (!fence) fence = f[1][0];
        else if (f[1][0] === fence) fence = '';
      } else if (!fence && first === '#') {
        const h = OUTLINE_HEADING.exec(row);
        if (h) out.push({ level: h[1].length, text: h[2].replace(/(?:^|\s+)#+\s*$/, '').trimEnd(), line, offset: start });
      }
    }
    start = end + 1;
  }
  return out;
}

function headingElements() {
  const el = editorEl();
  if (!el || isSV()) return [];
  return Array.from(el.children).filter((c) => /^H[1-6]$/.test(c.tagName));
}

// A rendered heading's text without the kit's "#" marks and a trailing {#anchor}.
function headingText(el) {
  return el.textContent.replace(/^#{1,6}\s*/, '').replace(/\{#[^}]*\}\s*$/, '').trim();
}

function outlineItems() {
  const el = editorEl();
  if (!el) return [];
  if (isSV()) return mdHeadings(el.value);
  return headingElements().map((h) => ({ level: Number(h.tagName[1]), text: headingText(h), el: h }));
}

function scrollToHeading(i) {
  const el = editorEl();
  if (!el) return;
  if (isSV()) {
    const h = mdHeadings(el.value)[i];
    if (!h) return;
    el.focus();
    el.setSelectionRange(h.offset, h.offset);
    el.scrollLineTo(h.line, OUTLINE_TOP_PX);
    return;
  }
  layOutWholeView();
  const h = headingElements()[i];
  if (!h) return;
  const top = el.scrollTop + h.getBoundingClientRect().top - el.getBoundingClientRect().top - OUTLINE_TOP_PX;
  el.scrollTo({ top: Math.max(0, top), behavior: 'smooth' });
}

const OUTLINE_ROW_PX = 28;
const OUTLINE_OVERSCAN_ROWS = 10;

// The pane draws only the rows in view: thousands of rows would take the page half a second to lay out.
const outlineView = { items: [], min: 1, current: -1 };

function outlineRow(h, i, min, current) {
  const label = esc(h.text || '(空标题)');
  const pad = 12 + 16 * (h.level - min);
  const mark = i === current ? ' current' : '';
  return `<div class="ol-item l${h.level}${mark}" data-index="${i}" style="padding-left:${pad}px" title="${label}">${label}</div>`;
}

function drawOutlineRows() {
  const pane = document.getElementById('outline');
  const { items, min, current } = outlineView;
  if (!pane || !items.length) return;
  const first = Math.max(0, Math.floor(pane.scrollTop / OUTLINE_ROW_PX) - OUTLINE_OVERSCAN_ROWS);
  const last = Math.min(items.length, Math.ceil((pane.scrollTop + pane.clientHeight) / OUTLINE_ROW_PX) + OUTLINE_OVERSCAN_ROWS);
  const rows = [];
  for (let i = first; i < last; i++) rows.push(outlineRow(items[i], i, min, current));
  pane.innerHTML = `<div class="ol-space" style="height:${items.length * OUTLINE_ROW_PX}px">` +
    `<div class="ol-window" style="transform:translateY(${first * OUTLINE_ROW_PX}px)">${rows.join('')}</div></div>`;
}

function refreshOutline() {
  const pane = document.getElementById('outline');
  const shown = document.getElementById('pane-outline');
  // A hidden pane is drawn when it is shown.
  if (!pane || (shown && !shown.classList.contains('active'))) return;
  const items = outlineItems();
  outlineView.items = items;
  if (!items.length) {
    pane.innerHTML = '<div class="ol-empty">文档中还没有标题<br>用 # 开头写一个标题试试</div>';
    return;
  }
  outlineView.min = items.reduce((m, h) => Math.min(m, h.level), 6);
  outlineView.current = -1;
  drawOutlineRows();
  markCurrentHeading();
}

const refreshOutlineDebounced = debounce(refreshOutline, OUTLINE_REFRESH_MS);

// The last heading whose top is at most 60 px below the editor's top; headings are in document
// order, so their tops only grow. Right after a load the later blocks are not laid out yet: a
// heading without a box is below.
function markCurrentHeading() {
  const pane = document.getElementById('outline');
  const el = editorEl();
  if (!pane || !el || isSV()) return;
  const list = headingElements();
  const limit = el.getBoundingClientRect().top + OUTLINE_MARK_PX;
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const box = list[mid].getBoundingClientRect();
    if (box.height && box.top <= limit) lo = mid + 1;
    else hi = mid;
  }
  outlineView.current = lo - 1;
  pane.querySelectorAll('.ol-item').forEach((row) => row.classList.toggle('current', Number(row.dataset.index) === lo - 1));
}

function wireOutline() {
  const pane = document.getElementById('outline');
  pane.addEventListener('scroll', () => requestAnimationFrame(drawOutlineRows), { passive: true });
  pane.addEventListener('click', (e) => {
    const row = e.target.closest('.ol-item');
    if (row) scrollToHeading(Number(row.dataset.index));
  });
}

/* ---------- the kit's own outline ---------- */

// The kit redraws its outline from every heading of the document on each key, only to fill the
// document's table-of-contents blocks (its own outline pane is off): a third of a key's time in a
// long document. Without such a block nothing is drawn; with one, the drawing is redone only when
// the headings it is drawn from changed.
function kitOutlineForTocOnly(kit) {
  const outline = kit.outline;
  const render = outline.render.bind(outline);
  const last = { key: null, html: '' };
  outline.render = (v) => {
    const root = v.preview.element.style.display === 'block' ? v.preview.previewElement : v[v.currentMode].element;
    if (!root.querySelector('[data-type="toc-block"]')) return '';
    const key = tocHeadingsKey(root) + '\n' + v.options.preview.markdown.linkBase;
    if (key !== last.key) Object.assign(last, { key, html: render(v) });
    return last.html;
  };
}

// What the kit's drawing reads: each heading numbered by its place among the blocks, as the kit
// numbers it, with the caret mark left out.
function tocHeadingsKey(root) {
  let key = '';
  Array.from(root.children).forEach((item, index) => {
    if (!/^H[1-6]$/.test(item.tagName)) return;
    const cut = item.id.lastIndexOf('_');
    const id = item.id.substring(0, cut === -1 ? undefined : cut) + '_' + index;
    if (item.id !== id) item.id = id;
    key += item.outerHTML.replace('<wbr>', '');
  });
  return key;
}

if (window.api && document.getElementById('outline')) wireOutline();
