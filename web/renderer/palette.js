'use strict';
// The palette: one overlay for quick open (files), commands (">"), the active document's headings
// ("#") and go to line (":"), ranked by a small fuzzy matcher; and the shortcut sheet drawn from
// the same command rows.

// Label, key hint, command id, arguments.
const PALETTE_COMMANDS = [
  ['新建文档', 'Ctrl+N', 'new'],
  ['打开文件…', 'Ctrl+O', 'open'],
  ['打开文件夹…', 'Ctrl+Shift+O', 'open-folder'],
  ['保存', 'Ctrl+S', 'save'],
  ['另存为…', 'Ctrl+Shift+S', 'save-as'],
  ['全部保存', 'Ctrl+Alt+S', 'save-all'],
  ['关闭标签页', 'Ctrl+W', 'close-tab'],
  ['重新打开关闭的标签页', 'Ctrl+Shift+T', 'reopen-tab'],
  ['历史版本（查看 / 对比 / 恢复）', '', 'history'],
  ['导出为 PDF', '', 'export', 'pdf'],
  ['导出为 Word (.docx)', '', 'export', 'docx'],
  ['导出为 HTML（单文件）', '', 'export', 'html'],
  ['导出为长图 PNG', '', 'export', 'png'],
  ['复制到微信公众号（带排版）', 'Ctrl+Alt+W', 'copy-wechat'],
  ['复制到知乎', '', 'copy-zhihu'],
  ['复制为 HTML', '', 'copy-html-doc'],
  ['复制为 Markdown', 'Ctrl+Shift+C', 'copy-md'],
  ['立即同步', '', 'sync-now'],
  ['同步设置', '', 'sync-settings'],
  ['上传文档中的本地图片到图床', '', 'upload-all-images'],
  ['清理未使用的图片', '', 'clean-images'],
  ['AI 写作助手', 'Ctrl+Shift+A', 'ai'],
  ['AI：润色选中内容', '', 'ai', 'polish'],
  ['AI：续写', '', 'ai', 'continue'],
  ['AI：总结全文', '', 'ai', 'summary'],
  ['AI：生成标题', '', 'ai', 'title'],
  ['AI：翻译成英文', '', 'ai', 'to-en'],
  ['AI：改写成视频口播稿', '', 'ai', 'script'],
  ['查找', 'Ctrl+F', 'find'],
  ['替换', 'Ctrl+H', 'replace'],
  ['在文件夹中搜索', 'Ctrl+Shift+F', 'global-search'],
  ['源代码模式', 'Ctrl+/', 'toggle-source'],
  ['显示 / 隐藏侧边栏', 'Ctrl+Shift+L', 'toggle-sidebar'],
  ['大纲', 'Ctrl+Shift+1', 'sidebar-tab', 'outline'],
  ['文件', 'Ctrl+Shift+2', 'sidebar-tab', 'files'],
  ['专注模式', 'F8', 'focus-mode'],
  ['打字机模式', 'F9', 'typewriter'],
  ['沉浸写作', 'F11', 'immersive'],
  ['正文宽度：窄', '', 'editor-width', 720],
  ['正文宽度：标准', '', 'editor-width', 860],
  ['正文宽度：宽', '', 'editor-width', 1000],
  ['正文宽度：铺满', '', 'editor-width', 0],
  ['主题：GitHub', '', 'theme', 'github'],
  ['主题：暖阳', '', 'theme', 'penlume'],
  ['主题：Newsprint', '', 'theme', 'newsprint'],
  ['主题：Pixyll', '', 'theme', 'pixyll'],
  ['主题：Night 夜间', '', 'theme', 'night'],
  ['主题：Dracula', '', 'theme', 'dracula'],
  ['主题：跟随系统', '', 'theme', 'auto'],
  ['插入 YAML 文档属性', '', 'front-matter'],
  ['插入目录 [toc]', '', 'insert', '\n[toc]\n'],
  ['插入提示块（NOTE）', '', 'callout', 'NOTE'],
  ['插入警告块（WARNING）', '', 'callout', 'WARNING'],
  ['整理排版：中英文之间加空格（全文）', '', 'pangu-doc'],
  ['设置写作目标', '', 'set-goal'],
  ['偏好设置', 'Ctrl+,', 'preferences'],
  ['快捷键一览', '', 'shortcuts'],
  ['Markdown 语法参考', '', 'help'],
  ['重命名当前文件', 'F2', 'rename-path'],
  ['在文件夹中显示当前文件', '', 'reveal'],
];

