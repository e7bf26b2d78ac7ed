'use strict';
// Every kind of paste through the real X clipboard, with a real Ctrl+V or the menu: what lands in
// the document, and which questions the page put to the clipboard's owner on the way.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const { launch, Keys } = require('./harness');
const { started } = require('./editor_support');

let app;

before(async () => {
  app = await launch({ files: { 'notes/doc.md': '# Doc\n\n' }, args: ['notes/doc.md'] });
  await started(app);
  fs.mkdirSync(app.path('src'), { recursive: true });
  execFileSync('convert', ['-size', '120x80', 'xc:orange', app.path('src/shot.png')], { timeout: 60000 });
  // Records the questions asked of the one paste the user made, not of copies made in the page.
  await app.run(`window.__asks = [];
    window.addEventListener('paste', (e) => { if (e.isTrusted) window.__real = e.clipboardData; }, true);
    const proto = DataTransfer.prototype;
    const getData = proto.getData;
    proto.getData = function (type) {
      if (this === window.__real) window.__asks.push(type);
      return getData.call(this, type);
    };
    for (const name of ['types', 'files']) {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      Object.defineProperty(proto, name, { ...d, get() {
        if (this === window.__real) window.__asks.push(name);
        return d.get.call(this);
      } });
    }`);
});
after(async () => {
  if (app) await app.close();
});

function offered(type) {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'], { env: app.env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
      .split('\n').includes(type);
  } catch {
    return false;
  }
}

async function until(check) {
  for (let i = 0; i < 600; i++) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('timed out: ' + check);
}

// One owner at a time: the last one leaves when the next takes the clipboard.
async function own(type, bytes) {
  const file = path.join(app.path('src'), 'clip.bin');
  if (bytes !== undefined) fs.writeFileSync(file, bytes);
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', type, '-i', bytes === undefined ? app.path('src/shot.png') : file], {
    env: app.env,
    stdio: 'ignore',
  });
  app.procs.push(owner);
  await until(() => offered(type));
  return owner;
}

const editorDoc = (v) => v.replace(/^# Doc\n\n/, '');
const CASES = [
  { name: 'an address, rich', type: 'UTF8_STRING', clip: 'https://x.org/p', want: (v) => v === 'end[https://x.org/p](https://x.org/p)\n', asks: ['text/plain', 'files'] },
  { name: 'an address, source', sv: true, type: 'UTF8_STRING', clip: 'https://x.org/p', want: (v) => v === 'end<https://x.org/p>\n', asks: ['text/plain', 'files'] },
  { name: 'a video address', type: 'UTF8_STRING', clip: 'https://youtu.be/dQw4w9WgXcQ?t=90', want: (v) => /<iframe src="https:\/\/www\.youtube\.com\/embed\/dQw4w9WgXcQ\?start=90"/.test(v), asks: ['text/plain', 'files'] },
  { name: 'plain text, rich', type: 'UTF8_STRING', clip: 'two words', want: (v) => v === 'endtwo words\n' },
  { name: 'plain text, source', sv: true, type: 'UTF8_STRING', clip: 'two words', want: (v) => v === 'endtwo words\n' },
  { name: 'rich markup', type: 'text/html', clip: '<p>a <b>bold</b> b</p>', want: (v) => v.includes('**bold**') },
  { name: 'markup showing a tag', type: 'text/html', clip: '<p>a &lt;img src=x&gt; b</p>', want: (v) => /&lt;img src=x/.test(v) && !/<img/.test(v), asks: ['text/plain', 'files', 'types', 'text/html'] },
  { name: 'a picture', type: 'image/png', reads: 1, want: (v) => /!\[image-\d{8}-\d{6}\]\(assets\/image-\d{8}-\d{6}\.png\)/.test(v), asks: ['text/plain', 'files', 'types'] },
  // Listed by type, with no text, files or markup: not taken for a picture.
  { name: 'an address list alone', type: 'text/uri-list', clip: 'file:///tmp/x.md\r\n', same: true, want: (v) => v === 'end\n' },
  { name: 'an address through the menu', menu: true, type: 'UTF8_STRING', clip: 'https://x.org/m', want: (v) => v === 'end[https://x.org/m](https://x.org/m)\n' },
  { name: 'plain text through the menu', menu: true, type: 'UTF8_STRING', clip: 'menu words', want: (v) => v === 'endmenu words\n' },
];

async function paste(c) {
  if (!!c.sv !== (await app.run('return isSV()'))) await app.run("runCommand('toggle-source')");
  await app.run("state.settings.imageCompress = 'off'; putEditorText('# Doc\\n\\nend\\n'); onInput();");
  await app.run(`const el = editorEl(); el.focus();
    if (isSV()) { el.setSelectionRange(el.value.length - 1, el.value.length - 1); }
    else { const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT); let n;
      while ((n = walker.nextNode()) && !n.data.includes('end')) {}
      const r = document.createRange(); r.setStart(n, n.data.indexOf('end') + 3); r.collapse(true);
      getSelection().removeAllRanges(); getSelection().addRange(r); }
    window.__asks = []; window.__real = null; window.__reads = 0;
    if (!window.__readCount) {
      const save = window.api.saveClipboardImage;
      window.api.saveClipboardImage = (...args) => (window.__reads++, save(...args));
      window.__readCount = true;
    }`);
  const owner = await own(c.type, c.clip);
  if (c.menu) await app.run("window.api.editOp('paste')");
  else await app.keys([Keys.CTRL, 'v']);
  // The page's handlers decide while the paste is dispatched, before this script runs.
  const got = c.same
    ? await app.waitFor('return !!window.__real && !pasteInFlight && editorValue()')
    : await app.waitFor("const v = editorValue(); return v !== '# Doc\\n\\nend\\n' && !pasteInFlight && v");
  owner.kill();
  return { value: editorDoc(got), asks: await app.run('return window.__asks'), reads: await app.run('return window.__reads') };
}

test('each kind of paste lands as it should', async () => {
  for (const c of CASES) {
    const { value, reads } = await paste(c);
    assert.ok(c.want(value), c.name + ': ' + JSON.stringify(value));
    assert.equal(reads, c.reads || 0, c.name + ': clipboard pictures read');
  }
});

test('a paste asks its owner only what decides it, each thing once', async () => {
  for (const c of CASES.filter((c) => c.asks)) {
    const { asks } = await paste(c);
    assert.deepEqual(asks, c.asks, c.name);
  }
});
