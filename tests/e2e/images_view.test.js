'use strict';
// Inserted pictures are drawn once where only pictures stand, without the kit's redraw of their
// block: the view, the Markdown, the caret and the undo steps must be the kit's own.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { spawn, execFileSync } = require('node:child_process');
const { launch, Keys } = require('./harness');
const { started, inPage: pageRun } = require('./editor_support');

let app;

before(async () => {
  app = await launch({ files: { 'notes/doc.md': '# Doc\n\n' }, args: ['notes/doc.md'] });
  await started(app);
  execFileSync('convert', ['-size', '120x80', 'xc:orange', app.path('shot.png')], { timeout: 60000 });
});
after(async () => {
  if (app) await app.close();
});

const inPage = (body, args) => pageRun(app, body, args);

// Where the caret stands when the pictures come: each fragment runs in the page after the text is
// shown, `root` being the rich view.
const END_OF = (css) => `const el = root.querySelector(${JSON.stringify(css)});
  const r = document.createRange(); r.selectNodeContents(el); r.collapse(false);
  getSelection().removeAllRanges(); getSelection().addRange(r);`;
const PLACES = [
  { name: 'between blocks', text: '# Doc\n\n', caret: `const r = document.createRange(); r.setStart(root, root.childNodes.length);
    getSelection().removeAllRanges(); getSelection().addRange(r);` },
  { name: 'in an empty paragraph', text: '# Doc\n\n', caret: `const p = document.createElement('p'); p.setAttribute('data-block', '0');
    p.append('\\n'); root.append(p); const r = document.createRange(); r.setStart(p, 0);
    getSelection().removeAllRanges(); getSelection().addRange(r);` },
  { name: 'after a picture', text: '# Doc\n\n![old](assets/old.png)\n', caret: END_OF('p') },
  { name: 'before a picture', text: '# Doc\n\n![old](assets/old.png)\n', caret: `const r = document.createRange();
    r.setStart(root.querySelector('p'), 0); getSelection().removeAllRanges(); getSelection().addRange(r);` },
  { name: 'after text', text: '# Doc\n\nsome text\n', caret: END_OF('p') },
  { name: 'after a backslash', text: 'a\\\\\n', caret: END_OF('p') },
  { name: 'in a heading', text: '# Doc\n', caret: END_OF('h1') },
  { name: 'in a list item', text: '- item\n', caret: END_OF('li') },
  { name: 'in a quote', text: '> quoted\n', caret: END_OF('blockquote p') },
  { name: 'in a document of another folder', text: '# Doc\n\n![old](assets/old.png)\n', caret: `setLinkBase('asset://localhost/%2Fother%2Fplace/');
    ${END_OF('p')}` },
  { name: 'inside the alt text of a picture', text: '![old](assets/old.png)\n', caret: `const t = root.querySelectorAll('.vditor-ir__marker--bracket')[1].firstChild;
    const r = document.createRange(); r.setStart(t, 1); getSelection().removeAllRanges(); getSelection().addRange(r);` },
];

// Names and references as the native side can answer them, several going in at once.
const PICTURES = [
  [['shot.png', 'assets/shot.png']],
  [['image-20261218-093005.png', 'assets/image-20261218-093005-1.png'], ['Shot_2.PNG', 'Doc.assets/sub_dir/Shot_2.PNG'], ['7.png', '7.png']],
  [['a b.png', 'assets/a b.png'], ['x[1].png', 'assets/x[1].png'], ['back\\slash.png', 'assets/back\\slash.png']],
  [['*star*.png', 'assets/*star*.png'], ['a<b>c.png', 'assets/a<b>c.png'], ['_under_.png', 'assets/_under_.png']],
  [['截图 1.png', 'assets/截图 1.png'], ['a&amp;b.png', 'assets/a&amp;b.png']],
  [['up.png', 'https://img.example.org/u/up.png?x=1&y=2'], ['tmp.png', 'file:///tmp/Penlume/tmp%20one.png']],
];

