'use strict';
// Source mode in the real window: a multi-megabyte document stays editable, and the source view
// answers the editor kit and the page as the kit's text area did.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { launch, Keys } = require('./harness');
const { started, typeAtCaret, settled, windowTitle, sleep, inPage } = require('./editor_support');

const lines = (n) => Array.from({ length: n }, (_, i) => `Line ${i} of the source text.`).join('\n') + '\n';

// Puts the caret at an offset of the source text and gives the view the focus.
function caretAt(app, offset) {
  return app.run('const el = editorEl(); el.focus(); el.setSelectionRange(arguments[0], arguments[0]);', [offset]);
}

const openPath = (app, file) =>
  app.runAsync('const done = arguments[arguments.length - 1]; cmdOpenPath(arguments[0]).then(() => done())', [file]);

// A view that draws every line stalls the page rather than failing, hence the limit.
test('a 5 MB document opens in source mode, draws only what is on screen, and keeps every byte through typing, undo, redo and save', { timeout: 120000 }, async () => {
  const big = lines(170000);
  assert.ok(big.length > 5 * 1024 * 1024);
  const middle = big.indexOf('Line 85000 ');
  const app = await launch({ settings: { recent: ['x'], session: { tabs: [], active: 0 } }, files: { 'big.md': big } });
  try {
    await started(app);
    await openPath(app, app.path('big.md'));
    const opened = await app.run(`const el = editorEl();
      return { sv: isSV(), dirty: activeTab.dirty, length: el.value.length, nodes: document.querySelectorAll('#vditor *').length };`);
    assert.deepEqual({ ...opened, nodes: undefined }, { sv: true, dirty: false, length: big.length, nodes: undefined });
    // A view that drew every line would hold hundreds of thousands of elements and take seconds a key.
    assert.ok(opened.nodes < 3000, `${opened.nodes} elements in the editor`);

    await caretAt(app, middle);
    await typeAtCaret(app, 'abc');
    await sleep(600);
    // A far jump of the caret between two edits is what made the kit's own history slow.
    await caretAt(app, 5);
    await typeAtCaret(app, 'X');
    await settled(app);
    const typed = big.slice(0, 5) + 'X' + big.slice(5, middle) + 'abc' + big.slice(middle);
    assert.equal(await app.run('return editorEl().value === arguments[0] && activeTab.dirty', [typed]), true);
    assert.equal(await windowTitle(app), '● big.md - Penlume');

    // Keys of one word that reach a busy page far apart land in separate undo steps, so undo and
    // redo repeat until the text arrives, a few steps at most.
    const stepUntil = async (key, text) => {
      for (let i = 0; i < 4 && !(await app.run('return editorEl().value === arguments[0]', [text])); i++) {
        await app.keys([Keys.CTRL, key]);
      }
    };
    await stepUntil('z', big);
    await settled(app);
    assert.equal(await app.run('return editorEl().value === arguments[0] && !activeTab.dirty', [big]), true);

    const redone = big.slice(0, middle) + 'abc' + big.slice(middle);
    await stepUntil('y', redone);
    await settled(app);
    assert.equal(await app.run('return editorEl().value === arguments[0] && activeTab.dirty', [redone]), true);

    await app.keys([Keys.CTRL, 's']);
    await app.waitFor('return !activeTab.dirty', { timeout: 20000 });
    assert.ok(app.read('big.md').equals(Buffer.from(redone)), 'the saved file holds the text as shown, byte for byte');
  } finally {
    await app.close();
  }
});

