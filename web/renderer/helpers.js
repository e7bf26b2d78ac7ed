// Small page-wide helpers: element lookup, debouncing, path parts, escaping, icons.

const MOD = /Mac/.test(navigator.platform || '') ? '⌘' : 'Ctrl';

function $(selector) {
  return document.querySelector(selector);
}

function debounce(fn, ms) {
  let timer = null;
  return function (...args) {
    clearTimeout(timer);
    timer = setTimeout(() => fn.apply(this, args), ms);
  };
}

function basename(path) {
  if (!path) return '';
  return String(path).split(/[\\/]/).pop();
}

function dirname(path) {
  path = String(path || '');
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? path : path.slice(0, cut);
}

function fileBaseUrl(path) {
  return window.api.fileBase(path);
}

function esc(text) {
  return String(text === undefined || text === null ? '' : text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

function ICON(id) {
  return `<svg class="ic"><use href="#i-${id}"/></svg>`;
}

function icon(id) {
  return `<svg class="ci"><use href="#${id}"/></svg>`;
}

// The editor kit answers its own blur by focusing itself again when it has no remembered
// caret; a second focus then sticks.
function takeFocus(el) {
  el.focus();
  if (document.activeElement !== el) el.focus();
}
