// Small page-wide helpers: element lookup, debouncing, path parts, escaping, icons, the settings'
// secrets as they arrive.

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

// The keyring may answer well after the window shows: until then the settings view holds no
// secrets and says so. Whatever needs a secret awaits this first; a view answered meanwhile may
// drop them again, so they are put back from a fresh view each time the mark is seen.
const SETTINGS_SECRETS = [['ai', 'apiKey'], ['sync', 'password'], ['sync', 'secretKey']];
let settingsSecretsWait = null;

function putSettingsSecrets(view) {
  const s = state.settings;
  if (!s || !view || view.secretsLoading) return;
  for (const [a, b] of SETTINGS_SECRETS) {
    const from = view[a];
    if (from && typeof from === 'object' && b in from && s[a] && typeof s[a] === 'object') s[a][b] = from[b];
  }
  s.memoryOnlySecrets = view.memoryOnlySecrets;
  delete s.secretsLoading;
}

function settingsSecrets() {
  if (!state.settings || !state.settings.secretsLoading) return Promise.resolve();
  if (!settingsSecretsWait) {
    settingsSecretsWait = window.api.settingsOnceLoaded().then(putSettingsSecrets).finally(() => {
      settingsSecretsWait = null;
    });
  }
  return settingsSecretsWait;
}
