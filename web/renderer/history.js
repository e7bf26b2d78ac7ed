'use strict';
// The version-history view: the stored versions of one document, each compared line by line
// with the document's current text, previewed or shown as source, copied, deleted or restored.

// Past either bound the changed block is shown whole as removed and added, so that one
// comparison's time stays bounded: line pairs, and (old + 1) × (new + 1) grid points.
const DIFF_PAIR_LIMIT = 4000000;
const DIFF_GRID_LIMIT = 4194304;
const DIFF_CONTEXT = 3;
const RESTORED_NOTICE_MS = 3000;

/* ---------- line difference ---------- */

// Lines as numbers, equal only where the lines are: an old line's number is its slot among the
// lines both sides have (only those need a match mask), else -1; a new line the old side lacks is -2.
function sharedLineSlots(a, b, from, endA, endB) {
  const ids = new Map();
  const oldIds = new Int32Array(endA - from);
  for (let i = from; i < endA; i++) {
    let id = ids.get(a[i]);
    if (id === undefined) {
      id = ids.size;
      ids.set(a[i], id);
    }
    oldIds[i - from] = id;
  }
  const slotOfId = new Int32Array(ids.size).fill(-1);
  const ys = new Int32Array(endB - from);
  let slots = 0;
  for (let j = from; j < endB; j++) {
    const id = ids.get(b[j]);
    if (id === undefined) {
      ys[j - from] = -2;
      continue;
    }
    if (slotOfId[id] < 0) slotOfId[id] = slots++;
    ys[j - from] = slotOfId[id];
  }
  const xs = oldIds.map((id) => slotOfId[id]);
  return { xs, ys, slots };
}

function pushLines(out, sign, lines, from, to) {
  for (let i = from; i < to; i++) out.push({ sign, text: lines[i] });
}

// The longest common subsequences of every old suffix with every new suffix, one bit per new
// line (Hyyrö's bit-parallel recurrence on both runs reversed): row r is for the old run's last r
// lines, and its zero bits below len count what they share with the new run's last len lines.
function suffixRows(xs, ys, slots, words) {
  const n = xs.length;
  const m = ys.length;
  const masks = new Int32Array(slots * words);
  for (let j = 0; j < m; j++) {
    if (ys[j] < 0) continue;
    const q = m - 1 - j;
    masks[ys[j] * words + (q >>> 5)] |= 1 << (q & 31);
  }
  const rows = new Int32Array((n + 1) * words);
  rows.fill(-1, 0, words);
  for (let r = 1; r <= n; r++) {
    const prev = (r - 1) * words;
    const cur = r * words;
    const slot = xs[n - r];
    if (slot < 0) {
      rows.copyWithin(cur, prev, cur);
      continue;
    }
    const mask = slot * words;
    let carry = 0;
    for (let w = 0; w < words; w++) {
      const v = rows[prev + w];
      const match = masks[mask + w];
      const kept = v & match;
      const sum = (v + kept + carry) | 0;
      // The carry out of the top bit, in 32-bit operations only.
      carry = (kept | (v & ~sum)) >>> 31;
      rows[cur + w] = sum | (v & ~match);
    }
  }
  return rows;
}

// The shortest edit script that, where a line can go either way, removes before it adds: at each
// unequal pair the old line goes if the rest still shares as many lines without it.
function diffByBits(a, b, from, endA, endB, out) {
  const { xs, ys, slots } = sharedLineSlots(a, b, from, endA, endB);
  const n = xs.length;
  const m = ys.length;
  const words = (m + 31) >>> 5;
  const rows = suffixRows(xs, ys, slots, words);
  // Lines the old run's last r share with the new run's last len. The bit count is written out:
  // a call to a page-wide function per word costs more than the count.
  const shared = (r, len) => {
    const base = r * words;
    const full = len >>> 5;
    let ones = 0;
    const end = (len + 31) >>> 5;
    for (let w = 0; w < end; w++) {
      let v = rows[base + w] & (w < full ? -1 : (1 << (len & 31)) - 1);
      v = (v - ((v >>> 1) & 0x55555555)) | 0;
      v = (v & 0x33333333) + ((v >>> 2) & 0x33333333);
      v = (v + (v >>> 4)) & 0x0f0f0f0f;
      v += v >>> 8;
      ones += (v + (v >>> 16)) & 0x3f;
    }
    return len - ones;
  };
  let i = 0;
  let j = 0;
  // What the rest of both runs shares, and what it shares without the old line at i (-1: not counted).
  let left = shared(n, m);
  let withoutOld = -1;
  while (i < n && j < m) {
    if (xs[i] === ys[j]) {
      out.push({ sign: ' ', text: a[from + i] });
      i++;
      j++;
      left--;
      withoutOld = -1;
      continue;
    }
    // Counted once per old line: past a new line it can only fall, so it stays below what is left.
    if (withoutOld < 0) withoutOld = shared(n - i - 1, m - j);
    if (withoutOld === left) {
      out.push({ sign: '-', text: a[from + i] });
      i++;
      withoutOld = -1;
    } else {
      out.push({ sign: '+', text: b[from + j] });
      j++;
    }
  }
  pushLines(out, '-', a, from + i, endA);
  pushLines(out, '+', b, from + j, endB);
}

