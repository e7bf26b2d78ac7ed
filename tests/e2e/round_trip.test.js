'use strict';
// Saving in the rich view never changes what a document says: every CommonMark example is opened
// as a file in one window and saved unedited (the same bytes), then with one key typed at its end
// (the same HTML, less that key); a table of documents the kit's engine rewrites checks exact bytes.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const commonmark = require('commonmark');
const spec = require('commonmark-spec');
const { launch } = require('./harness');
const { started, inPage, typeAtCaret } = require('./editor_support');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const TYPED = 'Q';
const BATCH = 10;

// The CommonMark spec writes tabs as arrows.
const EXAMPLES = spec.tests.map((t) => ({ number: t.number, markdown: t.markdown.replace(/→/g, '\t') }));

const html = (md) => new commonmark.HtmlRenderer().render(new commonmark.Parser().parse(md));

// Examples whose typed edit cannot hold: the kit changes the block the key lands in, as it
// takes the key, in a way the page cannot tell from the key; the saved block is then the kit's.
// Every other block keeps its bytes (the fault table below checks that).
const EDIT_EXCEPTIONS = new Map(Object.entries({
  'the kit reads the block anew when it takes the key, beyond the key: a rule beside text, indented code after a heading':
    [55, 115],
  'the engine drops a definition\'s empty destination or the angle brackets of one on its own line': [195, 200],
  'the kit takes a definition out of the quote or list item that holds it, as it takes the key': [218, 317],
}).flatMap(([reason, numbers]) => numbers.map((n) => [n, reason])));

// A key typed into an empty code block opens its first line, which the HTML then holds less the
// key: these saves are checked byte for byte.
const EDIT_EXACT = new Map([[126, '```\nQ\n'], [130, '```\nQ\n```\n'], [144, '````;\nQ\n````\n'], [237, '> ```\nfoo\n```\nQ\n']]);

// The saved text says what the example says plus the key: taken out of the saved text, or out of
// its HTML (a key beside a code span's last backtick cannot leave the text alone).
function sameLessKey(saved, markdown) {
  const at = saved.indexOf(TYPED);
  if (at < 0) return false;
  const want = html(markdown);
  return html(saved.slice(0, at) + saved.slice(at + 1)) === want || html(saved).replace(TYPED, '') === want;
}

// Definitions the kit writes without their titles: more changed than the edit beside them.
const DEFINITIONS = Array.from({ length: 12 }, (_, i) => `[#${i}]: https://example.com/issues/${i}    "issue number ${i}, about copying a folder"\n`).join('');

