'use strict';
// The page's look: one body class per theme, the font size, and the user's font, line height,
// width and CSS laid over any theme; the writing goal of the active document in the status bar.

const DARK_THEMES = ['night', 'dracula'];
const FONT_SIZE_DEFAULT = 16;
const FONT_SIZE_MIN = 12;
const FONT_SIZE_MAX = 28;
const GOAL_RING_LENGTH = 50.3;
const GOAL_NOTICE_MS = 3000;
const GOAL_PROMPT_DEFAULT = 2000;

const themeDarkQuery = typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : null;

// After the page's own style sheets, so the user's rules win over them; the kit adds its content
// and code styles to the head as it needs them, and the user's CSS moves after those too.
// The page's editor rules are no more specific than a plain `.vditor-reset h2`, so they win over
// the kit's content sheet only by coming after it: that sheet is kept before the page's own.
const themeCustomCss = document.createElement('style');
themeCustomCss.id = 'custom-css';
const themePageSheet = document.querySelector('link[href$="/renderer/style.css"]');

function themeKeepSheetOrder() {
  const kit = document.getElementById('vditorContentTheme');
  if (kit && themePageSheet && themePageSheet.compareDocumentPosition(kit) & Node.DOCUMENT_POSITION_FOLLOWING) {
    document.head.insertBefore(kit, themePageSheet);
  }
  if (document.head.lastElementChild !== themeCustomCss) document.head.appendChild(themeCustomCss);
}

if (document.head) {
  document.head.appendChild(themeCustomCss);
  if (typeof MutationObserver === 'function') {
    new MutationObserver(themeKeepSheetOrder).observe(document.head, { childList: true });
  }
}

function resolveTheme(id) {
  if (id === 'auto') return themeDarkQuery && themeDarkQuery.matches ? 'night' : 'github';
  return id;
}

function applyTheme(id) {
  const t = resolveTheme(id);
  const dark = DARK_THEMES.includes(t);
  const body = document.body.classList;
  for (const c of document.body.className.split(/\s+/)) if (c.startsWith('theme-')) body.remove(c);
  // A class token cannot hold white space; such an id from a hand-edited file still shows the default.
  body.add('theme-' + String(t).replace(/\s/g, '_'));
  body.toggle('dark', dark);
  if (vditor && typeof vditor.setTheme === 'function') {
    vditor.setTheme(dark ? 'dark' : 'classic', dark ? 'dark' : 'light', dark ? 'github-dark' : 'github',
      VDITOR_CDN + '/dist/css/content-theme');
  }
}

function applyFont(px) {
  document.documentElement.style.setProperty('--font-size', px + 'px');
}

const THEME_GENERIC_FONTS = new Set(['serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'system-ui',
  'ui-serif', 'ui-sans-serif', 'ui-monospace', 'ui-rounded', 'emoji', 'math', 'fangsong']);

