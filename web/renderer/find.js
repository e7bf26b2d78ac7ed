'use strict';
// The find bar: finds text in what the user sees, paints every match and the current one, steps
// with wrap-around, replaces one match or all. Escaped literal patterns are matched here; the
// user's own regular expressions in a worker that is ended past its deadline.

const FIND_LIMIT = 5000;
const FIND_REFRESH_MS = 200;
const FIND_DEADLINE_MS = 2000;
const FIND_MARGIN_PX = 60;
const REPLACE_SETTLE_MS = 30;
const FIND_SPECIAL = /[.*+?^${}()|[\]\\]/g;
const FIND_WORD_CHAR = '[\\p{L}\\p{N}_]';
// Text the user does not see as text: the kit's Markdown marks, the hidden MathML of formulas,
// copy buttons, scripts and styles.
const FIND_SKIPPED = '.vditor-ir__marker, .katex-mathml, .vditor-copy, script, style';
const FIND_TIMEOUT = new Error('find deadline');
const FIND_SUPERSEDED = new Error('a newer search');

const findbar = document.getElementById('findbar');
const findInput = document.getElementById('find-input');
const replaceInput = document.getElementById('replace-input');

// Page-wide, kept while the page lives. A match is {start, end} into the source text, or, in rich
// mode, also the DOM range and the text it covers.
// `pick`: the find text was typed; the search that answers for it selects its first match.
const findState = { caseSensitive: false, wholeWord: false, regex: false, matches: [], current: -1, bad: false, seq: 0, composing: false, pick: false };

/* ---------- the pattern ---------- */

// Null for an empty find text; a source that does not compile throws a SyntaxError.
function findRegex(global, query = findInput ? findInput.value : '', opts = findState) {
  if (!query) return null;
  let source = opts.regex ? query : query.replace(FIND_SPECIAL, '\\$&');
  if (opts.wholeWord) source = `(?<!${FIND_WORD_CHAR})(?:${source})(?!${FIND_WORD_CHAR})`;
  return new RegExp(source, (global ? 'g' : '') + (opts.caseSensitive ? '' : 'i') + 'u');
}

/* ---------- the worker for user patterns ---------- */

// `sent`: the texts the worker holds from the last search; the same texts again are not copied.
const findJobs = { worker: null, seq: 0, pending: new Map(), sent: null };

function findWorker() {
  if (findJobs.worker) return findJobs.worker;
  const worker = new Worker(new URL('find-worker.js', location.href).href);
  worker.onmessage = (e) => {
    const job = findJobs.pending.get(e.data.id);
    if (!job) return;
    findJobs.pending.delete(e.data.id);
    clearTimeout(job.timer);
    if ('error' in e.data) job.reject(new Error(e.data.error));
    else job.resolve(e.data.value);
  };
  worker.onerror = () => endFindWorker(new Error('find worker failed'));
  findJobs.worker = worker;
  return worker;
}

// A worker past its deadline is still matching: only ending it frees it.
function endFindWorker(reason) {
  if (findJobs.worker) findJobs.worker.terminate();
  findJobs.worker = null;
  findJobs.sent = null;
  for (const job of findJobs.pending.values()) {
    clearTimeout(job.timer);
    job.reject(reason);
  }
  findJobs.pending.clear();
}

// A search makes the searches still running worthless: a worker busy with one is ended, so the
// new one neither waits behind it nor shares its deadline.
function findInWorker(re, job) {
  const pending = [...findJobs.pending.values()];
  if (job.op === 'spans' && pending.length && pending.every((p) => p.op === 'spans')) endFindWorker(FIND_SUPERSEDED);
  return new Promise((resolve, reject) => {
    const id = ++findJobs.seq;
    const timer = setTimeout(() => endFindWorker(FIND_TIMEOUT), FIND_DEADLINE_MS);
    findJobs.pending.set(id, { resolve, reject, timer, op: job.op });
    const worker = findWorker();
    const message = { ...job, id, source: re.source, flags: re.flags };
    if (job.texts) {
      const sent = findJobs.sent;
      if (sent && sent.length === job.texts.length && sent.every((t, i) => t === job.texts[i])) message.texts = null;
      else findJobs.sent = job.texts;
    }
    worker.postMessage(message);
  });
}