const PALETTE_MAX_FILES = 60;
const GOTO_LINE_DELAY_MS = 60;
const PALETTE_BLANK = /\s/;

/* ---------- fuzzy matching ---------- */

// Lower case that keeps every character at its place: a character whose lower case is longer
// (İ) stays as it is, so marks land on the text as shown.
function paletteLower(text) {
  const lower = text.toLowerCase();
  if (lower.length === text.length) return lower;
  let out = '';
  for (const ch of text) {
    const l = ch.toLowerCase();
    out += l.length === ch.length ? l : ch;
  }
  return out;
}

// A query made ready once for every text it is tried on: lower case, and its letters without blanks.
function paletteQuery(query) {
  const q = paletteLower(String(query));
  return { q, letters: [...q].filter((ch) => !PALETTE_BLANK.test(ch)) };
}

// A character after which a word starts: white space or one of / \ _ - .
function paletteWordBreak(t, i) {
  const c = t.charCodeAt(i);
  if (c === 47 || c === 92 || c === 95 || c === 45 || c === 46 || c === 32 || (c >= 9 && c <= 13)) return true;
  return c > 127 && PALETTE_BLANK.test(t[i]);
}

// `t` is already lower case. Answers the score, or null when the query misses; `hits`, when
// given, takes the units of the characters found. Scoring a text allocates nothing.
function paletteScore(t, query, hits) {
  const at = t.indexOf(query.q);
  if (at >= 0) {
    if (hits) for (let i = 0; i < query.q.length; i++) hits.push(at + i);
    return 1000 - 2 * at - 0.1 * t.length;
  }
  let score = 0;
  let next = 0;
  let found = false;
  const letters = query.letters;
  for (let n = 0; n < letters.length; n++) {
    const ch = letters[n];
    const i = t.indexOf(ch, next);
    if (i < 0) return null;
    score += i === next && found ? 8 : 1;
    if (i === 0 || paletteWordBreak(t, i - 1)) score += 5;
    if (hits) for (let k = 0; k < ch.length; k++) hits.push(i + k);
    next = i + ch.length;
    found = true;
  }
  return score - 0.05 * t.length;
}

function paletteMatch(t, query) {
  const hits = [];
  const score = paletteScore(t, query, hits);
  return score === null ? null : { score, hits };
}

function fuzzy(text, query) {
  if (!query) return { score: 0, hits: [] };
  return paletteMatch(paletteLower(String(text)), paletteQuery(query));
}

// The text escaped, with the hit units marked.
function paletteMarked(text, hits) {
  const s = String(text);
  if (!hits || !hits.length) return esc(s);
  const marked = new Set(hits);
  let out = '';
  let i = 0;
  while (i < s.length) {
    const on = marked.has(i);
    let j = i + 1;
    while (j < s.length && marked.has(j) === on) j++;
    out += on ? '<mark>' + esc(s.slice(i, j)) + '</mark>' : esc(s.slice(i, j));
    i = j;
  }
  return out;
}

// Highest score first; equal scores keep their order.
function paletteRanked(list) {
  return list.map((e, i) => [e, i]).sort((a, b) => b[0].score - a[0].score || a[1] - b[1]).map((p) => p[0]);
}

// The `limit` best offered, in ranked order, without sorting them all: each one goes in after
// every kept entry that scores as high, and one that cannot get in is never made.
function paletteKeeper(limit) {
  const top = [];
  return {
    top,
    takes: (score) => top.length < limit || score > top[limit - 1].score,
    add(e) {
      let lo = 0;
      let hi = top.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (top[mid].score >= e.score) lo = mid + 1;
        else hi = mid;
      }
      top.splice(lo, 0, e);
      if (top.length > limit) top.pop();
    },
  };
}

