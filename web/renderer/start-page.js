'use strict';
// The start page over an empty window: the first actions, the recent files and a few keys. It is
// checked after every key, so the cheap facts about the tabs come first and the text is the one
// the editor has already handed over.

const START_PAGE_ICON = 'penlume://app/build/icon.svg';
const START_PAGE_RECENT = 8;
// Blank source text is looked for in pieces: a long text is rarely blank past its first piece.
const START_PAGE_SCAN_UNITS = 4096;
const START_PAGE_ACTIONS = [
  ['plus', '新建文档', 'Ctrl+N', 'new'],
  ['file', '打开文件', 'Ctrl+O', 'open'],
  ['folder', '打开文件夹', 'Ctrl+Shift+O', 'open-folder'],
  ['search', '快速打开', 'Ctrl+P', 'quick-open'],
];
const START_PAGE_TIPS = [
  ['Ctrl+Shift+P', ' 命令面板 · '],
  ['Ctrl+Shift+A', ' AI 写作 · '],
  ['Ctrl+Alt+W', ' 复制到公众号 · '],
  ['F11', ' 沉浸写作'],
];

const startPage = { shown: false, draws: 0 };

// The source view's text, read piece by piece until something that is not white space.
function startPageSourceBlank(area) {
  const length = area.textLength;
  for (let at = 0; at < length; at += START_PAGE_SCAN_UNITS) {
    if (/\S/.test(area.view.state.sliceDoc(at, Math.min(length, at + START_PAGE_SCAN_UNITS)))) return false;
  }
  return true;
}

function startPageTextBlank(tab) {
  if (tab !== activeTab || !vditor) return !/\S/.test(tab.content);
  if (isSV()) return startPageSourceBlank(editorEl());
  return !/\S/.test(editorValue());
}

function startPageWanted() {
  if (tabs.length !== 1) return false;
  const tab = tabs[0];
  if (tab.filePath || tab.isHelp || tab.recovered) return false;
  return startPageTextBlank(tab);
}

function startPageKeys(key) {
  return key.split('+').map((k) => `<kbd>${esc(k.replace('Ctrl', MOD))}</kbd>`).join('+');
}

function startPageMarkup(recent) {
  const actions = START_PAGE_ACTIONS.map(([ic, label, key, cmd]) =>
    `<button class="sp-action" data-cmd="${cmd}">${ICON(ic)}<span class="sp-label">${label}</span>` +
    `<span class="sp-key">${esc(key.replace('Ctrl', MOD))}</span></button>`).join('');
  const paths = recent.filter((p) => typeof p === 'string' && p).slice(0, START_PAGE_RECENT);
  const files = paths.length
    ? '<div class="sp-title">最近打开</div><div class="sp-recent">' + paths.map((p) =>
      `<button class="sp-file" data-path="${esc(p)}" title="${esc(p)}"><b>${esc(basename(p))}</b>` +
      `<span>${esc(dirname(p))}</span></button>`).join('') + '</div>'
    : '';
  // A tip keeps its key and words on one line; only the separators between tips break.
  const tips = START_PAGE_TIPS.map(([key, text]) => {
    const [, words, separator] = /^(.*?)( · )?$/.exec(text);
    return `<span class="sp-tip">${startPageKeys(key)}${esc(words)}</span>${separator ? esc(separator) : ''}`;
  }).join('');
  return '<div class="sp-box"><div class="sp-head">' +
    `<img src="${START_PAGE_ICON}" width="48" height="48" alt="">` +
    '<div><div class="sp-name">Penlume</div><div class="sp-lead">直接开始打字，或者：</div></div></div>' +
    `<div class="sp-actions">${actions}</div>${files}<div class="sp-tips">小技巧：${tips}</div></div>`;
}

function startPageRecent(settings) {
  return settings && Array.isArray(settings.recent) ? settings.recent : [];
}

// Drawn at once from the page's copy, then again with the native side's newest recent list.
async function drawStartPage() {
  const el = $('#start-page');
  const draw = ++startPage.draws;
  el.innerHTML = startPageMarkup(startPageRecent(state.settings));
  let view;
  try {
    view = await window.api.getSettings();
  } catch (e) {
    return;
  }
  if (draw === startPage.draws && startPage.shown) el.innerHTML = startPageMarkup(startPageRecent(view));
}

function setStartPageShown(shown) {
  startPage.shown = shown;
  $('#start-page').hidden = !shown;
}

function updateStartPage() {
  const wanted = startPageWanted();
  if (wanted === startPage.shown) return;
  setStartPageShown(wanted);
  if (wanted) drawStartPage();
}
window.updateStartPage = updateStartPage;

// A press never takes the focus from the editor: the user goes on typing into it.
function onStartPagePress(e) {
  e.preventDefault();
  if (e.button !== 0) return;
  const action = e.target.closest('[data-cmd]');
  const file = e.target.closest('[data-path]');
  if (action) {
    const run = commands[action.dataset.cmd];
    if (typeof run === 'function') run();
  } else if (file) {
    cmdOpenPath(file.dataset.path);
  } else {
    setStartPageShown(false);
    focusEditor();
  }
}

if (window.api && document.getElementById('start-page')) {
  $('#start-page').addEventListener('mousedown', onStartPagePress);
}
