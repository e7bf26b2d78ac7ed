'use strict';
// The rich view redraws the block under the caret as keys arrive. Under a user style that counts
// siblings, every edit must leave the text right, the blocks after it styled by their new places,
// and a block the redraw kept as the same kind of block in its place.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { launch, Keys } = require('./harness');
const { started } = require('./editor_support');

const START = 'one\n\ntwo\n\nthree\n\nfour\n';
const RED = 'rgb(200, 0, 0)';
const CSS = `.vditor-reset > p:nth-of-type(2n) { color: ${RED}; }`;

// The caret `at` characters into the text of the `n`th block, each block marked so that a block
// kept in its place is known afterwards.
const PLACE = `const [n, at] = arguments; const el = editorEl(); el.focus();
  const blocks = Array.from(el.children);
  blocks.forEach((b, i) => { b.__mark = i; });
  const node = document.createTreeWalker(blocks[n], NodeFilter.SHOW_TEXT).nextNode();
  const r = document.createRange(); r.setStart(node, at); r.collapse(true);
  getSelection().removeAllRanges(); getSelection().addRange(r);`;

const VIEW = `return Array.from(editorEl().children).map((b) => ({
  tag: b.localName, text: b.textContent.replace(/\\u200b/g, '').trim(), red: getComputedStyle(b).color === arguments[0],
  mark: b.__mark === undefined ? null : b.__mark }));`;

test('edits under a sibling-counting style: the text, each place styled anew, and the block kept', async () => {
  const app = await launch({ files: { 'doc.md': START }, args: ['doc.md'], settings: { customCSS: CSS } });
  try {
    await started(app);
    await app.waitFor('return editorEl().children.length === 4');
    // Undo on the document as it was opened: the kit records an edit once its delay has passed.
    await app.run(`const undo = vditor.vditor.undo; const add = undo.addToUndoStack; window.__undoHolds = false;
      undo.addToUndoStack = (...a) => { window.__undoHolds ||= editorEl().textContent.includes('three!'); return add(...a); };`);
    await app.run(PLACE, [2, 5]);
    await app.keys(['!']);
    await app.waitFor('return window.__undoHolds');
    await app.keys([Keys.CTRL, 'z']);
    await app.waitFor('return !editorEl().textContent.includes("three!")');
    assert.equal((await app.run('return vditor.getValue()')).trim(), START.trim(), 'undo gives the text back');
    const cases = [
      // [what, block, offset, keys, blocks after: [tag, text, the block n it must still be]]
      ['a letter', 1, 1, ['x'], [['p', 'one', 0], ['p', 'txwo', 1], ['p', 'three', 2], ['p', 'four', 3]]],
      ['a split', 0, 1, [Keys.ENTER], [['p', 'o'], ['p', 'ne'], ['p', 'two', 1], ['p', 'three', 2], ['p', 'four', 3]]],
      ['a heading', 1, 0, ['#', ' '], [['p', 'one', 0], ['h1', '# two'], ['p', 'three', 2], ['p', 'four', 3]]],
    ];
    for (const [what, n, at, keys, want] of cases) {
      await app.run('putEditorText(arguments[0]); onInput();', [START]);
      await app.waitFor('return editorEl().children.length === 4 && editorEl().textContent.includes("four")');
      await app.run(PLACE, [n, at]);
      await app.keys(keys);
      const texts = want.map(([, text]) => text);
      const view = await app.waitFor(`const v = (function () { ${VIEW} }).apply(null, arguments);
        return JSON.stringify(v.map((b) => b.text)) === arguments[1] && v;`, { args: [RED, JSON.stringify(texts)] });
      let ps = 0;
      want.forEach(([tag, text, kept], i) => {
        const b = view[i];
        assert.equal(b.tag, tag, `${what}: block ${i} is a ${tag}`);
        if (tag === 'p') ps++;
        assert.equal(b.red, tag === 'p' && ps % 2 === 0, `${what}: "${text}" is styled by its place among the paragraphs`);
        if (kept !== undefined) assert.equal(b.mark, kept, `${what}: "${text}" is the block that stood there`);
      });
    }
  } finally {
    await app.close();
  }
});