function paletteBest(list, limit) {
  const keep = paletteKeeper(limit);
  for (const e of list) if (keep.takes(e.score)) keep.add(e);
  return keep.top;
}

/* ---------- the entries of each mode ---------- */

function paletteKeyText(key) {
  return String(key).replace(/Ctrl/g, MOD);
}

const paletteCommandKey = (cmd, args) => JSON.stringify([cmd, ...args]);

// The title-bar menus' words for each command they run: a theme is found by what its menu says.
function paletteMenuWords() {
  const words = new Map();
  const visit = (items, path) => {
    for (const item of items || []) {
      if (!item || typeof item !== 'object') continue;
      const here = [...path, item.label];
      if (item.items) visit(item.items, here);
      else if (item.run && item.run.command) words.set(paletteCommandKey(item.run.command[0], item.run.command.slice(1)), here.join(' › '));
    }
  };
  if (typeof template === 'function') for (const menu of template()) visit(menu.items, [menu.label]);
  return words;
}

// A row found only through its menu words or its command's name ranks below every row whose
// label matches, and shows where the menu has it.
const PALETTE_MENU_RANK = 2000;

function commandEntries(query) {
  const out = [];
  const menuWords = query ? paletteMenuWords() : new Map();
  for (const [label, key, cmd, ...args] of PALETTE_COMMANDS) {
    const keyText = key ? paletteKeyText(key) : '';
    const run = () => runCommand(cmd, ...args);
    const m = fuzzy(label, query);
    if (m) {
      out.push({ label: paletteMarked(label, m.hits), key: keyText, icon: 'cmd', score: m.score, run });
      continue;
    }
    const menu = menuWords.get(paletteCommandKey(cmd, args)) || '';
    const other = fuzzy(menu + ' ' + cmd, query);
    if (!other) continue;
    out.push({ label: esc(label), sub: menu ? esc(menu) : '', key: keyText, icon: 'cmd', score: other.score - PALETTE_MENU_RANK, run });
  }
  return paletteRanked(out);
}

function headingEntries(query) {
  const items = typeof outlineItems === 'function' ? outlineItems() : [];
  const out = [];
  items.forEach((item, index) => {
    const text = item.text || '';
    const m = fuzzy(text, query);
    if (!m) return;
    const label = text ? paletteMarked(text, m.hits) : '(空标题)';
    out.push({ label: '&nbsp;'.repeat(3 * Math.max(0, item.level - 1)) + label, sub: 'H' + item.level, icon: 'heading',
      score: m.score, run: () => scrollToHeading(index) });
  });
  return query ? paletteRanked(out) : out;
}

function lineEntries(rest) {
  const n = parseInt(rest.trim(), 10);
  if (!n) return [{ label: '输入行号', icon: 'line' }];
  return [{ label: '跳到第 ' + n + ' 行', icon: 'line', run: () => gotoLine(n) }];
}

// Paths in the tabs, the recent list and the folder's articles, each once: paths that compare
// equal land in the same lower-case bucket, where samePath decides.
function paletteCandidates() {
  const list = [];
  const buckets = new Map();
  const add = (path, rank, title) => {
    if (typeof path !== 'string' || !path) return;
    const key = path.toLowerCase();
    const bucket = buckets.get(key);
    const known = bucket && bucket.find((c) => samePath(c.path, path));
    if (known) {
      if (!known.title && title) known.title = title;
      return;
    }
    const c = { path, rank, title: title || '' };
    if (bucket) bucket.push(c);
    else buckets.set(key, [c]);
    list.push(c);
  };
  for (const tab of tabs) add(tab.filePath, 3);
  const recent = state.settings && Array.isArray(state.settings.recent) ? state.settings.recent : [];
  for (const path of recent) add(path, 2);
  for (const a of articles) add(a.path, 1, a.title);
  return list;
}

// Each candidate with the three texts a query is tried on, in lower case; made again only when
// the tabs, the recent list, the folder or its documents changed.
function paletteFileTexts() {
  const recent = state.settings && Array.isArray(state.settings.recent) ? state.settings.recent.join('\0') : '';
  const key = [articles, recent, state.folder, platformInfo.platform, tabs.map((t) => t.filePath).join('\0')];
  const kept = palette.files;
  if (kept && kept.key.every((v, i) => v === key[i])) return kept.list;
  const list = paletteFileList();
  palette.files = { key, list };
  return list;
}

