'use strict';
// A long document is drawn as its head first and whole right after: whatever comes while only the
// head is in (a save, a key, a scroll, another document) meets the whole document, and the file's
// bytes never change by it.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { launch, Keys } = require('./harness');
const { started, typeAtCaret } = require('./editor_support');

const QUIET = { recent: ['x'], session: { tabs: [], active: 0 } };

// Parts with what the kit writes otherwise (star items, hard breaks, entities in code), so that a
// text read back from the view could never pass for the file.
function longDoc(parts = 160) {
  let text = '';
  for (let i = 0; i < parts; i++) {
    text += `## Part ${i}\n\nOpening words of part ${i}.\n\nProse with *emphasis*  \nand a hard break above.\n\n` +
      `* star item ${i}\n* another\n\n\`\`\`\n&amp; code ${i}\n\`\`\`\n\n`;
  }
  return text;
}

const LONG = longDoc();
const LAST_HEADING = 'Part 159';
// A definition reaches across blocks: such a text is drawn whole at once.
const WITH_DEFINITION = LONG + '[site]: https://example.com "Site"\n';

// The kit's frames are held, so the head stays alone until the test lets them go.
const HOLD_FRAMES = `window.__frames = { raf: window.requestAnimationFrame, held: [] };
  window.requestAnimationFrame = (f) => { window.__frames.held.push(f); return 0; };`;
const RELEASE_FRAMES = `window.requestAnimationFrame = window.__frames.raf;
  window.__frames.held.splice(0).forEach((f) => requestAnimationFrame(f));`;

// The view holds the whole document: its last heading is drawn and nothing waits to come in.
const WHOLE_IN = `return loadRest.text === null &&
  Array.from(editorEl().querySelectorAll('h2')).some((h) => h.textContent.endsWith(arguments[0]));`;

function openInPage(app, rel, after = '') {
  return app.runAsync(`const done = arguments[arguments.length - 1];
    cmdOpenPath(arguments[0]).then(async (tab) => {
      const head = loadRest.text !== null;
      ${after}
      done({ head });
    }, (e) => done({ error: String(e) }));`, [app.path(rel)]);
}

test('a save right after opening writes the file\'s own bytes, drawn head first or whole', async () => {
  const app = await launch({ settings: QUIET, files: { 'long.md': LONG, 'defs.md': WITH_DEFINITION } });
  try {
    await started(app);
    for (const [rel, text, head] of [['long.md', LONG, true], ['defs.md', WITH_DEFINITION, false]]) {
      const r = await openInPage(app, rel, 'await saveDoc(false, true);');
      assert.equal(r.head, head, rel + ' drawn head first');
      assert.ok(app.read(rel).equals(Buffer.from(text)), rel + ' keeps its bytes');
      assert.equal(await app.run('return activeTab.dirty || activeTab.saved !== arguments[0]', [text]), false, rel);
      await app.waitFor(WHOLE_IN, { args: [LAST_HEADING] });
    }
  } finally {
    await app.close();
  }
});

test('a key typed at once after opening lands in the whole document, and one undo takes it back', async () => {
  const app = await launch({ settings: QUIET, files: { 'long.md': LONG } });
  try {
    await started(app);
    await app.run(HOLD_FRAMES);
    assert.equal((await openInPage(app, 'long.md')).head, true);
    await app.run(`const p = Array.from(editorEl().children).find((b) => b.textContent === 'Opening words of part 0.');
      editorEl().focus();
      const r = document.createRange();
      r.setStart(p.firstChild, p.firstChild.data.length);
      getSelection().removeAllRanges();
      getSelection().addRange(r);`);
    await typeAtCaret(app, 'Q');
    assert.equal(await app.run(WHOLE_IN, [LAST_HEADING]), true, 'the key brought the rest in first');
    await app.run(RELEASE_FRAMES);
    const typed = LONG.replace('part 0.', 'part 0.Q');
    await app.waitFor('return activeTab.dirty && documentValue() === arguments[0]', { args: [typed] });
    await app.keys([Keys.CTRL, 'z']);
    await app.waitFor('return !activeTab.dirty && documentValue() === arguments[0]', { args: [LONG] });
    await app.keys([Keys.CTRL, 'y']);
    await app.waitFor('return activeTab.dirty && documentValue() === arguments[0]', { args: [typed] });
    await app.keys([Keys.CTRL, 's']);
    await app.waitFor('return !activeTab.dirty');
    assert.ok(app.read('long.md').equals(Buffer.from(typed)));
  } finally {
    await app.close();
  }
});

test('another document shown while the head is alone keeps each text to its own tab', async () => {
  const short = '# Short\n\nA short note.\n';
  const app = await launch({ settings: QUIET, files: { 'long.md': LONG, 'short.md': short } });
  try {
    await started(app);
    await app.run(HOLD_FRAMES);
    assert.equal((await openInPage(app, 'long.md')).head, true);
    await openInPage(app, 'short.md');
    await app.run(RELEASE_FRAMES);
    await app.waitFor('return !undoBaselineDue && loadRest.text === null');
    assert.deepEqual(await app.run(`return { value: documentValue(), text: editorEl().textContent.includes('Part'),
      long: tabs.find((t) => t.filePath.endsWith('long.md')).content === arguments[0] }`, [LONG]),
    { value: short, text: false, long: true });
    await app.run('activateTab(tabs.find((t) => t.filePath.endsWith("long.md")))');
    await app.waitFor(WHOLE_IN, { args: [LAST_HEADING] });
    assert.equal(await app.run('return !activeTab.dirty && documentValue() === arguments[0]', [LONG]), true);
    await app.keys([Keys.CTRL, 's']);
    await app.waitFor('return !activeTab.dirty');
    assert.ok(app.read('long.md').equals(Buffer.from(LONG)));
  } finally {
    await app.close();
  }
});

