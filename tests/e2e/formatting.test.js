'use strict';
// Headings that toggle in both modes, front matter, help and immersive writing, in one window.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, Keys } = require('./harness');
const { started, inPage: pageRun } = require('./editor_support');

let app;
before(async () => {
  app = await launch();
  await started(app);
});
after(async () => {
  if (app) await app.close();
});

const inPage = (body, args) => pageRun(app, body, args);

async function mode(sv) {
  if ((await app.run('return isSV()')) !== sv) await app.run('runCommand("toggle-source")');
  await app.waitFor(`return isSV() === ${sv}`);
}

async function load(md) {
  await inPage('putEditorText(args[0]); onInput();', [md]);
}

// Rich mode: the caret goes into the n-th top-level block, then the heading command runs.
async function richHeading(md, block, level) {
  await mode(false);
  await load(md);
  await app.run(
    `const el = editorEl().children[arguments[0]];
     const r = document.createRange(); r.selectNodeContents(el); r.collapse(false);
     editorEl().focus(); getSelection().removeAllRanges(); getSelection().addRange(r);
     runCommand('heading', arguments[1]);`,
    [block, level]
  );
  return app.run('return editorValue()');
}

test('rich mode: the same level again makes a paragraph, another level a heading, 0 leaves a paragraph', async () => {
  const cases = [
    ['## Title\n\ntext\n', 0, 2, 'Title\n\ntext\n'],
    ['Para\n\ntext\n', 0, 2, '## Para\n\ntext\n'],
    ['Para\n\ntext\n', 0, 0, 'Para\n\ntext\n'],
    ['## Closed ##\n', 0, 0, 'Closed\n'],
    // A "#" comment in the front matter is no heading of the document.
    ['---\n# comment\ntitle: x\n---\n\n## Same\n\n## Same\n', 2, 2, '---\n# comment\ntitle: x\n---\n## Same\n\nSame\n'],
  ];
  for (const [md, block, level, want] of cases) {
    assert.equal(await richHeading(md, block, level), want, JSON.stringify([md, block, level]));
  }
});

// A block's mark typed at full speed at the start of an empty line: every key must reach the
// line in order, so the block is the one the mark makes and its text is the text typed after it.
test('rich mode: a block mark typed at full speed on an empty line gives its block', async () => {
  await mode(false);
  const lines = [
    // [where the empty line is, the text loaded, the keys that make it]
    ['after a paragraph', 'one\n', Keys.ENTER],
    ['in an empty document', '', ''],
  ];
  const marks = [
    ['## ', 'h2', '## x'],
    ['### ', 'h3', '### x'],
    ['- ', 'ul', '- x'],
    ['> ', 'blockquote', '> x'],
    ['1. ', 'ol', '1. x'],
  ];
  for (const [where, md, before] of lines) {
    for (const [mark, tag, want] of marks) {
      await load(md);
      await app.run(`const el = editorEl(); el.focus();
        const r = document.createRange(); r.selectNodeContents(el.lastElementChild || el); r.collapse(false);
        getSelection().removeAllRanges(); getSelection().addRange(r);`);
      await app.strokes(before + mark + 'x');
      const what = `${JSON.stringify(mark)} ${where}`;
      // The last key is in once its letter shows.
      const block = await app.waitFor(`const b = editorEl().lastElementChild;
        return !!b && b.textContent.includes('x') && { tag: b.localName, text: b.textContent.replace(/\\u200b/g, '') };`);
      assert.equal(block.tag, tag, what);
      assert.doesNotMatch(block.text, /\\/, `${what}: no escaped mark`);
      assert.equal(await app.run('return vditor.getValue()'), (md ? md + '\n' : '') + want + '\n', what);
    }
  }
});

test('source mode: the caret line changes level or loses its mark', async () => {
  await mode(true);
  const cases = [
    ['a\n## two words\nb\n', 5, 3, 'a\n### two words\nb\n'],
    ['a\n### three\nb\n', 5, 3, 'a\nthree\nb\n'],
    ['plain line\n', 2, 1, '# plain line\n'],
  ];
  for (const [md, caret, level, want] of cases) {
    await load(md);
    const got = await inPage(
      `const a = editorEl(); a.focus(); a.setSelectionRange(args[0], args[0]); runCommand('heading', args[1]); return editorValue();`,
      [caret, level]
    );
    assert.equal(got.value, want, md);
  }
  await mode(false);
});

test('front matter: added once, the tab name for a title, risky titles quoted', async () => {
  await mode(false);
  // This start's one tab is the welcome tab: its name is the title of a text without a heading.
  assert.equal(await app.run('return tabName(activeTab)'), '欢迎使用');
  const cases = [
    // The rich mode writes the front matter back without the empty line after it.
    ['text\n', /^---\ntitle: 欢迎使用\ndate: \d{4}-\d\d-\d\d \d\d:\d\d\ntags: \[\]\n---\n\n?text\n$/],
    ['# Plain title\n', /^---\ntitle: Plain title\n/],
    ['# a: b "c"\n', /^---\ntitle: "a: b \\"c\\""\n/],
  ];
  for (const [md, want] of cases) {
    await load(md);
    await app.run("runCommand('front-matter')");
    assert.match(await app.run('return editorValue()'), want, md);
    assert.equal(await app.run("return document.querySelector('.toast').textContent"), '已在文档开头添加 YAML 属性（博客 / Hexo / Hugo 通用）');
  }
  const before = await app.run('return editorValue()');
  await app.run("runCommand('front-matter')");
  assert.equal(await app.run('return editorValue()'), before);
  assert.equal(await app.run("return document.querySelector('.toast').textContent"), '文档开头已经有 YAML 属性了');
});

test('help opens once; immersive writing is left with Esc', async () => {
  // The first run's welcome tab is the help document; its text was replaced above.
  await inPage('tabs.forEach((t) => { t.isHelp = false; }); await showHelp(); await showHelp();');
  assert.equal(await app.run('return tabs.filter((t) => t.isHelp).length'), 1);
  await app.waitFor('return activeTab.isHelp && editorValue().length > 100');
  await app.waitFor('const t = document.querySelector("#tabbar .tab.active"); return !!t && t.textContent.includes("欢迎使用")');

  await app.run("runCommand('immersive')");
  assert.equal(await app.run("return document.body.classList.contains('immersive')"), true);
  await app.run('editorEl().focus()');
  await app.keys([Keys.ESC]);
  await app.waitFor("return !document.body.classList.contains('immersive')");
});
