'use strict';
// Ctrl+End and then a key, as a user goes to the end of a document to add to it: the key lands at
// the end of the last block's text, whatever block the document ends in, in rich and source mode.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { launch, Keys } = require('./harness');
const { started, inPage, caretAtStart } = require('./editor_support');

const END = '\uE010';

// Each document in the kit's own form, so the save writes back exactly what the rich mode shows.
// In rich mode the key extends the last line of a block shown rendered (code, formula, HTML, front
// matter) and the words of a heading; a rule takes no text, so a new paragraph follows it.
const ENDINGS = [
  ['fenced code block', 'Intro\n\n```js\nlet a = 1;\n```\n', 'Intro\n\n```js\nlet a = 1;Z\n```\n'],
  ['setext heading', 'para\n\nHeading\n=======\n', 'para\n\nHeadingZ\n========\n'],
  ['table', '| a |\n| - |\n| 1 |\n', '| a  |\n| -- |\n| 1Z |\n'],
  ['list', '- one\n- two\n', '- one\n- twoZ\n'],
  ['quote', '> quoted\n> more\n', '> quoted\n> moreZ\n'],
  ['code block in a quote', '> ```\n> y\n> ```\n', '> ```\n> yZ\n> ```\n'],
  ['HTML block', '<div>\nhi\n</div>\n', '<div>\nhi\n</div>Z\n'],
  ['HTML block closing a div opened above', '<div align="center">\n\nhi\n\n</div>\n', '<div align="center">\n\nhi\n\n</div>Z\n'],
  ['entity', 'a &lt;b&gt;\n', 'a &lt;b&gt;Z\n'],
  ['math block', '$$\nx^2\n$$\n', '$$\nx^2Z\n$$\n'],
  ['front matter only', '---\ntitle: x\n---\n', '---\ntitle: xZ\n---\n'],
  ['thematic break', 'para\n\n---\n', 'para\n\n---\n\nZ\n'],
  ['table of contents', 'p\n\n[toc]\n', 'pZ\n\n[toc]\n'],
  ['definitions, one holding parentheses', '[a] [b]\n\n[a]: /x\n[b]: /y()z\n[c]: /w\n', '[a] [b]\n\n[a]: /x\n[b]: /y()z\n[c]: /wZ\n'],
  ['empty document', '', 'Z\n'],
  ['code block after a long text', 'Words.\n\n'.repeat(150) + '```\nx\n```\n', 'Words.\n\n'.repeat(150) + '```\nxZ\n```\n'],
];

const fileOf = (i, mode) => `end-${mode}-${i}.md`;

const CARET_SHOWN = `const r = getSelection().getRangeAt(0);
  const node = r.startContainer.nodeType === 1 ? r.startContainer : r.startContainer.parentElement;
  const caret = r.getClientRects()[0] || node.getBoundingClientRect();
  const box = editorEl().getBoundingClientRect();
  return caret.top >= box.top && caret.bottom <= box.bottom;`;

// Whether the selection starts before any text, and its end kept for AT_SELECTED_END.
const SELECTED_TO_END = `const el = editorEl();
  if (isSV()) return { start: el.selectionStart, end: el.selectionEnd === el.value.length };
  const r = getSelection().getRangeAt(0);
  window.__selectedEnd = [r.endContainer, r.endOffset];
  const before = document.createRange();
  before.setStart(el, 0);
  before.setEnd(r.startContainer, r.startOffset);
  return { start: before.toString() === '', end: true };`;
// Whether the caret is where the kept selection ended.
const AT_SELECTED_END = `const el = editorEl();
  if (isSV()) return { start: 0, end: el.selectionStart === el.value.length };
  const r = getSelection().getRangeAt(0);
  const [node, offset] = window.__selectedEnd;
  return { start: true, end: r.collapsed && r.startContainer === node && r.startOffset === offset };`;

test('Ctrl+End then a key types at the end of every kind of document ending, in rich and source mode', { timeout: 240000 }, async () => {
  const files = {};
  for (const mode of ['rich', 'source']) ENDINGS.forEach(([, text], i) => (files[fileOf(i, mode)] = text));
  const app = await launch({ settings: { recent: ['x'], session: { tabs: [], active: 0 } }, files });
  try {
    await started(app);
    for (const mode of ['rich', 'source']) {
      if (mode === 'source') await app.run('toggleSource()');
      for (const [i, [name, text, rich]] of ENDINGS.entries()) {
        const where = `${name} in ${mode} mode`;
        const file = fileOf(i, mode);
        await app.runAsync('const done = arguments[arguments.length - 1]; cmdOpenPath(arguments[0]).then(() => done())', [app.path(file)]);
        await app.waitFor('return !!activeTab && activeTab.filePath === arguments[0] && isSV() === arguments[1]', { args: [app.path(file), mode === 'source'] });
        // Ctrl+Shift+End selects from the start to the end Ctrl+End goes to.
        await caretAtStart(app);
        await app.keys([Keys.CTRL, Keys.SHIFT, END]);
        const selected = await app.run(SELECTED_TO_END);
        await caretAtStart(app);
        await app.keys([Keys.CTRL, END]);
        assert.deepEqual(await app.run(AT_SELECTED_END), selected, where + ': Ctrl+Shift+End selects to the end');
        if (mode === 'rich') assert.equal(await app.run(CARET_SHOWN), true, where + ': the caret is on screen');
        await app.keys(['Z']);
        assert.deepEqual(await inPage(app, 'return !!(await saveDoc())'), { value: true }, where);
        const saved = app.read(file).toString('utf8');
        // The source view is a plain text: its end is after the last character, whatever it is.
        assert.equal(saved, mode === 'source' ? text + 'Z' : rich, where);
      }
    }
  } finally {
    await app.close();
  }
});
