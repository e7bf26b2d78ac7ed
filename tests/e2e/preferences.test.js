'use strict';
// The preferences dialog in the real window: which section a command opens, custom CSS taking
// effect while it is typed, typed text kept when the dialog closes by Esc, and hostile values that
// stay text from the settings file through the form and back.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch, Keys } = require('./harness');
const { startAiServer } = require('../support/ai_server');
const { startWebDAV } = require('../support/webdav_server');
const { started, typeAtCaret } = require('./editor_support');

const stored = (app) => JSON.parse(fs.readFileSync(path.join(app.dataDir, 'settings.json'), 'utf8'));

async function waitStored(app, check) {
  const end = Date.now() + 30000;
  for (;;) {
    try {
      if (check(stored(app))) return;
    } catch {}
    if (Date.now() > end) throw new Error('settings.json never held the change: ' + JSON.stringify(stored(app)));
    await new Promise((r) => setTimeout(r, 100));
  }
}

function openSection(app, section) {
  return app.run(`runCommand('preferences', arguments[0]);
    const m = document.querySelector('.prefs-modal');
    const on = [...m.querySelectorAll('.pf-nav-btn.on')].map((b) => b.dataset.sec);
    return { on, keys: [...m.querySelectorAll('.pf-form [data-k]')].map((e) => e.dataset.k) };`, [section]);
}

async function closeByEsc(app) {
  await app.keys([Keys.ESC]);
  await app.waitFor('return !document.querySelector(".prefs-modal")');
}

const LONG_DOC = '# 标题\n\n正文一段。\n\n```js\nconst a = 1;\nconst b = 2;\n```\n\n' +
  Array.from({ length: 80 }, (_, i) => `第 ${i} 段。`).join('\n\n') + '\n';

test('sections by argument; custom CSS applies while typing; a typed font is kept on Esc and on the mask; line numbers keep the place', async () => {
  const app = await launch({ files: { 'a.md': LONG_DOC }, args: ['a.md'] });
  try {
    await started(app);
    const cases = [
      ['ai', ['ai'], 'ai.provider'],
      [5, ['general'], 'restoreSession'],
      ['nope', [], null],
    ];
    for (const [arg, on, key] of cases) {
      const shown = await openSection(app, arg);
      assert.deepEqual(shown.on, on, String(arg));
      if (key) assert.ok(shown.keys.includes(key), `${arg} shows ${key}`);
      else assert.deepEqual(shown.keys, [], 'an unknown section is empty');
      await closeByEsc(app);
    }

    await openSection(app, 'appearance');
    const css = '#vditor .vditor-reset p { letter-spacing: 7px; }';
    await app.type(await app.find('.pf-css'), css);
    // Applied while the area still has the focus: the typing itself commits, not a change.
    await app.waitFor(`return document.activeElement.classList.contains('pf-css') &&
      getComputedStyle(editorEl().querySelector('p')).letterSpacing === '7px'`);
    assert.equal(await app.run('return document.getElementById("custom-css").textContent'), css);
    await waitStored(app, (s) => s.customCSS === css);

    await app.type(await app.find('[data-k="fontFamily"]'), 'DejaVu Serif');
    await closeByEsc(app);
    await waitStored(app, (s) => s.fontFamily === 'DejaVu Serif');
    assert.equal(await app.run('return document.body.classList.contains("user-font") && state.settings.fontFamily'), 'DejaVu Serif');

    // A press on the mask outside the dialog closes it the same way.
    await openSection(app, 'appearance');
    await app.run(`const el = document.querySelector('[data-k="fontFamily"]');
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);`);
    await typeAtCaret(app, ', serif');
    await app.session.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', x: 20, y: 400, origin: 'viewport' }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }] });
    await app.session.cmd('DELETE', '/actions');
    await app.waitFor('return !document.querySelector(".prefs-modal")');
    await waitStored(app, (s) => s.fontFamily === 'DejaVu Serif, serif');

    // Code blocks are drawn again with line numbers, where the text was scrolled to.
    await app.run('editorEl().scrollTop = 400');
    const top = await app.run('return editorEl().scrollTop');
    await openSection(app, 'editor');
    await app.clickCss('[data-k="codeLineNumbers"]');
    await waitStored(app, (s) => s.codeLineNumbers === true);
    await app.waitFor('return !!editorEl().querySelector(".vditor-linenumber__rows")');
    assert.equal(await app.run('return editorEl().scrollTop'), top);
  } finally {
    await app.close();
  }
});