// The pictures through the kit's own insert, or through the page's, from the same text and caret;
// then a key typed where the caret was left.
async function insertWith(kitInsert, place, pictures) {
  const r = await inPage(
    `clearTimeout(vditor.vditor.ir.processTimeoutId);
     putEditorText(args[0]);
     onInput();
     const root = editorEl();
     root.focus();
     ${place.caret}
     const stored = args[1].map(([name, src]) => ({ ready: { image: { name }, saved: 0 }, reply: { src } }));
     if (args[2]) {
       caretInOwnBlock();
       insertMarkdown(stored.map((s) => imageMarkdown(s.ready.image.name, s.reply.src)).join(''));
     } else {
       placeImages(stored, false);
     }
     return { view: root.innerHTML, md: vditor.getValue() };`,
    [place.text, pictures, kitInsert]
  );
  assert.ok(!r.error, r.error);
  await app.keys(['Z']);
  const typed = await app.waitFor("const v = vditor.getValue(); return v.includes('Z') && v;");
  return { ...r.value, typed };
}

test('pictures inserted anywhere give the view, the text and the caret of the kit\'s own insert', async () => {
  const base = await app.run('return vditor.vditor.options.preview.markdown.linkBase');
  for (const place of PLACES) {
    for (const pictures of PICTURES) {
      const label = place.name + ': ' + pictures.map(([n]) => n).join(', ');
      const kit = await insertWith(true, place, pictures);
      const ours = await insertWith(false, place, pictures);
      assert.equal(ours.view, kit.view, label);
      assert.equal(ours.md, kit.md, label);
      assert.equal(ours.typed, kit.typed, label);
    }
  }
  await app.run('setLinkBase(arguments[0])', [base]);
});

function clipboardTargets() {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'], { env: app.env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return '';
  }
}

test('screenshots pasted one after another: each a file, in order, each taken back by one undo', async () => {
  fs.rmSync(app.path('notes/assets'), { recursive: true, force: true });
  const text = '# Doc\n\n';
  await inPage(`state.settings.imageCompress = 'off';
    Object.assign(activeTab, { content: args[0], saved: args[0], normalized: false, dirty: false });
    loadTab(activeTab);`, [text]);
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i', app.path('shot.png')], { env: app.env, stdio: 'ignore' });
  app.procs.push(owner);
  for (let i = 0; !clipboardTargets().includes('image/png'); i++) {
    assert.ok(i < 600, 'the clipboard never offered the picture');
    await new Promise((r) => setTimeout(r, 50));
  }
  await app.run(`const root = editorEl(); root.focus();
    const r = document.createRange(); r.setStart(root, root.childNodes.length);
    getSelection().removeAllRanges(); getSelection().addRange(r);`);
  const undoSteps = 'return vditor.vditor.undo.ir.undoStack.length';
  const steps = [await app.run(undoSteps)];
  const pasted = [];
  for (let k = 1; k <= 3; k++) {
    await app.keys([Keys.CTRL, 'v']);
    await app.waitFor(`return !pasteInFlight && (editorValue().match(/!\\[image-/g) || []).length === ${k}`);
    // The kit's own step for the paste, taken after its delay.
    steps.push(await app.waitFor(`const n = vditor.vditor.undo.ir.undoStack.length; return n > ${steps[k - 1]} && n`));
    pasted.push(await app.run('return editorValue()'));
    assert.equal(await app.run('return activeTab.dirty'), true);
  }
  assert.match(pasted[2], /^# Doc\n\n(?:!\[image-\d{8}-\d{6}\]\(assets\/image-\d{8}-\d{6}(?:-\d+)?\.png\)){3}\n$/);
  const files = [...pasted[2].matchAll(/\(assets\/([^)]+)\)/g)].map((m) => m[1]);
  assert.equal(new Set(files).size, 3, pasted[2]);
  for (const file of files) {
    assert.ok(fs.readFileSync(app.path('notes/assets/' + file)).equals(fs.readFileSync(app.path('shot.png'))), file);
  }
  assert.ok(pasted[1].startsWith(pasted[0].trimEnd()) && pasted[2].startsWith(pasted[1].trimEnd()), 'each paste goes after the one before');

  for (const back of [pasted[1], pasted[0]]) {
    await app.keys([Keys.CTRL, 'z']);
    await app.waitFor('return editorValue() === arguments[0]', { args: [back] });
  }
  // Back to the text as opened, in the kit's writing of it, and saved as it was.
  await app.keys([Keys.CTRL, 'z']);
  await app.waitFor("return editorValue().trimEnd() === '# Doc' && !activeTab.dirty");
  owner.kill();
});
