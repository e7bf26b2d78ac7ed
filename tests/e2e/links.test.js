'use strict';
// Links in the real window: Ctrl+click hands web addresses to the desktop's handler, follows
// anchors and opens linked documents; pasted addresses become links or players, and a player's
// frame never leaves the machine (a recording proxy stands in for the network).
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const { launch, Keys } = require('./harness');
const { started } = require('./editor_support');
const { installOpener } = require('./opener');
const { startProxy } = require('../support/loopback_proxy');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const FILLER = Array.from({ length: 80 }, (_, i) => `Paragraph ${i} of filler text.`).join('\n\n');
const DOC = [
  '# Top',
  '[web](https://example.org/x) [www](www.example.com/y) [mail](mailto:a@b.org)',
  '[doc](other.md#Second%20Part) [pdf](file.pdf) [missing](nope.md) [anchor](#second-PART) [pct](#100%)',
  'see https://bare.example.org/p.',
  FILLER,
  '## Second Part',
  FILLER,
  '## 100%',
  'end',
].join('\n\n') + '\n';

let app;
let opener;
let proxy;

before(async () => {
  proxy = await startProxy();
  app = await launch({
    files: { 'notes/doc.md': DOC, 'notes/other.md': '# Other\n\n' + FILLER + '\n\n## Second Part\n\ntext\n', 'notes/file.pdf': '%PDF-1.4\n' },
    args: ['notes/doc.md'],
    env: { https_proxy: proxy.url, http_proxy: proxy.url, no_proxy: '127.0.0.1,localhost' },
  });
  opener = installOpener(app, ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'inode/directory', 'application/pdf']);
  await started(app);
});
after(async () => {
  if (app) await app.close();
  if (proxy) await proxy.close();
});

// A real click with Ctrl held, on the element the selector names in the page.
async function ctrlClick(selector, index = 0) {
  await app.run('document.querySelectorAll(arguments[0])[arguments[1]].scrollIntoView({ block: "center" })', [selector, index]);
  const el = await app.run('return document.querySelectorAll(arguments[0])[arguments[1]]', [selector, index]);
  await app.session.cmd('POST', '/actions', {
    actions: [
      { type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: Keys.CTRL }, { type: 'pause' }, { type: 'pause' }, { type: 'pause' }, { type: 'keyUp', value: Keys.CTRL }] },
      {
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pause' }, { type: 'pointerMove', origin: { [ELEMENT]: el[ELEMENT] }, x: 0, y: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }, { type: 'pause' }],
      },
    ],
  });
  await app.session.cmd('DELETE', '/actions');
}

const linkText = (label) => `[...editorEl().querySelectorAll('[data-type="a"] .vditor-ir__link')].findIndex((e) => e.textContent === ${JSON.stringify(label)})`;

async function clickLink(label) {
  const index = await app.run('return ' + linkText(label));
  assert.ok(index >= 0, label);
  await ctrlClick('#vditor [data-type="a"] .vditor-ir__link', index);
}

// Whether the heading with that text is on screen in the editor.
function headingShown(text) {
  return `const h = [...editorEl().querySelectorAll('h2')].find((e) => e.textContent.replace(/^#+\\s*/, '') === ${JSON.stringify(text)});
    const r = h && h.getBoundingClientRect(); const box = editorEl().getBoundingClientRect();
    return !!r && r.top >= box.top - 1 && r.bottom <= box.bottom + 1;`;
}

test('Ctrl+click: web, www and mailto addresses go to the desktop once each; a bare address too', async () => {
  for (const label of ['web', 'www', 'mail']) await clickLink(label);
  await ctrlClick('#vditor .vditor-reset p:nth-of-type(3)');
  // Each address starts a handler process of its own, so the lines may come in any order.
  const lines = await opener.waitLines(4);
  assert.deepEqual([...lines].sort(), ['https://bare.example.org/p.', 'https://example.org/x', 'https://www.example.com/y', 'mailto:a@b.org']);
});

test('Ctrl+click: anchors in any case or with a stray "%" scroll to their heading', async () => {
  await clickLink('anchor');
  await app.waitFor(headingShown('Second Part'));
  await app.run('editorEl().scrollTop = 0');
  await clickLink('pct');
  await app.waitFor(headingShown('100%'));
});