// The user's CSS wins over the page's own editor rules with a plain selector, in every theme, and
// the page's colours still win over the kit's content sheet that each theme switch loads anew.
test('the hint\'s own example CSS colours the headings in every theme; the theme still colours quotes', async () => {
  const app = await launch({ files: { 'h.md': '## 小标题\n\n> 引用\n' }, args: ['h.md'] });
  try {
    await started(app);
    await openSection(app, 'appearance');
    const example = await app.run('return document.querySelector(".prefs-modal .pf-small code").textContent');
    assert.equal(example, '.vditor-reset h2 { color: #d97757; }');
    await app.type(await app.find('.pf-css'), example);
    await waitStored(app, (s) => s.customCSS === example);
    await closeByEsc(app);
    const themes = [
      ['github', 'light', 'rgb(119, 119, 119)'],
      ['penlume', 'light', 'rgb(111, 101, 91)'],
      ['newsprint', 'light', 'rgb(107, 93, 79)'],
      ['pixyll', 'light', 'rgb(119, 119, 119)'],
      ['night', 'dark', 'rgb(154, 160, 168)'],
      ['dracula', 'dark', 'rgb(167, 171, 194)'],
    ];
    for (const [theme, sheet, quote] of themes) {
      await app.run('runCommand("theme", arguments[0])', [theme]);
      await app.waitFor(`const l = document.getElementById('vditorContentTheme');
        return l && l.href.endsWith('/' + arguments[0] + '.css') && !!l.sheet;`, { args: [sheet] });
      const seen = await app.run(`const el = editorEl();
        return [getComputedStyle(el.querySelector('h2')).color, getComputedStyle(el.querySelector('blockquote')).color];`);
      assert.deepEqual(seen, ['rgb(217, 119, 87)', quote], theme);
    }
  } finally {
    await app.close();
  }
});

test('hostile values in the settings, the data folder and a secret the keyring refused stay text', async () => {
  const hostile = '"><img src=x onerror="window.__pwned=1">';
  const css = '</textarea><img src=x onerror="window.__pwned=1">';
  // The data folder's path is shown in the about section: a folder name is outside text too.
  const config = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-<img src=x onerror="window.__pwned=1">-'));
  const app = await launch({
    env: { XDG_CONFIG_HOME: config },
    settings: { fontFamily: hostile, customCSS: css, sync: { provider: 'webdav', url: hostile } },
  });
  try {
    await started(app);
    const shown = [];
    for (const section of ['appearance', 'sync', 'about']) {
      await openSection(app, section);
      if (section === 'about') {
        // The icon's rim, drawn at its 72 px: the program's blue up to the edge, no dark outline.
        const rim = await app.waitFor(`const img = document.querySelector('.pf-about-icon');
          if (!img.complete || !img.naturalWidth) return false;
          const c = document.createElement('canvas');
          c.width = c.height = 72;
          const ctx = c.getContext('2d');
          ctx.drawImage(img, 0, 0, 72, 72);
          return [...ctx.getImageData(0, 36, 1, 1).data];`);
        assert.ok(rim[3] < 40 || rim[2] > 150, 'the rim is ' + rim);
      }
      shown.push(await app.run(`const f = document.querySelector('.pf-form');
        const v = (k) => { const e = f.querySelector('[data-k="' + k + '"]'); return e ? e.value : null; };
        return { imgs: f.querySelectorAll('img:not(.pf-about-icon)').length, font: v('fontFamily'), css: v('customCSS'),
          url: v('sync.url'), code: (f.querySelector('.pf-note code') || {}).textContent || null };`));
      await closeByEsc(app);
    }
    assert.deepEqual(shown, [
      { imgs: 0, font: hostile, css, url: null, code: null },
      { imgs: 0, font: null, css: null, url: hostile, code: null },
      { imgs: 0, font: null, css: null, url: null, code: path.join(config, 'Penlume') },
    ]);

    // Edited and sent back, each value is stored as the text it was.
    await openSection(app, 'appearance');
    await app.type(await app.find('.pf-css'), '!');
    await waitStored(app, (s) => s.customCSS === css + '!');
    // The driver selects an input's whole text when it focuses it: the caret goes to the end first.
    await app.run(`const el = document.querySelector('[data-k="fontFamily"]');
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);`);
    await typeAtCaret(app, '!');
    await app.keys([Keys.ENTER]);
    await waitStored(app, (s) => s.fontFamily === hostile + '!');
    await closeByEsc(app);

    // No Secret Service listens on the test's bus: the key lives in this run's memory only.
    await openSection(app, 'ai');
    await app.type(await app.find('[data-k="ai.apiKey"]'), 'sk-test');
    await app.keys([Keys.ENTER]);
    await app.waitFor(`return document.querySelector('[data-secret="ai.apiKey"]').textContent ===
      '系统钥匙串不可用：该密钥只保存在本次运行的内存中'`);
    assert.equal(await app.run('return window.__pwned === undefined && state.settings.ai.apiKey'), 'sk-test');
  } finally {
    await app.close();
    fs.rmSync(config, { recursive: true, force: true });
  }
});

