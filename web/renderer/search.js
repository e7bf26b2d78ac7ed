'use strict';
// The sidebar's search pane: every Markdown document of the open folder searched by the native
// side, the matching lines listed per file, and a click that opens the file on the match.

const GS_DELAY_MS = 250;
const GS_REVEAL_DELAY_MS = 80;
const GS_TOTAL_CAPPED = 3000;

// Page-wide and independent of the find bar's.
const gsOptions = { caseSensitive: false, wholeWord: false, regex: false };
const gsState = { seq: 0, files: [], timer: 0 };

/* ---------- code points and UTF-16 units ---------- */

// The native side counts characters (code points), the page UTF-16 units: the unit index where
// the `n`-th character of `text` starts, or the text's end.
function gsUnitIndex(text, n) {
  let i = 0;
  for (let k = 0; k < n && i < text.length; k++) {
    const c = text.charCodeAt(i);
    i += c >= 0xd800 && c <= 0xdbff && i + 1 < text.length ? 2 : 1;
  }
  return i;
}

// The match of a record as unit positions in its snippet.
function gsMatchRange(m) {
  const text = String(m.text || '');
  const start = gsUnitIndex(text, m.offset);
  const end = start + gsUnitIndex(text.slice(start), m.len);
  return { text, start, end };
}

/* ---------- drawing ---------- */

function gsTip(first, second, withButton) {
  const button = withButton ? '<button class="side-empty-btn" data-act="open-folder">打开文件夹</button>' : '';
  return `<div class="side-empty"><p>${first}<br>${second}</p>${button}</div>`;
}

function gsSummary(text) {
  $('#gs-summary').textContent = text;
}

// The file's folder below the open folder, "/" separated and closed by "/"; empty at the top.
function gsFolderText(path) {
  const rel = relativePath(path, state.folder);
  const cut = rel.lastIndexOf('/');
  return cut < 0 ? '' : rel.slice(0, cut + 1);
}

function gsRowMarkup(m, f, i, active) {
  const { text, start, end } = gsMatchRange(m);
  const shown = esc(text.slice(0, start)) + '<mark>' + esc(text.slice(start, end)) + '</mark>' + esc(text.slice(end));
  return `<div class="gs-row${active ? ' active' : ''}" data-f="${f}" data-m="${i}" title="第 ${m.line + 1} 行">${shown}</div>`;
}

function gsFileMarkup(file, f, folded) {
  return `<div class="gs-file${folded ? ' folded' : ''}" data-f="${f}" title="${esc(file.path)}">${ICON('chev')}` +
    `<span class="gs-name">${esc(file.name)}</span><span class="gs-dir">${esc(gsFolderText(file.path))}</span>` +
    `<span class="gs-pill">${file.matches.length}</span></div>`;
}

// Like the tree, the results draw only the rows in view: a search answers up to 3199 matches.
// Both kinds of row have a fixed height (style sheet), so the place of every row is known.
const GS_FILE_PX = 26;
const GS_ROW_PX = 24;
const GS_OVERSCAN_PX = 600;
const gsView = { rows: [], tops: [], height: 0, folded: new Set(), active: null, drawn: null };

function gsSetRows() {
  const rows = [];
  const tops = [];
  let height = 0;
  gsState.files.forEach((file, f) => {
    tops.push(height);
    rows.push({ f, m: -1 });
    height += GS_FILE_PX;
    if (gsView.folded.has(f)) return;
    for (let m = 0; m < file.matches.length; m++) {
      tops.push(height);
      rows.push({ f, m });
      height += GS_ROW_PX;
    }
  });
  Object.assign(gsView, { rows, tops, height });
  gsDrawRows();
}