/* ---------- collecting ---------- */

// A rich block's visible text, with the text nodes it is joined from and where each starts.
function blockText(block) {
  const nodes = [];
  const starts = [];
  let text = '';
  const walker = document.createTreeWalker(block, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => {
      if (n.nodeType === Node.TEXT_NODE) return NodeFilter.FILTER_ACCEPT;
      return n.matches(FIND_SKIPPED) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP;
    },
  });
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    nodes.push(n);
    starts.push(text.length);
    text += n.data;
  }
  return { text, nodes, starts };
}

// The text node holding the character at `at`, and the offset of that character in it.
function nodeAtOffset(block, at) {
  let lo = 0;
  let hi = block.starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (block.starts[mid] <= at) lo = mid;
    else hi = mid - 1;
  }
  const node = block.nodes[lo];
  return { node, offset: Math.min(at - block.starts[lo], node.data.length) };
}

// From the first character to just after the last, whatever formatting lies between.
function blockRange(block, start, end) {
  const a = nodeAtOffset(block, start);
  const b = nodeAtOffset(block, end - 1);
  const range = document.createRange();
  range.setStart(a.node, a.offset);
  range.setEnd(b.node, Math.min(b.offset + 1, b.node.data.length));
  return range;
}

function findTexts() {
  const el = editorEl();
  if (isSV()) return { texts: [el.value], blocks: null };
  const blocks = Array.from(el.children, blockText);
  return { texts: blocks.map((b) => b.text), blocks };
}

function spansToMatches(spans, texts, blocks) {
  const out = [];
  for (let i = 0; i < spans.length; i += 3) {
    const [t, start, end] = [spans[i], spans[i + 1], spans[i + 2]];
    if (!blocks) out.push({ start, end });
    else out.push({ start, end, range: blockRange(blocks[t], start, end), text: texts[t].slice(start, end) });
  }
  return out;
}

// The matches of the bar's pattern (or of `using`, a find text with its options) in the active
// document; null when a newer search began meanwhile.
async function collectFind(using) {
  const seq = ++findState.seq;
  const found = { matches: [], bad: false };
  let re;
  try {
    re = using ? findRegex(true, using.query, using) : findRegex(true);
  } catch (e) {
    return { ...found, bad: true };
  }
  if (!re || !editorEl()) return found;
  const { texts, blocks } = findTexts();
  let spans;
  if ((using || findState).regex) {
    try {
      spans = await findInWorker(re, { op: 'spans', texts, limit: FIND_LIMIT });
    } catch (e) {
      return seq === findState.seq ? { ...found, bad: true } : null;
    }
  } else {
    spans = findSpans(re, texts, FIND_LIMIT);
  }
  if (seq !== findState.seq) return null;
  // An edit while the worker ran changed the blocks; the refresh every edit brings follows. The
  // kit also redraws blocks without an edit, as the caret moves: no match needs no nodes, and must
  // not leave the last matches painted.
  if (spans.length && blocks && blocks.some((b) => b.nodes.some((n) => !n.isConnected))) return null;
  return { matches: spansToMatches(spans, texts, blocks), bad: false };
}

/* ---------- painting and counting ---------- */

function clearFindHighlights() {
  if (typeof CSS === 'undefined' || !CSS.highlights) return;
  CSS.highlights.delete('find-all');
  CSS.highlights.delete('find-cur');
}