// Documents the kit's engine rewrites, each with a key typed into another block or into the one
// rewritten (the edit then goes onto its source), and the exact bytes the save must write.
const FAULTS = [
  ['entities in a fence', 'x\n\n```js\nx = "&amp; &#38; &lt;";\n```\n\nend\n', 'x\n\n```js\nx = "&amp; &#38; &lt;";\n```\n\nendQ\n'],
  ['indented code then a line', 'x\n\n    code line\n    more\n\nend\n', 'x\n\n    code line\n    more\n\nendQ\n'],
  ['both hard breaks', 'two  \nspaces\nback\\\nslash\n\nend\n', 'two  \nspaces\nback\\\nslash\n\nendQ\n'],
  ['a loose list', '- a\n\n- b\n\nend\n', '- a\n\n- b\n\nendQ\n'],
  ['a reference title in the middle', '[a]\n\n[a]: /u "title"\n\nend\n', '[a]\n\n[a]: /u "title"\n\nendQ\n'],
  ['a reference image title', '![foo][bar]\n\n[bar]: /url "title"\n\nend\n', '![foo][bar]\n\n[bar]: /url "title"\n\nendQ\n'],
  ['an angle-bracket destination', '[a](<b)c>)\n\nend\n', '[a](<b)c>)\n\nendQ\n'],
  ['an HTML block with a blank line', 'start\n\n<table><tr><td>\n<pre>\n**Hello**,\n\n_world_.\n</pre>\n</td></tr></table>\n',
    'Qstart\n\n<table><tr><td>\n<pre>\n**Hello**,\n\n_world_.\n</pre>\n</td></tr></table>\n', 'start'],
  ['a doubled HTML block', 'start\n\n</div>\n*foo*\n', 'Qstart\n\n</div>\n*foo*\n', 'start'],
  ['an alert', '> [!TIP]\n> hi\n\nend\n', '> [!TIP]\n> hi\n\nendQ\n'],
  ['no-break spaces', 'a\u00a0b\n\n```\nc\u00a0d\n```\n\nend\n', 'a\u00a0b\n\n```\nc\u00a0d\n```\n\nendQ\n'],
  ['no final line break', 'x\n\nend', 'x\n\nendQ'],
  ['a key typed into indented code', '    code\n', '    codeQ\n'],
  ['a key typed after hard breaks', 'two  \nspaces\nback\\\nslash\n', 'two  \nspaces\nback\\\nslashQ\n'],
  ['a key typed into a loose list', '- a\n\n- b\n', '- a\n\n- bQ\n'],
  ['a key typed after an angle-bracket destination and a title', '[a](<b)c> "t") x\n', '[a](<b)c> "t") xQ\n'],
  ['a key typed into an HTML block', 'x\n\n<div>\n*a*\n</div>\n', 'x\n\n<div>\n*a*\n</div>Q\n'],
  ['a key typed into an alert', '> [!TIP]\n> hi\n', '> [!TIP]\n> hiQ\n'],
  ['a key typed beside no-break spaces', 'a\u00a0b\n\n```\nc\u00a0d\n```\n', 'a\u00a0b\n\n```\nc\u00a0dQ\n```\n'],
  ['a key typed into an empty fence', '~~~ js\n~~~\n', '~~~ js\nQ\n~~~\n'],
  ['a key typed into a fence holding entities', '```\nx = "&amp; &#38; &lt;";\n```\n', '```\nx = "&amp; &#38; &lt;";Q\n```\n'],
  ['markup in alt text', 'x\n\n![<img src=x onerror=alert(1)>](a.png)\n\nend\n', 'x\n\n![<img src=x onerror=alert(1)>](a.png)\n\nendQ\n'],
  ['a key typed after an end tag the HTML block did not open', 'x\n\n<div>\n\ny\n\n</div>\n', 'x\n\n<div>\n\ny\n\n</div>Q\n'],
  ['a key typed into definitions with titles', DEFINITIONS, DEFINITIONS.replace(/\/11 /, '/11Q ')],
  ['definitions the kit gathers at the end, past several blocks', 'x\n\n[a]: /u "t"\n\n## one\n\n## two\n\nend\n',
    'x\n\n[a]: /u "t"\n\n## one\n\n## two\n\nendQ\n'],
  ['a key typed into a padded table cell', '| b | aaaa |\n|---|---|\n| y | x    |\n', '| b | aaaa |\n|---|---|\n| y | xQ    |\n'],
];

let app;

before(async () => {
  const files = {};
  for (const ex of EXAMPLES) files[`spec/ex-${ex.number}.md`] = ex.markdown;
  app = await launch({ files });
  await started(app);
});

after(async () => {
  if (app) await app.close();
});

// Opens each document, saves it as it is and closes the one before: a background close is cheap.
const SAVE_UNEDITED = `
  for (const p of args[0]) {
    const before = activeTab;
    const tab = await cmdOpenPath(p);
    await saveDoc(false, true, tab);
    if (before !== tab) await closeTab(before, { skipConfirm: true });
  }
  return true;`;

// The caret after the last text the user can edit (or before the first): rendered previews and
// Markdown marks are not where typing goes.
const EDITABLE_NOT = '.vditor-ir__preview, .vditor-ir__marker:not(.vditor-ir__marker--pre), [data-type$="-marker"], [contenteditable="false"]';
function caretAt(where) {
  return `const el = editorEl();
  el.focus();
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  let pick = null;
  let any = null;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    // An empty code block's text is its line break.
    if (!n.data.trim() && !n.parentElement.closest('.vditor-ir__marker--pre')) continue;
    any = any && ${where === 'start'} ? any : n;
    if (!n.parentElement.closest(${JSON.stringify(EDITABLE_NOT)}) && !(pick && ${where === 'start'})) pick = n;
  }
  pick = pick || any;
  const r = document.createRange();
  if (pick) {
    // As a click there does: the block shows its source, which takes the key.
    const node = pick.parentElement.closest('.vditor-ir__node');
    if (node) node.classList.add('vditor-ir__node--expand');
    let end = ${where === 'start'} ? 0 : pick.data.length;
    while (end && pick.data.charCodeAt(end - 1) === 10) end--;
    r.setStart(pick, end);
  } else {
    r.selectNodeContents(el);
  }
  r.collapse(true);
  getSelection().removeAllRanges();
  getSelection().addRange(r);`;
}
const CARET_AT_TEXT_END = caretAt('end');

async function typeAt(where) {
  await app.run(caretAt(where));
  await typeAtCaret(app, TYPED);
  return app.waitFor('return activeTab.dirty', { timeout: 10000 }).catch(() => false);
}

function onDisk(rel) {
  return fs.readFileSync(app.path(rel), 'utf8');
}