// The first row that ends below `y`.
function gsRowAt(y) {
  const tops = gsView.tops;
  let lo = 0;
  let hi = tops.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (tops[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

function gsRowHtml({ f, m }) {
  const file = gsState.files[f];
  if (m < 0) return gsFileMarkup(file, f, gsView.folded.has(f));
  const a = gsView.active;
  return gsRowMarkup(file.matches[m], f, m, !!a && a.f === f && a.m === m);
}

function gsDrawRows() {
  const box = $('#gs-results');
  const rows = gsView.rows;
  if (!box || !rows.length) return;
  const first = gsRowAt(Math.max(0, box.scrollTop - GS_OVERSCAN_PX));
  const to = box.scrollTop + box.clientHeight + GS_OVERSCAN_PX;
  let last = first;
  while (last < rows.length && gsView.tops[last] < to) last++;
  // A scroll within the drawn margin keeps the rows as they are, and the elements a click holds.
  const d = gsView.drawn;
  if (d && d.rows === rows && d.first === first && d.last === last) return;
  gsView.drawn = { rows, first, last };
  const shown = rows.slice(first, last).map(gsRowHtml).join('');
  box.innerHTML = `<div class="gs-space" style="height:${gsView.height}px">` +
    `<div class="gs-window" style="transform:translateY(${gsView.tops[first]}px)">${shown}</div></div>`;
}

// Tips and errors take the pane's place; no earlier result is drawn over them.
function gsShowMarkup(html) {
  gsState.files = [];
  gsView.rows = [];
  gsView.drawn = null;
  $('#gs-results').innerHTML = html;
}

function gsShowResult(reply) {
  if (reply.error) {
    gsSummary(reply.error);
    gsShowMarkup('');
    return;
  }
  const files = Array.isArray(reply.files) ? reply.files : [];
  const total = reply.total || 0;
  gsSummary(files.length ? files.length + ' 个文件 · ' + total + (total >= GS_TOTAL_CAPPED ? '+' : '') + ' 处结果' : '没有找到');
  if (!files.length) {
    gsShowMarkup('');
    return;
  }
  gsState.files = files;
  gsView.folded = new Set();
  gsView.active = null;
  $('#gs-results').scrollTop = 0;
  gsSetRows();
}

function gsToggleFile(f) {
  if (gsView.folded.has(f)) gsView.folded.delete(f);
  else gsView.folded.add(f);
  gsSetRows();
}

/* ---------- searching ---------- */

// Only the answer of the newest search is drawn; the tips end the searches before them too.
async function runGlobalSearch() {
  clearTimeout(gsState.timer);
  const seq = ++gsState.seq;
  const input = $('#gs-input');
  if (!state.folder) {
    gsSummary('');
    gsShowMarkup(gsTip('先打开一个文件夹，', '就能在所有文档里搜索', true));
    return;
  }
  const query = input.value;
  if (!query.trim()) {
    gsSummary('');
    gsShowMarkup(gsTip('输入关键词，在当前文件夹的', '所有 Markdown 文档中搜索', false));
    return;
  }
  gsSummary('搜索中…');
  let reply;
  try {
    reply = await window.api.searchFolder(state.folder, { query, ...gsOptions });
  } catch (e) {
    reply = { error: String(e) };
  }
  if (seq !== gsState.seq) return;
  gsShowResult(reply || { error: '' });
}

function gsSearchSoon() {
  clearTimeout(gsState.timer);
  gsState.timer = setTimeout(runGlobalSearch, GS_DELAY_MS);
}

function openGlobalSearch() {
  toggleSidebar(true);
  switchTab('search');
  const input = $('#gs-input');
  const picked = selText();
  if (picked && !/[\r\n]/.test(picked) && picked.length < 80) input.value = picked;
  takeFocus(input);
  input.select();
  runGlobalSearch();
}

/* ---------- opening a match ---------- */

async function gsOpenMatch(row) {
  const f = Number(row.dataset.f);
  const file = gsState.files[f];
  const m = file && file.matches[Number(row.dataset.m)];
  if (!m) return;
  document.querySelectorAll('#gs-results .gs-row.active').forEach((r) => r.classList.remove('active'));
  row.classList.add('active');
  gsView.active = { f, m: Number(row.dataset.m) };
  const tab = await cmdOpenPath(file.path);
  if (!tab) return;
  const { text, start, end } = gsMatchRange(m);
  setTimeout(() => revealMatch(text.slice(start, end), m.line, m.col), GS_REVEAL_DELAY_MS);
}

// Case-blind and literal, whatever the find bar's options: the text as it was clicked.
function gsLiteral(text, flags) {
  return new RegExp(text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), flags);
}

// Occurrences, overlapping ones too, of `text` in `md` before its line `line`.
function gsCountBefore(md, line, text) {
  let end = 0;
  for (let n = 0; n < line; n++) {
    const at = md.indexOf('\n', end);
    if (at < 0) {
      end = md.length;
      break;
    }
    end = at + 1;
  }
  const head = md.slice(0, end);
  const re = gsLiteral(text, 'giu');
  let k = 0;
  for (let m = re.exec(head); m; m = re.exec(head)) {
    k++;
    re.lastIndex = m.index + 1;
  }
  return k;
}

// In source mode: the match at its own column when the line holds it there, else the first
// case-blind occurrence on the line, else the line's start. `col` counts characters.
function revealSourceMatch(text, line, col) {
  const area = editorEl();
  const doc = area.view.state.doc;
  const info = doc.line(Math.min(Math.max(line, 0), doc.lines - 1) + 1);
  const from = info.from;
  const lineText = info.text;
  let at = -1;
  if (typeof col === 'number') {
    const c = gsUnitIndex(lineText, col);
    if (lineText.slice(c, c + text.length).toLowerCase() === text.toLowerCase()) at = c;
  }
  if (at < 0 && text) {
    const m = gsLiteral(text, 'iu').exec(lineText);
    if (m) at = m.index;
  }
  area.focus();
  if (at < 0) area.setSelectionRange(from, from);
  else area.setSelectionRange(from + at, from + at + text.length);
  area.scrollLineTo(info.number - 1, area.clientHeight / 3, Math.max(at, 0));
}

// In rich mode: the (k + 1)-th occurrence in the rendered text, k counted in the Markdown above.
async function revealRichMatch(text, line) {
  const el = editorEl();
  const k = gsCountBefore(editorValue(), line, text);
  el.focus();
  const r = document.createRange();
  r.setStart(el, 0);
  r.collapse(true);
  const sel = getSelection();
  sel.removeAllRanges();
  sel.addRange(r);
  $('#find-input').value = text;
  const literal = { query: text, caseSensitive: false, wholeWord: false, regex: false };
  for (let i = 0; i <= k; i++) {
    if (!(await findNext(false, literal))) break;
  }
}

function revealMatch(text, line, col) {
  if (!editorEl() || !text) return;
  if (isSV()) revealSourceMatch(text, line, col);
  else revealRichMatch(text, line);
}

/* ---------- wiring ---------- */

function onGsResultsClick(e) {
  if (e.target.closest('[data-act="open-folder"]')) {
    runCommand('open-folder');
    return;
  }
  const head = e.target.closest('.gs-file');
  if (head) {
    gsToggleFile(Number(head.dataset.f));
    return;
  }
  const row = e.target.closest('.gs-row');
  if (row) gsOpenMatch(row);
}

function wireGlobalSearch() {
  Object.assign(commands, { 'global-search': () => openGlobalSearch() });
  const input = $('#gs-input');
  input.addEventListener('input', (e) => {
    if (!e.isComposing) gsSearchSoon();
  });
  input.addEventListener('compositionend', () => gsSearchSoon());
  input.addEventListener('keydown', (e) => {
    if (e.isComposing || e.keyCode === 229) return;
    if (e.key === 'Enter') {
      e.preventDefault();
      runGlobalSearch();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      input.value = '';
      runGlobalSearch();
    }
  });
  document.querySelectorAll('#pane-search .gs-opts button').forEach((b) => {
    b.addEventListener('click', () => {
      const key = b.dataset.opt;
      gsOptions[key] = !gsOptions[key];
      b.classList.toggle('active', gsOptions[key]);
      runGlobalSearch();
    });
  });
  const results = $('#gs-results');
  results.addEventListener('click', onGsResultsClick);
  results.addEventListener('scroll', () => requestAnimationFrame(gsDrawRows), { passive: true });
  window.addEventListener('resize', () => requestAnimationFrame(gsDrawRows));
  // A tip drawn earlier may speak of a folder state that has changed since: a pane shown with no
  // query draws it anew.
  const pane = $('#pane-search');
  // Hidden, the results have no height: rows are drawn again when they can be seen.
  new MutationObserver(() => {
    if (!pane.classList.contains('active')) return;
    if (!input.value.trim()) runGlobalSearch();
    else requestAnimationFrame(gsDrawRows);
  }).observe(pane, { attributes: true, attributeFilter: ['class'] });
  runGlobalSearch();
}

if (window.api && document.getElementById('gs-input')) wireGlobalSearch();