function paletteFileList() {
  const folder = state.folder;
  return paletteCandidates().map((c) => {
    const name = basename(c.path);
    const inside = !!folder && isUnder(c.path, folder);
    const rel = folder ? relativePath(c.path, folder) : c.path;
    return {
      ...c, name, rel,
      lname: paletteLower(name),
      ltitle: paletteLower(c.title),
      lwhere: paletteLower(inside ? rel : c.path),
    };
  });
}

function fileEntry(c, score, nameHits) {
  const stem = c.name.replace(/\.[^.]*$/, '');
  const sub = c.title && c.title !== stem ? c.rel + ' · ' + c.title : c.rel;
  return {
    label: paletteMarked(c.name, nameHits),
    sub: esc(sub),
    key: c.rank === 3 ? '已打开' : c.rank === 2 ? '最近' : '',
    icon: 'file',
    score,
    run: () => cmdOpenPath(c.path),
  };
}

// The name, else the title, else the place; only the name's own match is marked.
function fileEntries(query) {
  const files = paletteFileTexts();
  if (!files.length && !query) {
    return [{ label: '还没有文件。打开一个文件夹，或输入 <b>&gt;</b> 搜索命令', icon: 'folder' }];
  }
  if (!query) return paletteBest(files.map((c) => ({ c, score: c.rank })), PALETTE_MAX_FILES).map((f) => fileEntry(f.c, f.score, null));
  const q = paletteQuery(query);
  const keep = paletteKeeper(PALETTE_MAX_FILES);
  for (const c of files) {
    let score = paletteScore(c.lname, q);
    const byName = score !== null;
    if (!byName && c.ltitle) score = paletteScore(c.ltitle, q);
    if (score === null) score = paletteScore(c.lwhere, q);
    if (score !== null && keep.takes(score)) keep.add({ c, score, byName });
  }
  return keep.top.map((f) => fileEntry(f.c, f.score, f.byName ? paletteMatch(f.c.lname, q).hits : null));
}

function paletteEntries(input) {
  const head = input.charAt(0);
  if (head === '>') return commandEntries(input.slice(1).trim());
  if (head === '#') return headingEntries(input.slice(1).trim());
  if (head === ':') return lineEntries(input.slice(1));
  return fileEntries(input.trim());
}

/* ---------- the overlay ---------- */

// `drawn` rows of `entries` are in the list; `rest` holds the place of the others.
const palette = { root: null, input: null, list: null, entries: [], index: 0, frame: 0, files: null, drawn: 0, rest: null, rowPx: 0 };

function buildPalette() {
  const root = document.createElement('div');
  root.id = 'palette';
  root.hidden = true;
  root.innerHTML =
    '<div class="pal-box"><input id="pal-input" type="text" spellcheck="false" autocomplete="off">' +
    '<div id="pal-list"></div><div class="pal-foot"><span>↑↓ 选择</span><span>Enter 打开</span>' +
    '<span><b>&gt;</b> 命令</span><span><b>#</b> 标题</span><span>Esc 关闭</span></div></div>';
  document.body.appendChild(root);
  Object.assign(palette, { root, input: root.querySelector('#pal-input'), list: root.querySelector('#pal-list') });
  root.addEventListener('mousedown', (e) => {
    if (e.target === root) closePalette(true);
  });
  // Keys typed within one frame are ranked once, in that frame: no wait of our own before the list.
  palette.input.addEventListener('input', () => {
    if (!palette.frame) palette.frame = requestAnimationFrame(renderPalette);
  });
  // The web view sends a move, with no movement, when the list scrolls under a pointer at rest:
  // only a pointer that moved takes the selection from the keys.
  let pointer = null;
  palette.list.addEventListener('mousemove', (e) => {
    const at = e.screenX + ',' + e.screenY;
    const moved = e.movementX || e.movementY || (pointer !== null && at !== pointer);
    pointer = at;
    const row = moved && e.target.closest('.pal-item');
    if (row) selectPaletteEntry(Number(row.dataset.i), false);
  });
  palette.list.addEventListener('click', (e) => {
    const row = e.target.closest('.pal-item');
    if (row) runPaletteEntry(Number(row.dataset.i));
  });
  palette.list.addEventListener('scroll', fillPalette, { passive: true });
  window.addEventListener('resize', () => {
    if (paletteOpen()) fillPalette();
  });
  // Taken on the window before the page's key map, which listens on the document: keys typed here
  // run no command but the save.
  window.addEventListener('keydown', onPaletteKey, true);
}