test('the AI section: model chips from the service, a connection test, prompt rows, a provider preset', async () => {
  const ai = await startAiServer();
  const app = await launch({ settings: { ai: { provider: 'custom', baseUrl: ai.url('/local/v1'), model: '', prompts: [] } } });
  try {
    await started(app);
    await openSection(app, 'ai');
    await app.clickCss('[data-act="ai-models"]');
    await app.waitFor('return document.querySelectorAll(".pf-chip").length === 2');
    await app.clickCss('.pf-chip[data-model="llama"]');
    await waitStored(app, (s) => s.ai.model === 'llama');
    assert.deepEqual(await app.run(`return [document.querySelector('[data-k="ai.model"]').value,
      document.querySelector('.pf-chip.on').dataset.model]`), ['llama', 'llama']);

    await app.run(`const el = document.querySelector('[data-k="ai.baseUrl"]');
      el.focus();
      el.select();`);
    await typeAtCaret(app, ai.url('/polished/v1'));
    await app.keys([Keys.ENTER]);
    await waitStored(app, (s) => s.ai.baseUrl === ai.url('/polished/v1'));
    await app.clickCss('[data-act="ai-test"]');
    await app.waitFor('return document.querySelector(\'[data-box="ai-test"]\').className.includes("ok")');
    assert.equal(await app.run('return document.querySelector(\'[data-box="ai-test"]\').textContent'), '连接成功 ✓ 模型回复：润色后的段落。');

    // Typing in a row saves every row; removing a row saves at once.
    await app.clickCss('[data-act="ai-prompt-add"]');
    await typeAtCaret(app, '小红书');
    await app.type(await app.find('.pf-prompt-text'), '改写成小红书风格');
    await waitStored(app, (s) => JSON.stringify(s.ai.prompts) === JSON.stringify([{ name: '小红书', prompt: '改写成小红书风格' }]));
    await app.clickCss('[data-act="ai-prompt-del"]');
    await waitStored(app, (s) => Array.isArray(s.ai.prompts) && s.ai.prompts.length === 0);

    await app.run(`const el = document.querySelector('[data-k="ai.provider"]');
      el.value = 'ollama';
      el.dispatchEvent(new Event('change', { bubbles: true }));`);
    await waitStored(app, (s) => s.ai.provider === 'ollama' && s.ai.baseUrl === 'http://127.0.0.1:11434/v1' && s.ai.model === 'qwen2.5:7b');
    await app.waitFor(`return document.querySelector('[data-k="ai.baseUrl"]').value === 'http://127.0.0.1:11434/v1'`);
    assert.deepEqual(await app.run(`return [document.querySelector('[data-k="ai.apiKey"]').placeholder,
      document.querySelector('.pf-link').textContent]`), ['本地模型不需要', '下载安装 ↗']);
  } finally {
    await app.close();
    await ai.close();
  }
});

test('the sync section: the chosen provider\'s rows, its settings stored, a connection test on a real WebDAV server', async () => {
  const dav = await startWebDAV({ user: 'u', password: 'p' });
  fs.mkdirSync(path.join(dav.root, 'notes'));
  for (const name of ['a.md', 'b.md']) fs.writeFileSync(path.join(dav.root, 'notes', name), name);
  const app = await launch({ settings: { sync: { provider: 'off' } } });
  try {
    await started(app);
    await openSection(app, 'sync');
    const shown = () => app.run(`return ['sync.url', 'sync.bucket', 'sync.auto']
      .map((k) => document.querySelector('[data-k="' + k + '"]').closest('[data-dep]').hidden === false);`);
    assert.deepEqual(await shown(), [false, false, false]);
    await app.run(`const el = document.querySelector('[data-k="sync.provider"]');
      el.value = 'webdav';
      el.dispatchEvent(new Event('change', { bubbles: true }));`);
    await waitStored(app, (s) => s.sync.provider === 'webdav');
    await app.waitFor('return !document.getElementById("btn-sync").classList.contains("off")');
    // Each choice fits the closed box, beside the drawn arrow.
    const room = await app.run(`const el = document.querySelector('[data-k="sync.provider"]');
      const st = getComputedStyle(el);
      const ctx = document.createElement('canvas').getContext('2d');
      ctx.font = st.font;
      const inner = el.clientWidth - parseFloat(st.paddingLeft) - parseFloat(st.paddingRight);
      return [...el.options].map((o) => Math.floor(inner - ctx.measureText(o.text).width));`);
    assert.ok(room.every((r) => r >= 0), 'cut choices: ' + room);
    assert.deepEqual(await shown(), [true, false, true]);

    for (const [key, value] of [['sync.url', dav.url], ['sync.username', 'u'], ['sync.password', 'p'], ['sync.remoteDir', 'notes']]) {
      await app.type(await app.find(`[data-k="${key}"]`), value);
      await app.keys([Keys.ENTER]);
    }
    await waitStored(app, (s) => s.sync.url === dav.url && s.sync.username === 'u' && s.sync.remoteDir === 'notes');
    assert.equal(stored(app).sync.password, undefined, 'the password is no file\'s');
    // Far down the form: brought into its scrolled view first, as the user scrolls to it.
    await app.run('document.querySelector(\'[data-act="sync-test"]\').scrollIntoView({ block: "center" })');
    await app.clickCss('[data-act="sync-test"]');
    await app.waitFor('return document.querySelector(\'[data-box="sync-test"]\').className.includes("ok")');
    assert.equal(await app.run('return document.querySelector(\'[data-box="sync-test"]\').textContent'), '连接成功 ✓ 远程目录里有 2 个文件');
  } finally {
    await app.close();
    await dav.stop();
  }
});