test('every CommonMark spec example opened and saved unedited keeps its bytes', { timeout: 600000 }, async () => {
  const changed = [];
  for (let i = 0; i < EXAMPLES.length; i += BATCH) {
    const batch = EXAMPLES.slice(i, i + BATCH);
    const r = await inPage(app, SAVE_UNEDITED, [batch.map((ex) => app.path(`spec/ex-${ex.number}.md`))]);
    assert.equal(r.error, undefined, r.error);
    for (const ex of batch) {
      if (onDisk(`spec/ex-${ex.number}.md`) !== ex.markdown) changed.push(ex.number);
    }
  }
  assert.deepEqual(changed, []);
});

// One page call per example: the one typed into is saved and closed, the next opened with the
// caret at its end; the key then goes to the focused editor.
const SAVE_AND_OPEN_NEXT = `
  const [edited, next] = args;
  const before = activeTab;
  if (edited) await saveDoc(false, true, before);
  const tab = await cmdOpenPath(next);
  if (before !== tab) await closeTab(before, { skipConfirm: true });
  ${CARET_AT_TEXT_END}
  return document.activeElement;`;

test('every CommonMark spec example with one key typed at its end says the same, less that key', { timeout: 900000 }, async () => {
  const differ = [];
  const rel = (ex) => `spec/edit-${ex.number}.md`;
  for (const ex of EXAMPLES) fs.writeFileSync(app.path(rel(ex)), ex.markdown);
  let edited = null;
  for (const ex of EXAMPLES.concat([null])) {
    const r = await inPage(app, SAVE_AND_OPEN_NEXT, [edited && app.path(rel(edited)), app.path(rel(ex || EXAMPLES[0]))]);
    assert.equal(r.error, undefined, r.error);
    if (edited) {
      const text = onDisk(rel(edited));
      const exact = EDIT_EXACT.get(edited.number);
      const holds = exact === undefined ? sameLessKey(text, edited.markdown) : text === exact;
      if (holds === EDIT_EXCEPTIONS.has(edited.number)) differ.push({ number: edited.number, holds, saved: text });
    }
    if (!ex) break;
    await app.type(r.value[ELEMENT], TYPED);
    edited = ex;
  }
  assert.deepEqual(differ, []);
});

test('documents the engine rewrites keep every byte but the key typed', async () => {
  const wrong = [];
  for (const [name, markdown, want, where = 'end'] of FAULTS) {
    const rel = `faults/${name.replace(/\W+/g, '-')}.md`;
    fs.mkdirSync(path.dirname(app.path(rel)), { recursive: true });
    fs.writeFileSync(app.path(rel), markdown);
    await inPage(app, 'await cmdOpenPath(args[0]);', [app.path(rel)]);
    // Alt text is text: no element is built of it.
    const built = await app.run('return !!editorEl().querySelector(\'img[src="x"], img[onerror]\')');
    const typed = await typeAt(where);
    await inPage(app, 'const tab = activeTab; await saveDoc(); await closeTab(tab, { skipConfirm: true });');
    const saved = onDisk(rel);
    if (built || !typed || saved !== want) wrong.push({ name, built, typed, saved });
  }
  assert.deepEqual(wrong, []);
});

// The source view writes exactly its text: unedited, the file's bytes; with a key typed at the
// very end, those bytes and the key (no line break added, no space changed).
const SOURCE_SAVE_AND_TYPE = `
  const [p] = args;
  const before = activeTab;
  const tab = await cmdOpenPath(p);
  if (before !== tab) await closeTab(before, { skipConfirm: true });
  if (!isSV()) toggleSource();
  await saveDoc(false, true, tab);
  const el = editorEl();
  el.focus();
  el.selectionStart = el.selectionEnd = el.value.length;
  return document.activeElement;`;

test('every CommonMark spec example in the source view keeps its bytes, unedited and with one key at its end', { timeout: 900000 }, async () => {
  const wrong = [];
  const rel = (ex) => `spec/source-${ex.number}.md`;
  for (const ex of EXAMPLES) fs.writeFileSync(app.path(rel(ex)), ex.markdown);
  for (const ex of EXAMPLES) {
    const r = await inPage(app, SOURCE_SAVE_AND_TYPE, [app.path(rel(ex))]);
    assert.equal(r.error, undefined, r.error);
    const unedited = onDisk(rel(ex));
    await app.type(r.value[ELEMENT], TYPED);
    await app.waitFor('return activeTab.dirty', { timeout: 10000 }).catch(() => false);
    const saved = await inPage(app, 'await saveDoc(false, true, activeTab);');
    assert.equal(saved.error, undefined, saved.error);
    const typed = onDisk(rel(ex));
    if (unedited !== ex.markdown || typed !== ex.markdown + TYPED) wrong.push({ number: ex.number, unedited, typed });
  }
  assert.deepEqual(wrong, []);
});