function paintFind(all) {
  if (typeof CSS === 'undefined' || !CSS.highlights || typeof Highlight !== 'function') return;
  const ranges = findState.matches.map((m) => m.range).filter(Boolean);
  if (!ranges.length) {
    clearFindHighlights();
    return;
  }
  if (all) CSS.highlights.set('find-all', new Highlight(...ranges));
  const cur = findState.matches[findState.current];
  if (cur && cur.range) CSS.highlights.set('find-cur', new Highlight(cur.range));
  else CSS.highlights.delete('find-cur');
}

function findCountText(query, bad, total, current) {
  if (!query) return '';
  if (bad) return '正则有误';
  if (!total) return '无结果';
  return current >= 0 ? `${current + 1} / ${total}` : `共 ${total} 处`;
}

function showFindCount() {
  const count = document.getElementById('find-count');
  if (count) count.textContent = findCountText(findInput.value, findState.bad, findState.matches.length, findState.current);
  findbar.classList.toggle('bad-re', findState.bad);
}

function findShown() {
  return !!findbar && !findbar.hidden;
}

function keepFound(found) {
  findState.matches = found.matches;
  findState.bad = found.bad;
  const n = found.matches.length;
  if (findState.current >= n) findState.current = n - 1;
}

// Answers the number of matches.
async function refreshFind() {
  if (!findShown()) return 0;
  // A refresh an edit queued must not search the half-composed text; the composition's end does.
  if (findState.composing) return findState.matches.length;
  const found = await collectFind();
  if (!found) return findState.matches.length;
  keepFound(found);
  paintFind(true);
  showFindCount();
  if (findState.pick) pickTypedMatch();
  return found.matches.length;
}

const refreshFindSoon = debounce(refreshFind, FIND_REFRESH_MS);

/* ---------- stepping ---------- */

// Line index and column of an offset in the source text.
function sourcePlace(text, offset) {
  let line = 0;
  let from = 0;
  for (let at = text.indexOf('\n'); at >= 0 && at < offset; at = text.indexOf('\n', at + 1)) {
    line++;
    from = at + 1;
  }
  return { line, column: offset - from };
}

function gotoMatch(i) {
  const m = findState.matches[i];
  const el = editorEl();
  if (!m || !el) return;
  findState.current = i;
  if (isSV()) {
    el.focus();
    el.setSelectionRange(m.start, m.end);
    const place = sourcePlace(el.value, m.start);
    el.scrollLineTo(place.line, el.clientHeight / 3, place.column);
  } else {
    layOutWholeView();
    const sel = getSelection();
    sel.removeAllRanges();
    sel.addRange(m.range.cloneRange());
    const box = el.getBoundingClientRect();
    const r = m.range.getBoundingClientRect();
    if (r.top - box.top < FIND_MARGIN_PX || box.bottom - r.bottom < FIND_MARGIN_PX) {
      el.scrollTop += r.top - box.top - el.clientHeight / 3;
    }
  }
  if (!findShown()) return;
  paintFind(false);
  showFindCount();
}

// First index whose key is at or after `at` (list sorted by that key).
function firstAtOrAfter(list, at, key) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (key(list[mid]) < at) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function sameRange(a, b) {
  return a.compareBoundaryPoints(Range.START_TO_START, b) === 0 && a.compareBoundaryPoints(Range.END_TO_END, b) === 0;
}

function nextIndex(backwards) {
  const list = findState.matches;
  const el = editorEl();
  if (isSV()) {
    if (backwards) return firstAtOrAfter(list, el.selectionStart, (m) => m.start) - 1;
    return firstAtOrAfter(list, el.selectionEnd, (m) => m.start);
  }
  const step = backwards ? -1 : 1;
  const sel = getSelection();
  const inside = sel.rangeCount > 0 && el.contains(sel.anchorNode);
  const current = list[findState.current];
  if (!inside) return findState.current >= 0 ? findState.current + step : backwards ? list.length - 1 : 0;
  const range = sel.getRangeAt(0);
  if (current && sameRange(range, current.range)) return findState.current + step;
  const starts = (m) => m.range.compareBoundaryPoints(Range.START_TO_START, range) < 0;
  if (backwards) {
    for (let i = list.length - 1; i >= 0; i--) if (starts(list[i])) return i;
    return -1;
  }
  // The match's end against the selection's start.
  return list.findIndex((m) => m.range.compareBoundaryPoints(Range.START_TO_END, range) >= 0 && !sameRange(m.range, range));
}