function paletteOpen() {
  return !!palette.root && !palette.root.hidden;
}

function entryMarkup(e, i) {
  const sub = e.sub ? `<div class="pal-sub">${e.sub}</div>` : '';
  const key = e.key ? `<span class="pal-key">${esc(e.key)}</span>` : '';
  const inert = e.run ? '' : ' inert';
  // Icons drawn by the style sheet: sixty SVG copies of the sprite cost more layout than the list.
  return `<div class="pal-item${i === 0 ? ' sel' : ''}${inert}" data-i="${i}"><span class="pal-ic ${e.icon}"></span>` +
    `<div class="pal-text"><div class="pal-label">${e.label}</div>${sub}</div>${key}</div>`;
}

// Only the rows in view and a few below are drawn, the rest as the list scrolls to them: laying
// out rows nobody sees cost most of a key's time. That needs every row of one height, as when all
// or none have a sub-line; a list of mixed rows (commands found by their menu words) is short and
// drawn whole.
const PALETTE_ROW_GUESS_PX = 20;
const PALETTE_OVERSCAN = 4;

function paletteRows(from, to) {
  let out = '';
  for (let i = from; i < to; i++) out += entryMarkup(palette.entries[i], i);
  return out;
}

// The rows that fill the list's greatest height below `top`, and a few more.
function paletteRowsTo(top, rowPx) {
  const view = parseFloat(getComputedStyle(palette.list).maxHeight) || innerHeight;
  return Math.ceil((top + view) / rowPx) + PALETTE_OVERSCAN;
}

// Rows drawn up to `want` (at most all), the place of the others kept below them.
function drawPaletteRows(want) {
  const n = palette.entries.length;
  const to = Math.min(n, want);
  if (to > palette.drawn) {
    palette.rest.insertAdjacentHTML('beforebegin', paletteRows(palette.drawn, to));
    palette.drawn = to;
  }
  if (palette.drawn < n) {
    palette.rest.style.height = (n - palette.drawn) * palette.rowPx + 'px';
  } else {
    palette.rest.remove();
    palette.rest = null;
  }
}

function fillPalette() {
  if (palette.rest) drawPaletteRows(paletteRowsTo(palette.list.scrollTop, palette.rowPx));
}

function renderPalette() {
  cancelAnimationFrame(palette.frame);
  palette.frame = 0;
  if (!palette.root) return;
  const entries = paletteEntries(palette.input.value);
  const list = palette.list;
  Object.assign(palette, { entries, index: 0, drawn: 0, rest: null });
  if (!entries.length) {
    list.innerHTML = '<div class="pal-empty">没有匹配的结果</div>';
    list.scrollTop = 0;
    return;
  }
  const oneHeight = entries.every((e) => !e.sub === !entries[0].sub);
  const first = oneHeight ? paletteRowsTo(0, palette.rowPx || PALETTE_ROW_GUESS_PX) : entries.length;
  palette.drawn = Math.min(entries.length, first);
  const whole = palette.drawn === entries.length;
  list.innerHTML = paletteRows(0, palette.drawn) + (whole ? '' : '<div class="pal-rest"></div>');
  list.scrollTop = 0;
  if (whole) return;
  palette.rest = list.lastElementChild;
  palette.rowPx = list.firstElementChild.getBoundingClientRect().height;
  fillPalette();
}