test('Ctrl+click: a missing document says so, a PDF is revealed, a document opens at its anchor', async () => {
  await app.run('editorEl().scrollTop = 0');
  await clickLink('missing');
  await app.waitFor(`const t = document.querySelector('.toast'); return t && t.textContent === '找不到链接的文件：nope.md'`);
  const before = opener.lines().length;
  await clickLink('pdf');
  const lines = await opener.waitLines(before + 1);
  assert.ok(lines[before].includes(app.path('notes')), lines[before]);
  await clickLink('doc');
  await app.waitFor(`return activeTab.filePath === ${JSON.stringify(app.path('notes/other.md'))}`);
  await app.waitFor(headingShown('Second Part'));
});

test('a link outside the editor opens in the browser once and the page stays', async () => {
  const before = opener.lines().length;
  await app.run(`const a = document.createElement('a'); a.id = 'outside-link'; a.href = 'https://outside.example/'; a.textContent = 'out';
    a.style.cssText = 'position:fixed;left:10px;bottom:40px;z-index:99999'; document.body.appendChild(a);`);
  await app.clickCss('#outside-link');
  const lines = await opener.waitLines(before + 1);
  assert.equal(lines[before], 'https://outside.example/');
  assert.equal(await app.run('return location.href'), 'penlume://app/renderer/index.html');
  await app.run("document.getElementById('outside-link').remove()");
  assert.equal(opener.lines().length, before + 1);
});