test('a scroll towards the head\'s end brings the rest in, and the outline shows every heading', async () => {
  const app = await launch({ settings: QUIET, files: { 'long.md': LONG } });
  try {
    await started(app);
    await app.run(HOLD_FRAMES);
    assert.equal((await openInPage(app, 'long.md')).head, true);
    assert.ok(await app.run('return outlineItems().length') < 160, 'the head holds only the first headings');
    await app.run('const el = editorEl(); el.scrollTop = el.scrollHeight;');
    await app.waitFor(WHOLE_IN, { args: [LAST_HEADING] });
    assert.equal(await app.run('return outlineItems().length'), 160);
    await app.run(RELEASE_FRAMES);
  } finally {
    await app.close();
  }
});

// What each block of the view shows, in order.
const BLOCKS = 'return Array.from(editorEl().children).map((b) => b.tagName + ":" + b.textContent);';

// East Asian characters take a whole row's height in width: a row holds half as many of them.
const EAST_ASIAN = Array.from({ length: 300 }, (_, i) => (i % 8 === 0 ? `## 第 ${i} 节\n\n` : '') +
  '这是一段用于测量编辑器响应速度的中文文字，其中夹杂 English words 与数字 12345。'.repeat(3) + '\n\n').join('');
// Blocks whose lines are each one row: code, table rows, list items.
const ROWS = Array.from({ length: 200 }, (_, i) => '```\n' + `code ${i}\n`.repeat(4) + '```\n\n' +
  `| a | b |\n| - | - |\n| ${i} | x |\n\n- item ${i}\n- item\n\n`).join('');

test('the head drawn first fills more than the window, whatever its lines and the text\'s size', async () => {
  const words = Array.from({ length: 3000 }, (_, i) => `Word${i}.`).join('\n\n') + '\n';
  const files = { 'long.md': LONG, 'words.md': words, 'east.md': EAST_ASIAN, 'rows.md': ROWS };
  const app = await launch({ settings: QUIET, files });
  try {
    await started(app);
    for (const [what, rel, px] of [['long lines', 'long.md', 16], ['one word a line', 'words.md', 16],
      ['East Asian prose', 'east.md', 16], ['code, tables and lists', 'rows.md', 16], ['a large text size', 'long.md', 30],
      ['East Asian prose at a large size', 'east.md', 30]]) {
      await app.run('state.settings.fontSize = arguments[0]; applyFont(arguments[0]);', [px]);
      await app.run(HOLD_FRAMES);
      assert.equal((await openInPage(app, rel)).head, true, what);
      assert.deepEqual(await app.run(`const el = editorEl();
        return [el.scrollHeight > el.clientHeight, loadRest.text !== null];`), [true, true], what);
      await app.run(RELEASE_FRAMES);
      await app.waitFor('return !undoBaselineDue && loadRest.text === null');
      await app.run('return closeTab(activeTab, { skipConfirm: true })');
    }
  } finally {
    await app.close();
  }
});

test('the whole view drawn after the head is the whole text\'s own drawing', async () => {
  const app = await launch({ settings: QUIET, files: { 'long.md': LONG } });
  try {
    await started(app);
    assert.equal((await openInPage(app, 'long.md')).head, true);
    await app.waitFor(WHOLE_IN, { args: [LAST_HEADING] });
    const headFirst = await app.run(BLOCKS);
    await app.run('putEditorText(activeTab.content)');
    assert.equal(await app.run('return loadRest.text'), null, 'drawn whole at once');
    assert.deepEqual(headFirst, await app.run(BLOCKS));
    assert.equal(headFirst.filter((b) => b.startsWith('H2:') && b.endsWith(' Part 0')).length, 1);
  } finally {
    await app.close();
  }
});

test('a document opened over a scrolled one starts at its top, its head alone until painted', async () => {
  const other = LONG.replace(/Part/g, 'Chapter');
  const app = await launch({ settings: QUIET, files: { 'long.md': LONG, 'other.md': other } });
  try {
    await started(app);
    await openInPage(app, 'long.md');
    await app.waitFor(WHOLE_IN, { args: [LAST_HEADING] });
    // A scroll reaches its listeners with the next rendering of the page.
    const SCROLL_SEEN = `window.__scrolled = false;
      editorEl().addEventListener('scroll', () => { window.__scrolled = true; }, { once: true });`;
    await app.run(SCROLL_SEEN + 'editorEl().scrollTop = 4000;');
    await app.waitFor('return window.__scrolled');
    await app.run(HOLD_FRAMES + SCROLL_SEEN);
    assert.equal((await openInPage(app, 'other.md')).head, true);
    await app.waitFor('return window.__scrolled');
    assert.deepEqual(await app.run('return [editorEl().scrollTop, loadRest.text !== null]'), [0, true],
      'the view is at its top and its return there brought nothing more in');
    await app.run(RELEASE_FRAMES);
    await app.waitFor(WHOLE_IN, { args: ['Chapter 159'] });
    assert.equal(await app.run('return editorEl().scrollTop'), 0);
    await app.run('activateTab(tabs.find((t) => t.filePath.endsWith("long.md")))');
    assert.equal(await app.run('return editorEl().scrollTop'), 4000, 'the first document keeps its place');
  } finally {
    await app.close();
  }
});