function selectPaletteEntry(i, scroll) {
  const n = palette.entries.length;
  if (!n) return;
  const next = Math.min(Math.max(i, 0), n - 1);
  if (palette.rest && next >= palette.drawn) drawPaletteRows(next + 1 + PALETTE_OVERSCAN);
  const rows = palette.list.children;
  rows[palette.index].classList.remove('sel');
  palette.index = next;
  rows[next].classList.add('sel');
  if (scroll) rows[next].scrollIntoView({ block: 'nearest' });
}

function runPaletteEntry(i) {
  const entry = palette.entries[i];
  if (!entry || !entry.run) return;
  closePalette(false);
  entry.run();
}

function openPalette(prefix = '') {
  if (!palette.root) buildPalette();
  closeCtx();
  palette.root.hidden = false;
  palette.input.value = prefix;
  palette.input.placeholder = prefix === '>' ? '输入命令名称…' : '搜索文件名 · 输入 > 执行命令 · # 跳转标题';
  takeFocus(palette.input);
  renderPalette();
}

function closePalette(refocus) {
  cancelAnimationFrame(palette.frame);
  palette.frame = 0;
  palette.root.hidden = true;
  if (refocus) focusEditor();
}

function onPaletteKey(e) {
  if (e.target !== palette.input || !paletteOpen()) return;
  if (e.isComposing || e.keyCode === 229) return;
  if (combo(e) === 'Ctrl+S') return;
  e.stopPropagation();
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    // A list drawn after the last keys would answer for an older text.
    if (palette.frame) renderPalette();
    selectPaletteEntry(palette.index + (e.key === 'ArrowDown' ? 1 : -1), true);
  } else if (e.key === 'Enter') {
    e.preventDefault();
    if (palette.frame) renderPalette();
    runPaletteEntry(palette.index);
  } else if (e.key === 'Escape') {
    e.preventDefault();
    closePalette(true);
  }
}

/* ---------- go to line ---------- */

// The caret at the start of line n (from 1), or at the end past the last line; the line one third
// down the view.
function gotoLine(n) {
  if (!isSV()) toggleSource();
  setTimeout(() => {
    const area = editorEl();
    if (!area || !isSV()) return;
    const doc = area.view.state.doc;
    const at = n > doc.lines ? doc.length : doc.line(n).from;
    area.focus();
    area.setSelectionRange(at, at);
    area.scrollLineTo(Math.min(n, doc.lines) - 1, area.clientHeight / 3);
  }, GOTO_LINE_DELAY_MS);
}

/* ---------- shortcut sheet ---------- */

const SHORTCUT_EXTRAS = [
  ['加粗 / 斜体', 'Ctrl+B / Ctrl+I'],
  ['1~6 级标题 / 正文', 'Ctrl+1~6 / Ctrl+0'],
  ['超链接', 'Ctrl+K'],
  ['表格 / 代码块 / 公式', 'Ctrl+T / Ctrl+Shift+K / Ctrl+Shift+M'],
  ['表格：下方插入行 / 删除行', 'Ctrl+= / Ctrl+-'],
  ['表格：右侧插入列 / 删除列', 'Ctrl+Shift+= / Ctrl+Shift+-'],
  ['重复上次文字颜色', 'Ctrl+Shift+H'],
  ['切换标签页', 'Ctrl+Tab'],
  ['放大 / 缩小字号', 'Ctrl+= / Ctrl+- 或 Ctrl+滚轮'],
];

function keyCaps(key) {
  return key.split('+').map((k) => `<kbd>${esc(paletteKeyText(k))}</kbd>`).join('+');
}

function showShortcuts() {
  const rows = PALETTE_COMMANDS.filter((r) => r[1]).map(([label, key]) => [label, keyCaps(key)]);
  for (const [label, key] of SHORTCUT_EXTRAS) rows.push([label, `<kbd>${esc(paletteKeyText(key))}</kbd>`]);
  const body = '<table class="shortcut-sheet">' +
    rows.map(([label, keys]) => `<tr><td>${esc(label)}</td><td>${keys}</td></tr>`).join('') + '</table>';
  openModal({ title: '快捷键一览', body, wide: true });
}

if (window.api && document.getElementById('app')) {
  Object.assign(commands, {
    'quick-open': () => openPalette(''),
    'command-palette': () => openPalette('>'),
    shortcuts: () => showShortcuts(),
  });
}