function lineDiff(oldText, newText) {
  const a = String(oldText).split('\n');
  const b = String(newText).split('\n');
  const shorter = Math.min(a.length, b.length);
  let head = 0;
  while (head < shorter && a[head] === b[head]) head++;
  let endA = a.length;
  let endB = b.length;
  while (endA > head && endB > head && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  const out = [];
  pushLines(out, ' ', a, 0, head);
  const n = endA - head;
  const m = endB - head;
  if (n === 0 || m === 0 || n * m > DIFF_PAIR_LIMIT || (n + 1) * (m + 1) > DIFF_GRID_LIMIT) {
    pushLines(out, '-', a, head, endA);
    pushLines(out, '+', b, head, endB);
  } else {
    diffByBits(a, b, head, endA, endB, out);
  }
  pushLines(out, ' ', a, endA, a.length);
  return out;
}

const DIFF_CLASS = { ' ': 'hd-same', '-': 'hd-del', '+': 'hd-add' };

function diffLineHTML(line) {
  const sign = line.sign === ' ' ? '' : line.sign;
  const text = line.text === '' ? '&nbsp;' : esc(line.text);
  return `<div class="hd-line ${DIFF_CLASS[line.sign]}"><span class="hd-sign">${sign}</span><span class="hd-text">${text}</span></div>`;
}

function skippedHTML(count) {
  return `<div class="hd-skip">… ${count} 行未改动 …</div>`;
}

// Only lines near a change are shown; each run of the others becomes one marker line.
function diffHTML(oldText, newText) {
  const lines = lineDiff(oldText, newText);
  const shown = new Uint8Array(lines.length);
  let changed = false;
  lines.forEach((line, i) => {
    if (line.sign === ' ') return;
    changed = true;
    const to = Math.min(lines.length - 1, i + DIFF_CONTEXT);
    for (let k = Math.max(0, i - DIFF_CONTEXT); k <= to; k++) shown[k] = 1;
  });
  if (!changed) return '<div class="hd-same-all">与当前内容完全相同</div>';
  const parts = [];
  let hidden = 0;
  lines.forEach((line, i) => {
    if (!shown[i]) {
      hidden++;
      return;
    }
    if (hidden) parts.push(skippedHTML(hidden));
    hidden = 0;
    parts.push(diffLineHTML(line));
  });
  if (hidden) parts.push(skippedHTML(hidden));
  return `<div class="hd">${parts.join('')}</div>`;
}

/* ---------- time labels ---------- */

function twoDigits(n) {
  return String(n).padStart(2, '0');
}

function sameDate(a, b) {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

// Calendar dates, not 24-hour spans: a day of 23 or 25 hours still has one yesterday.
function fmtTime(ms, now = Date.now()) {
  const d = new Date(ms);
  const clock = [d.getHours(), d.getMinutes(), d.getSeconds()].map(twoDigits).join(':');
  const today = new Date(now);
  if (sameDate(d, today)) return '今天 ' + clock;
  if (sameDate(d, new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1))) return '昨天 ' + clock;
  const date = [String(d.getFullYear()).padStart(4, '0'), twoDigits(d.getMonth() + 1), twoDigits(d.getDate())];
  return date.join('-') + ' ' + clock;
}

/* ---------- the dialog ---------- */

// The open view, or null: its dialog, document tab and path, the versions, the selection, the mode
// and the text last read. Answers that arrive for a view no longer open are dropped.
let historyView = null;

function historyLive(view) {
  return historyView === view && tabs.includes(view.tab);
}

function historyBodyHTML() {
  const modes = [['diff', '与当前对比'], ['preview', '预览'], ['source', '源码']]
    .map(([mode, label]) => `<button data-mode="${mode}"${mode === 'diff' ? ' class="active"' : ''}>${label}</button>`)
    .join('');
  return '<div class="hist"><div class="hist-list"></div><div class="hist-main"><div class="hist-tools">' +
    `<div class="hist-modes">${modes}</div><span class="hist-gap"></span>` +
    '<button class="text-btn" data-act="copy">复制内容</button>' +
    '<button class="text-btn" data-act="remove">删除此版本</button>' +
    '<button class="primary-btn" data-act="restore">恢复此版本</button>' +
    '</div><div class="hist-view"></div></div></div>';
}

function historyEntryHTML(view, entry, i) {
  const selected = view.cur && view.cur.id === entry.id ? ' selected' : '';
  const oldest = i === view.list.length - 1 ? ' · 最早' : '';
  return `<div class="hist-item${selected}" data-index="${i}"><b>${esc(fmtTime(entry.time))}</b>` +
    `<div class="hist-size">${(entry.size / 1024).toFixed(1)} KB${oldest}</div></div>`;
}

function renderHistoryList(view) {
  let html = '<button class="hist-snap">＋ 为当前内容存一个版本</button>';
  if (!view.list.length) {
    html += '<div class="hist-empty"><div>还没有历史版本。</div><div>每次保存（Ctrl+S）都会自动记录一个版本，最多保留 100 个。</div></div>';
  }
  html += view.list.map((entry, i) => historyEntryHTML(view, entry, i)).join('');
  view.dialog.el.querySelector('.hist-list').innerHTML = html;
}

function previewVersion(view, box, text) {
  const dark = isDark();
  Vditor.preview(box, text, {
    cdn: VDITOR_CDN,
    lang: 'zh_CN',
    mode: dark ? 'dark' : 'light',
    theme: { current: dark ? 'dark' : 'light', path: VDITOR_CDN + '/dist/css/content-theme' },
    hljs: { enable: true, style: dark ? 'github-dark' : 'github', lineNumber: !!setting('codeLineNumbers', false) },
    math: { engine: 'KaTeX', inlineDigit: true },
    markdown: { toc: true, mark: true, footnotes: true, linkBase: view.tab.baseUrl || '' },
  });
}

function paintHistoryView(view, text) {
  const box = view.dialog.el.querySelector('.hist-view');
  if (view.mode === 'diff') {
    box.innerHTML = '<div class="hd-legend"><span class="hd-legend-del">− 此版本有、当前没有</span>' +
      '<span class="hd-legend-add">＋ 当前新增</span></div>' + diffHTML(text, vditorValueOf(view.tab));
  } else if (view.mode === 'source') {
    box.innerHTML = '';
    const pre = document.createElement('pre');
    pre.className = 'hist-source';
    pre.textContent = text;
    box.appendChild(pre);
  } else {
    box.innerHTML = '<div class="hist-preview"></div>';
    previewVersion(view, box.firstChild, text);
  }
}

// The version is read each time it is shown; only the newest request paints.
async function showHistoryEntry(view) {
  const shown = ++view.shown;
  const box = view.dialog.el.querySelector('.hist-view');
  const entry = view.cur;
  view.text = null;
  if (!entry) {
    box.innerHTML = '';
    return;
  }
  let text;
  try {
    text = await window.api.historyRead(view.path, entry.id);
  } catch (e) {
    if (shown === view.shown && historyLive(view)) box.textContent = String(e);
    return;
  }
  if (shown !== view.shown || !historyLive(view)) return;
  view.text = text;
  paintHistoryView(view, text);
}

// Fetches the list again and selects its newest entry.
async function reloadHistory(view) {
  const list = await window.api.historyList(view.path).catch(() => []);
  if (!historyLive(view)) return;
  view.list = Array.isArray(list) ? list : [];
  view.cur = view.list[0] || null;
  renderHistoryList(view);
  await showHistoryEntry(view);
}

async function snapshotCurrent(view) {
  const stored = await window.api.historySnapshot(view.path, vditorValueOf(view.tab));
  toast(stored ? '已保存当前版本' : '当前内容与最近一个版本相同');
  await reloadHistory(view);
}

// The text of the selected version: the one shown, else read now; null once the selection moved.
async function selectedVersionText(view) {
  const entry = view.cur;
  if (view.text !== null) return view.text;
  const text = await window.api.historyRead(view.path, entry.id);
  return entry === view.cur && historyLive(view) ? text : null;
}

async function copyVersion(view) {
  const text = await selectedVersionText(view);
  if (text === null) return;
  await window.api.invoke('plugin:clipboard-manager|write_text', { text });
  toast('已复制这个版本的内容');
}

async function removeVersion(view) {
  await window.api.historyRemove(view.path, view.cur.id);
  await reloadHistory(view);
}

// The restore becomes one undo step of its own, at once, after any typing still waiting for its
// step. The source view records its own changes and takes the text without the kit's passes.
function replaceEditorText(text) {
  if (isSV()) {
    editorEl().value = text;
    return;
  }
  const kit = vditor.vditor;
  kit.undo.addToUndoStack(kit);
  vditor.setValue(text);
  clearTimeout(kit.ir.processTimeoutId);
  kit.undo.addToUndoStack(kit);
}

async function restoreVersion(view) {
  const text = await selectedVersionText(view);
  if (text === null) return;
  // The text being replaced stays in the history, so the restore can be undone from there too.
  await window.api.historySnapshot(view.path, vditorValueOf(view.tab));
  if (!historyLive(view)) return;
  const tab = view.tab;
  activateTab(tab);
  const el = editorEl();
  const top = el ? el.scrollTop : 0;
  replaceEditorText(text);
  if (el) el.scrollTop = top;
  onInput();
  // Only the user's own save writes a restored version.
  tab.restoredVersion = true;
  view.dialog.close();
  toast('已恢复到该版本（尚未保存，按 Ctrl+S 保存）', RESTORED_NOTICE_MS);
}

const HISTORY_ACTIONS = { copy: copyVersion, remove: removeVersion, restore: restoreVersion };

function runHistoryAction(view, action) {
  if (!historyLive(view)) return;
  action(view).catch((e) => toast(String(e)));
}

function onHistoryClick(view, e) {
  const target = e.target.closest('button, .hist-item');
  if (!target) return;
  if (target.classList.contains('hist-snap')) {
    runHistoryAction(view, snapshotCurrent);
  } else if (target.classList.contains('hist-item')) {
    view.cur = view.list[Number(target.dataset.index)] || null;
    renderHistoryList(view);
    showHistoryEntry(view);
  } else if (target.dataset.mode) {
    view.mode = target.dataset.mode;
    view.dialog.el.querySelectorAll('.hist-modes button').forEach((b) => b.classList.toggle('active', b === target));
    showHistoryEntry(view);
  } else if (HISTORY_ACTIONS[target.dataset.act] && view.cur) {
    runHistoryAction(view, HISTORY_ACTIONS[target.dataset.act]);
  }
}

function historyPathOf(file) {
  if (typeof file === 'string' && file) return file;
  return activeTab ? activeTab.filePath : null;
}

// A file without a tab is opened in one first, so the view always works on that document.
async function openHistory(file) {
  const path = historyPathOf(file);
  if (!path) {
    toast('文档保存后才会有历史版本');
    return;
  }
  const tab = findTab(path) || (await cmdOpenPath(path));
  if (!tab || !tabs.includes(tab)) return;
  activateTab(tab);
  if (historyView) historyView.dialog.close();
  const view = { dialog: null, tab, path, list: [], cur: null, mode: 'diff', text: null, shown: 0 };
  view.dialog = openModal({
    title: esc('历史版本 · ' + basename(path)),
    body: historyBodyHTML(),
    wide: true,
    onClose: () => {
      if (historyView === view) historyView = null;
    },
  });
  historyView = view;
  view.dialog.el.classList.add('history');
  view.dialog.el.querySelector('.hist').addEventListener('click', (e) => onHistoryClick(view, e));
  await reloadHistory(view);
}

commands.history = (file) => openHistory(file);
const historyButton = document.getElementById('sb-history');
if (historyButton) historyButton.addEventListener('click', () => runCommand('history'));