// `using` ({query, caseSensitive, wholeWord, regex}) finds that text instead of the bar's, with
// the bar's own options left as they are. Answers whether a match was reached.
async function findNext(backwards, using) {
  let n;
  if (findShown() && !using) {
    n = await refreshFind();
  } else {
    const found = await collectFind(using);
    if (!found) return false;
    keepFound(found);
    n = found.matches.length;
  }
  if (!n) return false;
  let i = nextIndex(!!backwards);
  if (i < 0 || i >= n) i = backwards ? n - 1 : 0;
  gotoMatch(i);
  return true;
}

/* ---------- replacing ---------- */

function singleRegex() {
  try {
    return findRegex(false);
  } catch (e) {
    return null;
  }
}

// A user pattern's replacement is worked out in the worker too; past its deadline, nothing.
async function workedOut(re, job, local) {
  if (!findState.regex) return local();
  try {
    return await findInWorker(re, job);
  } catch (e) {
    findState.bad = true;
    findState.matches = [];
    clearFindHighlights();
    showFindCount();
    return undefined;
  }
}

async function replaceOne() {
  const single = singleRegex();
  if (!single) return;
  const replacement = replaceInput.value;
  const el = editorEl();
  if (isSV()) {
    const [s, e] = [el.selectionStart, el.selectionEnd];
    const picked = el.value.slice(s, e);
    if (e > s) {
      const out = await workedOut(single, { op: 'selection', text: picked, replacement },
        () => findReplaceSelection(single, picked, replacement));
      if (out === undefined) return;
      if (out !== null && el.value.slice(s, e) === picked) {
        el.setRangeText(out, s, e, 'end');
        onInput();
      }
    }
  } else {
    const m = findState.matches[findState.current];
    if (!m) {
      await findNext(false);
      return;
    }
    const out = await workedOut(single, { op: 'one', text: m.text, replacement },
      () => findReplacement(single, m.text, replacement, true));
    if (out === undefined) return;
    takeFocus(el);
    const sel = getSelection();
    sel.removeAllRanges();
    sel.addRange(m.range.cloneRange());
    document.execCommand('insertText', false, out);
    onInput();
    replaceInput.focus();
  }
  const at = findState.current;
  setTimeout(async () => {
    const n = await refreshFind();
    if (n) gotoMatch(Math.max(0, Math.min(at, n - 1)));
    replaceInput.focus();
  }, REPLACE_SETTLE_MS);
}

// The editor's whole text at once: one undo step in either mode.
function putReplacedText(text) {
  if (isSV()) editorEl().value = text;
  else vditor.setValue(text);
}

async function replaceAll() {
  let global;
  try {
    global = findRegex(true);
  } catch (e) {
    return;
  }
  if (!global) return;
  const single = singleRegex();
  const replacement = replaceInput.value;
  // The source text as it stands: the editor's Markdown of it may add a final line break.
  const text = isSV() ? editorEl().value : editorValue();
  const result = await workedOut(global, { op: 'all', text, replacement },
    () => findReplaceAll(global, single, text, replacement, false));
  if (result === undefined) return;
  if (!result.count) {
    toast('没有可替换的内容');
    return;
  }
  const el = editorEl();
  const top = el.scrollTop;
  putReplacedText(result.text);
  onInput();
  el.scrollTop = top;
  findState.current = -1;
  refreshFind();
  toast('已替换 ' + result.count + ' 处（' + MOD + '+Z 可撤销）');
}

/* ---------- the bar ---------- */