// The user's comma-separated names as quoted family names, so that a name with digits or marks
// in it stays a name (unquoted it would void the whole list); generic families stay keywords.
function themeFontStack(text) {
  return String(text).split(',')
    .map((n) => n.trim().replace(/^(["'])(.*)\1$/, '$2').replace(/[\n\r\f]/g, ' ').trim())
    .filter(Boolean)
    .map((n) => (THEME_GENERIC_FONTS.has(n.toLowerCase()) ? n : '"' + n.replace(/[\\"]/g, '\\$&') + '"'))
    .join(', ');
}

function applyAppearance() {
  const s = state.settings || {};
  const root = document.documentElement.style;
  const body = document.body.classList;
  const family = typeof s.fontFamily === 'string' ? themeFontStack(s.fontFamily) : '';
  if (family) root.setProperty('--font-user', family);
  else root.removeProperty('--font-user');
  body.toggle('user-font', !!family);
  const lineHeight = Number(s.lineHeight) || 0;
  if (lineHeight) root.setProperty('--line-height-user', String(lineHeight));
  else root.removeProperty('--line-height-user');
  body.toggle('user-lh', !!lineHeight);
  const width = Number(s.editorWidth) || 0;
  root.setProperty('--editor-w', width ? width + 'px' : '100%');
  themeCustomCss.textContent = typeof s.customCSS === 'string' ? s.customCSS : '';
}

function themeChoose(id) {
  if (!state.settings) return;
  state.settings.theme = id;
  applyTheme(id);
  window.api.setSettings({ theme: id }).catch(() => {});
  paintTextColorsSoon();
}

function themeNextFontSize(current, d) {
  const step = Number(d) || 0;
  if (step === 0) return FONT_SIZE_DEFAULT;
  const base = Number(current) || FONT_SIZE_DEFAULT;
  return Math.min(FONT_SIZE_MAX, Math.max(FONT_SIZE_MIN, base + step));
}

function themeStepFontSize(d) {
  if (!state.settings) return;
  const px = themeNextFontSize(state.settings.fontSize, d);
  state.settings.fontSize = px;
  applyFont(px);
  window.api.setSettings({ fontSize: px }).catch(() => {});
}

function themeOnWheel(e) {
  if (!(e.ctrlKey || e.metaKey)) return;
  e.preventDefault();
  if (e.deltaY) runCommand('font', e.deltaY < 0 ? 1 : -1);
}

function themeOnSystemScheme() {
  if (setting('theme', '') !== 'auto') return;
  applyTheme('auto');
  // Before the editor's scripts are in there is no text to paint yet.
  if (typeof paintTextColorsSoon === 'function') paintTextColorsSoon();
}

/* ---------- writing goals ---------- */

// The locale of the machine may be C: digits are grouped the Chinese way whatever it is.
function goalDigits(n) {
  return Number(n).toLocaleString('zh-CN');
}

function goalFor() {
  const tab = activeTab;
  const goals = setting('goals', null);
  if (!tab || !tab.filePath || !goals || typeof goals !== 'object') return 0;
  if (!Object.prototype.hasOwnProperty.call(goals, tab.filePath)) return 0;
  return Number(goals[tab.filePath]) || 0;
}

// Words written since the current tab was last made active.
const goalSession = { tab: null, start: 0 };
let goalMarkup = '';

function goalRing(pct) {
  const dash = ((pct / 100) * GOAL_RING_LENGTH).toFixed(1);
  return '<svg class="goal-ring" viewBox="0 0 20 20" width="20" height="20">' +
    '<circle class="goal-track" cx="10" cy="10" r="8"/>' +
    `<circle class="goal-bar" cx="10" cy="10" r="8" stroke-dasharray="${dash} ${GOAL_RING_LENGTH}"/></svg>` +
    `<span>${pct}%</span>`;
}

function renderGoal() {
  const el = document.getElementById('sb-goal');
  const tab = activeTab;
  if (!el || !tab) return;
  const words = state.words || 0;
  if (goalSession.tab !== tab.id) Object.assign(goalSession, { tab: tab.id, start: words });
  setText('#cp-session', goalDigits(Math.max(0, words - goalSession.start)));
  const goal = goalFor();
  if (!goal) {
    el.hidden = true;
    return;
  }
  const pct = Math.min(100, Math.round((words / goal) * 100));
  const markup = goalRing(pct);
  // Redrawn only when the ring changes: the count comes after every pause in typing.
  if (markup !== goalMarkup || !el.querySelector('.goal-ring')) {
    el.innerHTML = markup;
    goalMarkup = markup;
  }
  el.title = '写作目标：' + goalDigits(words) + ' / ' + goalDigits(goal) + ' 字（点击修改）';
  el.classList.toggle('done', pct >= 100);
  el.hidden = false;
  if (pct >= 100 && !tab.goalCelebrated) {
    tab.goalCelebrated = true;
    toast('🎉 已完成写作目标 ' + goalDigits(goal) + ' 字！', GOAL_NOTICE_MS);
  }
}

// Leading decimal digits; anything else counts as 0.
function goalAnswer(text) {
  const m = /^\s*\+?(\d+)/.exec(String(text));
  return m ? Number(m[1]) : 0;
}

async function setGoal() {
  const tab = activeTab;
  if (!tab || !tab.filePath) {
    toast('先保存文档，再设置写作目标');
    return;
  }
  const current = goalFor();
  const answer = await promptInput({
    title: '本文写作目标（字数，填 0 取消）',
    value: String(current || GOAL_PROMPT_DEFAULT),
    ok: '设置',
  });
  if (answer === null) return;
  const n = goalAnswer(answer);
  const stored = setting('goals', null);
  const goals = Object.assign({}, stored && typeof stored === 'object' && !Array.isArray(stored) ? stored : {});
  if (n > 0) goals[tab.filePath] = n;
  else delete goals[tab.filePath];
  tab.goalCelebrated = false;
  setPref({ goals }).catch(() => {});
  renderGoal();
}

function wireTheme() {
  Object.assign(commands, {
    theme: (id) => themeChoose(id),
    font: (d) => themeStepFontSize(d),
    'set-goal': () => setGoal(),
  });
  window.renderGoal = renderGoal;
  const wrap = document.getElementById('editor-wrap');
  if (wrap) wrap.addEventListener('wheel', themeOnWheel, { passive: false });
  for (const id of ['sb-goal', 'cp-goal']) {
    const el = document.getElementById(id);
    if (el) el.addEventListener('click', () => setGoal());
  }
  const badge = document.getElementById('sb-enc');
  if (badge) {
    badge.addEventListener('click', () => {
      const r = badge.getBoundingClientRect();
      encodingMenu(r.left, r.top);
    });
  }
  if (themeDarkQuery) themeDarkQuery.addEventListener('change', themeOnSystemScheme);
}

if (window.api) wireTheme();