test('the source view answers like a text area, and the kit\'s source tools work on it', async () => {
  const app = await launch({
    settings: { recent: ['x'], session: { tabs: [], active: 0 } },
    files: { 'note.md': 'hello world\n', 'long.md': lines(3000).replace(/\n/g, ' that runs on long enough to wrap across the column of the view.\n') },
    args: ['long.md', 'note.md'],
  });
  try {
    await started(app);
    await app.run('toggleSource()');
    assert.equal(await app.run('return isSV()'), true);

    const cases = await app.run(`const el = editorEl();
      let inputs = 0;
      const count = () => { inputs++; };
      el.addEventListener('input', count);
      const run = (text, sel, act) => {
        el.value = text;
        el.setSelectionRange(sel[0], sel[1]);
        let error = null;
        try { act(el); } catch (e) { error = e.name; }
        return { value: el.value, sel: [el.selectionStart, el.selectionEnd], error };
      };
      const out = {
        lineBreaks: run('a\\r\\nb\\rc', [0, 0], () => {}),
        backwardRange: run('hello world', [0, 0], (e) => e.setSelectionRange(5, 2)),
        startPastEnd: run('hello', [0, 0], (e) => { e.selectionStart = 100; }),
        endBeforeStart: run('hello world', [6, 8], (e) => { e.selectionEnd = 3; }),
        select: run('hello world', [6, 11], (e) => e.setRangeText('X', 0, 5, 'select')),
        start: run('hello world', [6, 11], (e) => e.setRangeText('X', 0, 5, 'start')),
        end: run('hello world', [6, 11], (e) => e.setRangeText('X', 0, 5, 'end')),
        preserve: run('hello world', [6, 11], (e) => e.setRangeText('X', 0, 5)),
        atSelection: run('hello world', [6, 11], (e) => e.setRangeText('X')),
        wrongOrder: run('hello world', [0, 0], (e) => e.setRangeText('X', 5, 2)),
        valueMovesCaret: run('hello', [1, 1], (e) => { e.value = 'hello there'; }),
      };
      el.removeEventListener('input', count);
      out.inputs = inputs;
      return out;`);
    assert.deepEqual(cases, {
      lineBreaks: { value: 'a\nb\nc', sel: [0, 0], error: null },
      backwardRange: { value: 'hello world', sel: [2, 2], error: null },
      startPastEnd: { value: 'hello', sel: [5, 5], error: null },
      endBeforeStart: { value: 'hello world', sel: [3, 3], error: null },
      select: { value: 'X world', sel: [0, 1], error: null },
      start: { value: 'X world', sel: [0, 0], error: null },
      end: { value: 'X world', sel: [1, 1], error: null },
      preserve: { value: 'X world', sel: [2, 7], error: null },
      atSelection: { value: 'hello X', sel: [6, 7], error: null },
      wrongOrder: { value: 'hello world', sel: [0, 0], error: 'IndexSizeError' },
      valueMovesCaret: { value: 'hello there', sel: [11, 11], error: null },
      inputs: 0,
    }, 'changes made through the surface raise no input event');

    // The kit's own keys, bound to its source text area, still reach this one.
    await app.run('vditor.setValue("word and more\\n", true); editorEl().focus(); editorEl().setSelectionRange(0, 4);');
    await app.keys([Keys.CTRL, 'b']);
    await caretAt(app, 0);
    await app.keys([Keys.TAB]);
    await settled(app);
    assert.equal(await app.run('return vditor.getValue()'), '    **word** and more\n');

    // A paste lands once, as text, through the kit's own paste handling.
    await app.run('return window.__PENLUME__.clipboard.writeText(arguments[0])', ['<b>&amp; pasted']);
    await app.run('const el = editorEl(); el.focus(); el.setSelectionRange(el.value.length, el.value.length);');
    await app.keys([Keys.CTRL, 'v']);
    await app.waitFor('return vditor.getValue().includes("pasted")');
    assert.equal(await app.run('return vditor.getValue()'), '    **word** and more\n<b>&amp; pasted\n');

    // A tab switch comes back to the same lines, not only the same pixel offset: the view knows
    // the heights of drawn lines only, so a bare offset would show other lines.
    const topLine = `const r = editorEl().getBoundingClientRect();
      return document.elementFromPoint(r.left + r.width / 2, r.top + 80).textContent;`;
    await app.run('activateTab(tabs[0]); editorEl().scrollTop = 9000;');
    await app.waitFor(`${topLine.replace('return ', 'const t = ')}; return /^Line [1-9]\\d* of the source text/.test(t);`);
    const before = await app.run(topLine);
    await app.run('activateTab(tabs[1]); activateTab(tabs[0]);');
    await app.waitFor(`${topLine.replace('return ', 'const t = ')}; return t === arguments[0];`, { args: [before] })
      .catch(async () => assert.equal(await app.run(topLine), before));
    await app.run('activateTab(tabs[1])');

    // Back in the rich mode the text is the view's own, with no line break added after the paste.
    await app.run('toggleSource()');
    const rich = await app.run('return [isSV(), vditorValueOf(activeTab)]');
    assert.equal(rich[0], false);
    assert.equal(rich[1], '    **word** and more\n<b>&amp; pasted');
  } finally {
    await app.close();
  }
});

// Files as they come: in source mode a save writes the view's text with only the file's line-end
// style applied, so an unedited save gives the bytes read (a lone CR and the minority style of a
// mixed file excepted), and an edit changes only what was typed.
const AS_READ = [
  ['no final line break', 'last line without a break', 'last line without a break'],
  ['no-break spaces in text and code', 'a\u00a0b\n\n```\ncode\u00a0here\n```\n', 'a\u00a0b\n\n```\ncode\u00a0here\n```\n'],
  ['CRLF without a final break', 'one\r\ntwo\r\n\r\nthree', 'one\r\ntwo\r\n\r\nthree'],
  ['mixed line ends, CRLF most', 'a\r\nb\nc\r\nd\re\u00a0', 'a\r\nb\r\nc\r\nd\r\ne\u00a0'],
  ['UTF-8 mark', '\ufeffx\u00a0y', '\ufeffx\u00a0y'],
];

test('in source mode a save writes the text as read, and an edit by key or by the kit\'s own tools changes only itself', async () => {
  const files = {};
  AS_READ.forEach(([, bytes], i) => (files[`as-read-${i}.md`] = bytes));
  const app = await launch({ settings: { recent: ['x'], session: { tabs: [], active: 0 } }, files });
  try {
    await started(app);
    await app.run('toggleSource()');
    for (const [i, [name, , unedited]] of AS_READ.entries()) {
      const file = `as-read-${i}.md`;
      await openPath(app, app.path(file));
      assert.deepEqual(await app.run('return [isSV(), activeTab.dirty]'), [true, false], name);
      assert.deepEqual(await inPage(app, 'return !!(await saveDoc())'), { value: true }, name);
      assert.equal(app.read(file).toString('utf8'), unedited, name + ', unedited');

      // A typed key, and Tab, which the kit's own source handling inserts.
      await caretAt(app, await app.run('return editorEl().value.length'));
      await typeAtCaret(app, 'Z');
      await caretAt(app, 0);
      await app.keys([Keys.TAB]);
      assert.deepEqual(await inPage(app, 'return !!(await saveDoc())'), { value: true }, name);
      const bom = unedited.startsWith('\ufeff') ? '\ufeff' : '';
      assert.equal(app.read(file).toString('utf8'), bom + '    ' + unedited.slice(bom.length) + 'Z', name + ', edited');
      assert.equal(await app.run('return activeTab.dirty'), false, name);
    }
  } finally {
    await app.close();
  }
});
