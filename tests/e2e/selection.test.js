'use strict';
// The shared selection operations in the real editor, in both modes: the block at the caret and
// replacing the selection, with Markdown rendered in the rich editor and raised as an edit.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./harness');
const { started } = require('./editor_support');

const DOC = '第一段\n\n第二段 word 第二段\n\n第三段\n';

let app;
before(async () => {
  app = await launch({ files: { 'doc.md': DOC }, args: ['doc.md'] });
  await started(app);
});
after(async () => {
  if (app) await app.close();
});

// Selects `word` inside the rich editor's text.
const selectRich = (word) => app.run(`const el = editorEl();
  el.focus();
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  let node = walker.nextNode();
  while (node && !node.data.includes(arguments[0])) node = walker.nextNode();
  const r = document.createRange();
  r.setStart(node, node.data.indexOf(arguments[0]));
  r.setEnd(node, node.data.indexOf(arguments[0]) + arguments[0].length);
  getSelection().removeAllRanges();
  getSelection().addRange(r);`, [word]);

test('rich mode: the block at the caret, and a replaced selection rendered as Markdown', async () => {
  await selectRich('word');
  assert.deepEqual(await app.run('const b = currentBlock(); return [b.parentNode === editorEl(), b.textContent];'), [true, '第二段 word 第二段']);
  await app.run('replaceSelection("**粗体**")');
  await app.waitFor('return vditor.getValue() === arguments[0]', { args: ['第一段\n\n第二段 **粗体** 第二段\n\n第三段\n'] });
  assert.equal(await app.run('return !!editorEl().querySelector("strong")'), true);
  assert.equal(await app.run('return activeTab.dirty'), true);
});

test('source mode: the surface\'s selection is replaced, the caret follows it and the edit is seen', async () => {
  await app.run('vditor.setValue(arguments[0], true); activeTab.saved = arguments[0]; onInput();', [DOC]);
  await app.run('runCommand("toggle-source")');
  await app.waitFor('return isSV()');
  assert.equal(await app.run('return currentBlock()'), null);
  const at = DOC.indexOf('word');
  await app.run('const el = editorEl(); el.focus(); el.setSelectionRange(arguments[0], arguments[0] + 4);', [at]);
  await app.run('replaceSelection("<b>x</b>")');
  assert.deepEqual(await app.run('const el = editorEl(); return [el.value, el.selectionStart, el.selectionEnd];'),
    ['第一段\n\n第二段 <b>x</b> 第二段\n\n第三段\n', at + 8, at + 8]);
  await app.waitFor('return activeTab.dirty');
});
