'use strict';
// The editor's keys pressed as a user presses them: through the X server and GTK into the page.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { launch } = require('./harness');
const { started, sleep, focusWindow } = require('./editor_support');
const KEY_TABLE = require('../support/key_table');

const QUIET = { recent: ['x'], session: { tabs: [], active: 0 } };
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const X_NAMES = { '/': 'slash', ',': 'comma', '[': 'bracketleft', ']': 'bracketright', '`': 'grave', '=': 'equal', '-': 'minus' };

// "Ctrl+Shift+[" as xdotool names it: "ctrl+shift+bracketleft".
function xKey(key) {
  const parts = key.split('+');
  const last = parts.pop();
  const name = X_NAMES[last] || (/^(F\d+|Tab)$/.test(last) ? last : last.toLowerCase());
  return [...parts.map((m) => m.toLowerCase()), name].join('+');
}

function xdotool(app, args) {
  return execFileSync('xdotool', args, { env: app.env, encoding: 'utf8' }).trim();
}

// Every trusted key press is kept, so a test can see what became of it after the page handled it.
function recordKeys(app) {
  return app.run(`window.__keys = [];
    window.addEventListener('keydown', (e) => { if (e.isTrusted) window.__keys.push(e); }, true);`);
}

// Presses the key, then a lone Shift: once the page has seen the Shift, it has handled the key.
async function press(app, key) {
  await app.run('window.__keys.length = 0');
  xdotool(app, ['key', xKey(key), 'shift']);
  return app.waitFor(`const keys = window.__keys;
    const i = keys.findIndex((e) => !/^(Control|Shift|Alt|Meta)/.test(e.code));
    if (i < 0 || !keys.slice(i + 1).some((e) => e.code === 'ShiftLeft')) return null;
    const e = keys[i];
    return { code: e.code, prevented: e.defaultPrevented };`);
}

// The caret a few letters into the text, nothing selected.
function placeCaret(app) {
  return app.run(`const el = editorEl();
    el.focus();
    if (isSV()) {
      el.selectionStart = el.selectionEnd = 5;
    } else {
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      let node = walker.nextNode();
      while (node && !node.data.trim()) node = walker.nextNode();
      const r = document.createRange();
      r.setStart(node, 5);
      getSelection().removeAllRanges();
      getSelection().addRange(r);
    }`);
}

const textAndSelection = (app) =>
  app.run('return { text: vditor.getValue(), collapsed: getSelection().isCollapsed && (!isSV() || editorEl().selectionStart === editorEl().selectionEnd) }');

test('every key of the table runs its command or nothing, in rich and in source mode', async () => {
  const TEXT = 'Plain words to keep.\n';
  const app = await launch({ settings: QUIET, files: { 'keys.md': TEXT }, args: ['keys.md'] });
  try {
    await started(app);
    await focusWindow(app);
    await recordKeys(app);
    // Each command is recorded instead of run, built or not: the key's own effect is what is seen.
    const ids = [...new Set(KEY_TABLE.map(([, id]) => id).filter(Boolean))];
    await app.run(`window.__calls = [];
      window.__realToggle = commands['toggle-source'];
      for (const id of arguments[0]) commands[id] = (...args) => window.__calls.push([id, ...args]);`, [ids]);
    const rows = KEY_TABLE.filter(([, , , kind]) => kind !== 'web view');

    for (const mode of ['rich', 'source']) {
      if (mode === 'source') {
        await app.run('window.__realToggle()');
        await app.waitFor('return isSV() && vditor.getValue() === arguments[0]', { args: [TEXT] });
      }
      for (const [key, id, args, kind] of rows) {
        const where = `${key} in ${mode} mode`;
        await placeCaret(app);
        await app.run('window.__calls.length = 0');
        const seen = await press(app, key);
        const calls = await app.run('return window.__calls');
        const after = await textAndSelection(app);
        // Never the web view's own action: the page took every one of these keys.
        assert.equal(seen.prevented, true, where);
        if (kind === 'editing' && id && calls.length === 0) {
          // The editor's own handling of the key came first, as it should; its edit is undone.
          await app.run('vditor.setValue(arguments[0], true)', [TEXT]);
          await app.waitFor('return vditor.getValue() === arguments[0]', { args: [TEXT] });
          continue;
        }
        assert.deepEqual(calls, id ? [[id, ...args]] : [], where);
        assert.deepEqual(after, { text: TEXT, collapsed: true }, where);
      }
    }
  } finally {
    await app.close();
  }
});

test('Ctrl+/ takes a large document back to rich mode, the <> button to source mode, and the text stays', async () => {
  const TEXT = Array.from({ length: 60 }, (_, i) => `Line ${i} of plain words.\n`).join('\n');
  const app = await launch({ settings: { ...QUIET, largeFileKB: 1 }, files: { 'large.md': TEXT }, args: ['large.md'] });
  try {
    await started(app);
    await app.waitFor('return isSV()');
    await focusWindow(app);
    await recordKeys(app);
    const before = await app.run('return vditor.getValue()');

    await placeCaret(app);
    await press(app, 'Ctrl+/');
    await app.waitFor('return !isSV()');
    assert.equal(await app.run('return vditor.getValue()'), before);
    // The next letter is typed where the caret is, never over a selection of the whole text.
    await press(app, 'q');
    const typed = await app.run('return vditor.getValue()');
    assert.equal(typed.replace('q', ''), before);
    assert.notEqual(typed, before);

    const button = await app.run('return document.getElementById("sb-source")');
    await app.click(button[ELEMENT]);
    await app.waitFor('return isSV()');
    assert.equal(await app.run('return vditor.getValue()'), typed);
  } finally {
    await app.close();
  }
});

test('Ctrl+Tab and Ctrl+Shift+Tab go round the tabs and type nothing', async () => {
  const files = { 'a.md': 'Alpha text.\n', 'b.md': 'Beta text.\n', 'c.md': 'Gamma text.\n' };
  const app = await launch({ settings: QUIET, files, args: Object.keys(files) });
  try {
    await started(app);
    await app.waitFor('return tabs.length === 3 && tabName(activeTab) === "c.md"');
    await focusWindow(app);
    await recordKeys(app);
    for (const [key, want] of [['Ctrl+Tab', 'a.md'], ['Ctrl+Tab', 'b.md'], ['Ctrl+Shift+Tab', 'a.md'], ['Ctrl+Shift+Tab', 'c.md']]) {
      await placeCaret(app);
      await press(app, key);
      await app.waitFor('return tabName(activeTab) === arguments[0]', { args: [want] });
    }
    await app.run('stashActive()');
    assert.deepEqual(await app.run('return tabs.map((t) => [tabName(t), t.content, t.dirty])'), [
      ['a.md', files['a.md'], false],
      ['b.md', files['b.md'], false],
      ['c.md', files['c.md'], false],
    ]);
  } finally {
    await app.close();
  }
});