function openFind(withReplace) {
  if (!findbar) return;
  const picked = selText();
  findbar.hidden = false;
  findbar.querySelector('.fb-replace').hidden = !withReplace;
  if (picked && !/[\r\n]/.test(picked)) findInput.value = picked;
  findInput.focus();
  findInput.select();
  refreshFind();
}

function closeFind() {
  findbar.hidden = true;
  findState.pick = false;
  findState.composing = false;
  clearFindHighlights();
  focusEditor();
}

// The find text changed: in rich mode the first match is selected at once, the focus staying in
// the input. Nothing moves while an input method composes. A refresh that an earlier edit queued
// may answer in place of this search: whichever answers first for this text selects.
function findTyped() {
  findState.current = -1;
  findState.pick = true;
  return refreshFind();
}

function pickTypedMatch() {
  findState.pick = false;
  const n = findState.matches.length;
  if (!n || isSV() || findState.composing || document.activeElement !== findInput) return;
  gotoMatch(Math.max(0, Math.min(nextIndex(false), n - 1)));
  findInput.focus();
}

// Tab goes round the bar (Shift+Tab may come as the left-tab key, named by its code only): the find text, the replace row when shown, then the buttons.
function findTabOrder() {
  const replaceRow = findbar.querySelector('.fb-replace');
  const row = replaceRow.hidden ? [] : [replaceInput, ...replaceRow.querySelectorAll('button')];
  return [findInput, ...row, ...findbar.querySelectorAll('.fb-find button')];
}

function keyInBar(e) {
  if (e.isComposing || e.keyCode === 229) return;
  if (e.key === 'Escape' && e.target.tagName === 'BUTTON') {
    e.preventDefault();
    closeFind();
  } else if ((e.key === 'Tab' || e.keyCode === 9) && !e.ctrlKey && !e.altKey && !e.metaKey) {
    const order = findTabOrder();
    const at = order.indexOf(document.activeElement);
    if (at < 0) return;
    e.preventDefault();
    order[(at + (e.shiftKey ? order.length - 1 : 1)) % order.length].focus();
  }
}

function keyOfFindField(e, onEnter) {
  if (e.isComposing || e.keyCode === 229) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    closeFind();
  } else if (e.key === 'Enter') {
    e.preventDefault();
    onEnter(e);
  }
}

function toggleFindOption(button) {
  const opt = button.dataset.opt;
  findState[opt] = !findState[opt];
  button.classList.toggle('on', findState[opt]);
  findState.current = -1;
  refreshFind();
  findInput.focus();
}

async function stepFromBar(backwards) {
  await findNext(backwards);
  findInput.focus();
}

function wireFind() {
  Object.assign(commands, {
    find: () => openFind(false),
    replace: () => openFind(true),
  });
  findInput.addEventListener('compositionstart', () => { findState.composing = true; });
  findInput.addEventListener('compositionend', () => {
    findState.composing = false;
    findTyped();
  });
  findInput.addEventListener('input', (e) => {
    if (!e.isComposing && !findState.composing) findTyped();
  });
  findbar.addEventListener('keydown', keyInBar);
  findInput.addEventListener('keydown', (e) => keyOfFindField(e, (ev) => stepFromBar(ev.shiftKey)));
  replaceInput.addEventListener('keydown', (e) => keyOfFindField(e, () => replaceOne()));
  findbar.querySelectorAll('.find-opt').forEach((b) => b.addEventListener('click', () => toggleFindOption(b)));
  document.getElementById('find-prev').addEventListener('click', () => stepFromBar(true));
  document.getElementById('find-next').addEventListener('click', () => stepFromBar(false));
  document.getElementById('find-close').addEventListener('click', () => closeFind());
  document.getElementById('replace-one').addEventListener('click', () => replaceOne());
  document.getElementById('replace-all').addEventListener('click', () => replaceAll());
}

if (window.api && findbar) wireFind();