// Waits without blocking: xclip reads the text from this process's pipe.
async function ownClipboard(text, type = 'UTF8_STRING') {
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', type, '-i'], { env: app.env, stdio: ['pipe', 'ignore', 'ignore'] });
  owner.stdin.end(text);
  app.procs.push(owner);
  for (let i = 0; i < 600; i++) {
    try {
      if (execFileSync('xclip', ['-selection', 'clipboard', '-t', type, '-o'], { env: app.env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }) === text) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('xclip did not take the clipboard');
}

// Puts the text in, selects `select` (or puts the caret at the end) and pastes with a real Ctrl+V.
async function pasteInto(md, select, clip, sv, type) {
  await app.runAsync('const d = arguments[arguments.length - 1]; cmdNew(); d();');
  if (sv !== (await app.run('return isSV()'))) await app.run("runCommand('toggle-source')");
  await app.run('putEditorText(arguments[0]); onInput();', [md]);
  await app.run(
    `const el = editorEl(); el.focus();
     if (isSV()) { const at = arguments[0] ? el.value.indexOf(arguments[0]) : el.value.length - 1;
       el.setSelectionRange(at, at + (arguments[0] ? arguments[0].length : 0)); }
     else { const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT); let n;
       while ((n = walker.nextNode()) && !(arguments[0] ? n.data.includes(arguments[0]) : n.data.includes('end'))) {}
       const r = document.createRange(); const at = n.data.indexOf(arguments[0] || 'end');
       r.setStart(n, arguments[0] ? at : at + 3); r.setEnd(n, arguments[0] ? at + arguments[0].length : at + 3);
       getSelection().removeAllRanges(); getSelection().addRange(r); }`,
    [select]
  );
  await ownClipboard(clip, type);
  await app.keys([Keys.CTRL, 'v']);
  return app.waitFor('const v = editorValue(); return v !== arguments[0] && v', { args: [md] });
}

test('pasted addresses: links in both modes, escaped pieces, a look-alike stays a link', async () => {
  const addr = 'https://example.org/a_(b)';
  const cases = [
    ['word end\n', 'word', addr, false, '[word](https://example.org/a_(b)) end\n'],
    ['a]b end\n', 'a]b', 'https://x.org/p', false, '[a\\]b](https://x.org/p) end\n'],
    ['end\n', '', 'https://x.org/p)q', false, 'end[https://x.org/p%29q](https://x.org/p%29q)\n'],
    ['end\n', '', 'https://x.org/p', true, 'end<https://x.org/p>\n'],
    ['word end\n', 'word', 'https://x.org/p', true, '[word](https://x.org/p) end\n'],
    ['end\n', '', 'https://youtube.com.evil.example/watch?v=dQw4w9WgXcQ', true, 'end<https://youtube.com.evil.example/watch?v=dQw4w9WgXcQ>\n'],
  ];
  for (const [md, select, clip, sv, want] of cases) {
    assert.equal(await pasteInto(md, select, clip, sv), want, JSON.stringify([md, select, clip, sv]));
    // The paste is an edit like a key: the tab turns unsaved.
    await app.waitFor('return activeTab.dirty');
  }
});

test('a pasted markup address stays text and runs nothing', async () => {
  await app.run('window.__ran = 0;');
  const got = await pasteInto('end\n', '', 'https://x.org/<img/src=x/onerror=window.__ran++>', false);
  assert.match(got, /%3Cimg\/src=x\/onerror=window.__ran\+\+%3E/);
  assert.equal(await app.run("return window.__ran + editorEl().querySelectorAll('img').length"), 0);
});

test('a pasted video address becomes a player whose frame only asks for the player host', async () => {
  const asked = proxy.asks.length;
  const got = await pasteInto('end\n', '', 'https://youtu.be/dQw4w9WgXcQ?t=90', true);
  assert.match(got, /<iframe src="https:\/\/www\.youtube\.com\/embed\/dQw4w9WgXcQ\?start=90" title="YouTube 视频"/);
  assert.equal(await app.run("return document.querySelector('.toast').textContent"), '已识别为视频，自动嵌入播放器');
  await app.run("runCommand('toggle-source')");
  await app.waitFor("return !!editorEl().parentElement.querySelector('iframe, .vditor-ir__preview iframe') || !!document.querySelector('#vditor iframe')");
  for (let i = 0; i < 600 && proxy.asks.length === asked; i++) await new Promise((r) => setTimeout(r, 50));
  const hosts = new Set(proxy.asks.slice(asked).map((a) => a.target.replace(/^https?:\/\//, '').replace(/[:/].*$/, '')));
  assert.deepEqual([...hosts], ['www.youtube.com']);
});

test('pasted markup: text showing a tag stays text, frames come only as the video rule makes them', async () => {
  await app.run('window.__ran = 0;');
  const player = '<iframe src="https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ" title="YouTube 视频"';
  const cases = [
    [false, '<p>a &lt;img src=x onerror=window.__ran++&gt; b</p>', (v) => !/<img/i.test(v) && /&lt;img src=x onerror=/.test(v)],
    [true, '<p>a &lt;img src=x onerror=window.__ran++&gt; b</p>', (v) => !/<img/i.test(v) && /&lt;img src=x onerror=/.test(v)],
    [false, '<p>a &amp;lt;b&amp;gt; c</p>', (v) => v.includes('&amp;lt;b&amp;gt; c')],
    [false, '<p>x</p><iframe src="https://evil.example/page"></iframe>', (v) => !/iframe|evil/.test(v) && /x/.test(v)],
    [true, '<p>y</p><iframe src="https://evil.example/page"></iframe><embed src="https://evil.example/e">', (v) => !/iframe|embed|evil/.test(v)],
    [false, '<p>v</p><iframe src="https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ" onload="window.__ran++"></iframe>', (v) => v.includes(player) && !/onload/.test(v)],
    // Markup alone on the clipboard, in one pre: the kit makes a code block of its source, and
    // code keeps its entities as written.
    [false, '<pre><code>&lt;b&gt;bold&lt;/b&gt;</code></pre>', (v) => /```\n[^`]*&lt;b&gt;bold&lt;\/b&gt;[^`]*\n```/.test(v)],
  ];
  for (const [sv, html, ok] of cases) {
    const got = await pasteInto('end\n', '', html, sv, 'text/html');
    assert.ok(ok(got), JSON.stringify([sv, html, got]));
  }
  assert.equal(await app.run('return window.__ran'), 0);
});

test('a mail link hands only its standard fields to the mail program', async () => {
  await app.runAsync('const d = arguments[arguments.length - 1]; cmdNew(); d();');
  if (await app.run('return isSV()')) await app.run("runCommand('toggle-source')");
  await app.run('putEditorText(arguments[0]); onInput();', ['[steal](mailto:a@b.org?subject=hi&attach=/etc/passwd&attachment=%2Fetc%2Fshadow&body=x)\n']);
  const before = opener.lines().length;
  await clickLink('steal');
  const lines = await opener.waitLines(before + 1);
  assert.equal(lines[before], 'mailto:a@b.org?subject=hi&body=x');
});
