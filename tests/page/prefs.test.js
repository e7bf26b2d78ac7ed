'use strict';
// The preferences' binding rules without a web view: the patch a change sends, how a control's
// value is read, dependent rows, the font-size command's bounds and how a writing goal's answer reads.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fakeShell } = require('./support/page_context');

const SCRIPTS = ['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'theme.js', 'prefs.js'];

// A settings store that merges one level like the native one and answers its view.
function page(settings) {
  const stored = JSON.parse(JSON.stringify(settings));
  const shell = fakeShell({
    set_settings: ({ patch }) => {
      for (const [k, v] of Object.entries(patch)) {
        stored[k] = v && typeof v === 'object' && stored[k] && typeof stored[k] === 'object' ? { ...stored[k], ...v } : v;
      }
      return JSON.parse(JSON.stringify(stored));
    },
  });
  // The text-colour painter lives in a script these units do not load.
  const p = loadPage(SCRIPTS, { shell, window: { paintTextColorsSoon: () => {} } });
  const props = {};
  p.document.documentElement = { style: { setProperty: (k, v) => (props[k] = v), removeProperty: (k) => delete props[k] } };
  p.run('state').settings = JSON.parse(JSON.stringify(settings));
  return { ...p, props, // Plain objects of this realm, so that deep equality does not compare prototypes.
    patches: () => JSON.parse(JSON.stringify(shell.calls.filter((c) => c.cmd === 'set_settings').map((c) => c.args.patch))) };
}

const detachedView = { form: { isConnected: false } };

test('a change sends its whole object with the one member, and the AI key only when it is the key changed', async () => {
  const settings = {
    theme: 'github',
    ai: { provider: 'custom', baseUrl: 'http://127.0.0.1:9/v1', model: 'm1', apiKey: 'sk-old' },
    sync: { provider: 'webdav', url: 'https://a/', password: 'pw' },
  };
  const cases = [
    ['sync.url', 'https://b/', { sync: { provider: 'webdav', url: 'https://b/', password: 'pw' } }],
    ['ai.model', 'm2', { ai: { provider: 'custom', baseUrl: 'http://127.0.0.1:9/v1', model: 'm2' } }],
    ['ai.apiKey', 'sk-new', { ai: { provider: 'custom', baseUrl: 'http://127.0.0.1:9/v1', model: 'm1', apiKey: 'sk-new' } }],
    ['theme', 'night', { theme: 'night' }],
    ['pdf.margin.top', 12, { pdf: { margin: 12 } }],
  ];
  for (const [key, value, want] of cases) {
    const p = page(settings);
    await p.window.commitPref(detachedView, key, value);
    assert.deepEqual(p.patches(), [want], key);
    assert.deepEqual(p.window.prefValue(p.run('state').settings, key), value, key + ' in the page copy');
  }
});

test('a control reads as a number only in a drop-down other than the theme', () => {
  const { window } = page({});
  const el = (tagName, type, k, value, checked) => ({ tagName, type, value, checked, getAttribute: () => k });
  const cases = [
    [el('SELECT', 'select-one', 'lineHeight', '1.65'), 1.65],
    [el('SELECT', 'select-one', 'editorWidth', '0'), 0],
    [el('SELECT', 'select-one', 'theme', 'night'), 'night'],
    [el('SELECT', 'select-one', 'theme', '1'), '1'],
    [el('SELECT', 'select-one', 'sync.provider', ''), ''],
    [el('INPUT', 'text', 'fontFamily', '12'), '12'],
    [el('INPUT', 'checkbox', 'autoSave', 'on', true), true],
    [el('INPUT', 'checkbox', 'autoSave', 'on', false), false],
  ];
  for (const [control, want] of cases) assert.strictEqual(window.prefControlValue(control), want, control.value);
});

test('dependent rows follow the text form of the setting, a missing one reading "undefined"', () => {
  const { window } = page({});
  const s = { sync: { provider: 's3', interval: 10 }, autoSave: false };
  const cases = [
    ['sync.provider=s3', true],
    ['sync.provider=webdav', false],
    ['sync.provider!=off', true],
    ['sync.provider!=s3', false],
    ['sync.interval=10', true],
    ['autoSave=false', true],
    ['sync.region=undefined', true],
    ['nothing!=undefined', false],
  ];
  for (const [dep, want] of cases) assert.equal(window.prefDepShown(s, dep), want, dep);
});

test('font: one step within 12 and 28, 0 back to 16, sent as the single key', () => {
  const cases = [
    [12, -1, 12],
    [12, 1, 13],
    [28, 1, 28],
    [27, 1, 28],
    [22, 0, 16],
  ];
  for (const [from, d, want] of cases) {
    const p = page({ fontSize: from });
    p.run('commands').font(d);
    assert.equal(p.run('state').settings.fontSize, want, `${from} ${d}`);
    assert.equal(p.props['--font-size'], want + 'px');
    assert.deepEqual(p.patches(), [{ fontSize: want }]);
  }
});

test('a goal answer counts its leading digits; anything else removes the goal', () => {
  const { window } = page({});
  const cases = [
    ['1000', 1000],
    [' 1500字', 1500],
    ['1500abc', 1500],
    ['abc', 0],
    ['0', 0],
    ['-5', 0],
    ['', 0],
    ['1e3', 1],
  ];
  for (const [text, want] of cases) assert.equal(window.goalAnswer(text), want, text);
});

test('the user font becomes quoted family names, generic families staying keywords', () => {
  const { window } = page({});
  const cases = [
    ['DejaVu Serif', '"DejaVu Serif"'],
    ['霞鹜文楷, LXGW WenKai', '"霞鹜文楷", "LXGW WenKai"'],
    ['"Noto Serif CJK SC", serif', '"Noto Serif CJK SC", serif'],
    ["'3270 Nerd Font',MONOSPACE", '"3270 Nerd Font", MONOSPACE'],
    ['a"b\\c', '"a\\"b\\\\c"'],
    [' , ,', ''],
  ];
  for (const [text, want] of cases) assert.equal(window.themeFontStack(text), want, text);
});
