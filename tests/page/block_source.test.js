'use strict';
// Keeping the source of unedited blocks against the kit's own engine (Lute, as packaged): cuts
// between blocks, which source each of the kit's blocks stands for, and what an edit writes.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const ROOT = path.join(__dirname, '..', '..');
const page = vm.createContext({});
vm.runInContext(fs.readFileSync(path.join(ROOT, 'web', 'renderer', 'block-source.js'), 'utf8') +
  ';this.api = { splitBlocks, keepBlocks, sourceOfBlocks, guardForEngine, guardViewForEngine, guardViewFromEngine, headCut };', page);
const { splitBlocks, keepBlocks, sourceOfBlocks, guardForEngine, guardViewForEngine, guardViewFromEngine, headCut } = page.api;

require(path.join(ROOT, 'node_modules', 'vditor', 'dist', 'js', 'lute', 'lute.min.js'));
// The engine with the options the kit gives it in the rich view.
const lute = globalThis.Lute.New();
for (const option of ['SetToC', 'SetFootnotes', 'SetMark', 'SetCallout', 'SetGFMAutoLink', 'SetVditorCodeBlockPreview',
  'SetVditorMathBlockPreview', 'SetSanitize', 'SetInlineMathAllowDigitAfterOpenMarker', 'SetVditorIR']) lute[option](true);
// The rich view's load and getValue, as the page runs them, and the view of a block built anew
// after a key.
const renderAlone = (md) => lute.Md2VditorIRDOM(md);
const kitView = (md) => guardViewFromEngine(lute.Md2VditorIRDOM(guardForEngine(md)), renderAlone);
const kitForm = (md) => lute.VditorIRDOM2Md(guardViewForEngine(kitView(md))).replace(/\u00a0/g, ' ');
const kitAfterKey = (md) => lute.VditorIRDOM2Md(guardViewForEngine(guardViewFromEngine(
  lute.SpinVditorIRDOM(guardViewForEngine(kitView(md))), renderAlone))).replace(/\u00a0/g, ' ');

// Every place headCut allows in a text, from the first character on.
function headCuts(text) {
  const cuts = [];
  for (let at = headCut(text, 1); at >= 0; at = headCut(text, at + 1)) cuts.push(at);
  return cuts;
}

test('a load is cut into a head only before a top-level block that nothing before it reaches into', () => {
  const cases = [
    // [what, text, the first line after each cut]
    ['paragraphs and a heading', 'a\n\n# b\n\nc\n', ['# b', 'c']],
    ['a fence holding blank lines', '```\na\n\nb\n```\n\nc\n', ['c']],
    ['a formula block and front matter', '---\nt: 1\n\nx: 2\n---\n\n$$\na\n\nb\n$$\n\nc\n', ['$$', 'c']],
    ['an HTML comment with a blank line', '<!--\n\n-->\n\nc\n', ['c']],
    ['after a list, however it goes on', '- a\n\n- b\n\nc\n\nd\n', ['d']],
    ['after a quote or a table', '> a\n\nb\n\n| x |\n|---|\n\nc\n', ['| x |']],
    ['an indented line goes on with what came before', 'a\n\n    code\n\nb\n', ['b']],
    ['a reference definition anywhere', 'a\n\nb [x]\n\n[x]: /u\n', []],
    ['a footnote', 'a[^1]\n\nb\n\n[^1]: n\n', []],
    ['a table of contents', '[toc]\n\n# a\n\nb\n', []],
  ];
  for (const [what, text, lines] of cases) assert.deepEqual(headCuts(text).map((at) => text.slice(at).split('\n')[0]), lines, what);
});

test('a head cut anywhere it is allowed is drawn as the same blocks of the whole text', () => {
  const spec = require(path.join(ROOT, 'node_modules', 'commonmark-spec'));
  const modules = path.join(ROOT, 'node_modules');
  const readmes = fs.readdirSync(modules).map((name) => path.join(modules, name, 'README.md')).filter((f) => fs.existsSync(f));
  const texts = [
    ...spec.tests.map((t) => [`example ${t.number}`, t.markdown.replace(/→/g, '\t')]),
    ...readmes.map((f) => [f, fs.readFileSync(f, 'utf8').replace(/\r\n?/g, '\n')]),
  ];
  let cut = 0;
  for (const [name, text] of texts) {
    const cuts = headCuts(text);
    if (!cuts.length) continue;
    const whole = kitView(text);
    for (const at of cuts) {
      cut++;
      assert.ok(whole.startsWith(kitView(text.slice(0, at))), `${name} cut at ${at}`);
    }
  }
  assert.ok(cut > 1000, cut + ' cuts tried');
});

test('blocks are cut at blank lines between top-level blocks only', () => {
  const cases = [
    ['fence holding a blank line', '```\na\n\nb\n```\n\nnext\n', 2],
    ['loose list', '- a\n\n- b\n\n  more\n\nafter\n', 2],
    ['fence inside a list item', '1. ```\n   a\n\n   b\n   ```\n\nafter\n', 2],
    ['indented code with a blank line', '    a\n\n    b\n\nafter\n', 2],
    ['comment holding a blank line', '<!--\n\n-->\n\nafter\n', 2],
    ['math block holding a blank line', '$$\na\n\nb\n$$\n\nafter\n', 2],
    ['front matter holding a blank line', '---\ntitle: x\n\ntags: y\n---\n\n# h\n', 2],
    ['definitions with a paragraph below', '[a]: /u\n[b]: /v\nnext\n', 2],
    ['definition with its title below', '[a]: /u\n"title"\n', 1],
    ['leading and trailing blank lines', '\n\na\n\n\nb\n\n', 2],
    ['no final line break', 'a\n\nb', 2],
  ];
  for (const [name, text, count] of cases) {
    const pieces = splitBlocks(text);
    assert.equal(pieces.join(''), text, name);
    assert.equal(pieces.length, count, name);
  }
});

// A document with every construct the engine rewrites, around one paragraph that is edited.
const DOC = [
  '# Title\n',
  'Two spaces  \nand a backslash\\\nbreak.\n',
  '- loose\n\n- list\n',
  '    indented code\n    &amp; more\n',
  '```js\nx = "&amp; &#38; &lt;";\n```\n',
  '[ref]: https://example.com "The title"\n',
  'Edit this paragraph.\n',
  '[a](<b)c>) and [ref] and ![img][ref]\n',
  '> [!TIP]\n> a tip\n',
  '<div>\n\n*in html*\n\n</div>\n',
  'no\u00a0break\n',
].join('\n');

function edited(kitText, from, to) {
  assert.ok(kitText.includes(from), 'the kit kept the paragraph');
  return kitText.replace(from, to);
}

test('an edit writes only the edited block; every other block keeps its bytes', () => {
  const loaded = kitForm(DOC);
  assert.notEqual(loaded, DOC, 'the engine rewrites this document');
  const load = keepBlocks(DOC, loaded);
  assert.equal(sourceOfBlocks(load, loaded, kitForm), DOC);
  const cases = [
    ['a changed paragraph', edited(loaded, 'Edit this paragraph.', 'Edited, this paragraph.'),
      DOC.replace('Edit this paragraph.', 'Edited, this paragraph.')],
    ['a removed paragraph', edited(loaded, 'Edit this paragraph.\n\n', ''), DOC.replace('Edit this paragraph.\n\n', '')],
    ['an added paragraph', edited(loaded, 'Edit this paragraph.\n', 'Edit this paragraph.\n\nNew one.\n'),
      DOC.replace('Edit this paragraph.\n', 'Edit this paragraph.\n\nNew one.\n')],
    ['a paragraph added at the end', loaded + '\nLast.\n', DOC + '\nLast.\n'],
  ];
  for (const [name, now, want] of cases) assert.equal(sourceOfBlocks(load, now, kitForm), want, name);
});

test('definitions stay where the source had them when the kit moves them', () => {
  const source = '[a]\n\n[a]: /u "title"\n\nend\n';
  const load = keepBlocks(source, '[a]\n\n[a]: /u\nend\n');
  assert.equal(sourceOfBlocks(load, '[a]\n\nendQ\n\n[a]: /u\n', kitForm), '[a]\n\n[a]: /u "title"\n\nendQ\n');
  // Gathered at the end after an edit, past more blocks than one.
  const before = 'text\n\n[a]: /u "t"\n\n## one\n\n## two\n\nend\n';
  const gathered = keepBlocks(before, kitForm(before));
  assert.equal(sourceOfBlocks(gathered, 'text\n\n## one\n\n## two\n\nendQ\n\n[a]: /u\n', kitForm), before.replace('end', 'endQ'));
  // The kit's copy at the end edited: its text rules, and the source's copy would contradict it.
  const moved = keepBlocks(source, '[a]\n\nend\n\n[a]: /u\n');
  assert.equal(sourceOfBlocks(moved, '[a]\n\nend\n\n[a]: /v\n', kitForm), '[a]\n\nend\n\n[a]: /v\n');
});

test('a document without a final line break keeps that after an edit at its end', () => {
  const load = keepBlocks('a\n\nend', kitForm('a\n\nend'));
  assert.equal(sourceOfBlocks(load, 'a\n\nendQ\n', kitForm), 'a\n\nendQ');
});

test('the engine reads guarded text with the meaning of the source', () => {
  const cases = [
    ['entities in a fence', '```\n&amp; &#38; &lt; & x\n```\n', '```\n&amp; &#38; &lt; & x\n```\n'],
    ['indented code', '    a &lt;\n\n    b\n\nnext\n', '```\na &lt;\n\nb\n```\n\nnext\n'],
    ['indented code holding a fence', '    ```\n    x\n', '````\n```\nx\n````\n'],
    ['markup in alt text', '![<img src=x onerror=alert(1)>](a.png)\n', '![&lt;img src=x onerror=alert(1)&gt;](a.png)\n'],
    ['an indented line in a list is its text', '- a\n\n    b &amp;\n', '- a\n\n  b &amp;\n'],
    // The block's shown markup would close the block itself, and its text would follow it twice.
    ['an end tag the HTML block did not open', '</div>\n*foo*\n\n[a]: /u\n', '</div>\n*foo*\n\n[a]: /u\n'],
    ['an end tag closing the quote around an HTML block', '> </blockquote>x\n', '> </blockquote>x\n'],
    ['a code span ending in a backtick', '`` \\[\\` ``\n', '`` \\[\\` ``\n'],
    ['a definition whose address goes on after parentheses', 'x\n\n[b]: /x\n[a]: /y()z\n[c]: /w\n', 'x\n\n[b]: /x\n[a]: /y\\(\\)z\n[c]: /w\n'],
    ['the same lines as a paragraph\'s text', 'text\n[b]: /x\n[a]: /y()z\n', 'text\n[b]: /x\n[a]: /y()z\n'],
    ['a definition whose address ends in parentheses', 'x\n\n[a]: /y(b)\n', 'x\n\n[a]: /y(b)\n'],
    ['an autolink holding Markdown', '<https://e.com/\\[_x_]>\n', '[https://e.com/\\\\\\[\\_x\\_\\]](https://e.com/%5C%5B_x_%5D)\n'],
  ];
  for (const [name, md, want] of cases) assert.equal(kitForm(md), want, name);
});

test('a key typed after an end tag the HTML block did not open stays in that block', () => {
  // The kit marks the caret and has the engine build the block again, as on every key.
  const typed = kitView('x\n\n</div>\n').replace('&lt;/div&gt;', '&lt;/div&gt;Q<wbr>');
  const view = guardViewFromEngine(lute.SpinVditorIRDOM(guardViewForEngine(typed)), renderAlone);
  assert.equal(lute.VditorIRDOM2Md(view.replace('<wbr>', '')), 'x\n\n</div>Q\n');
});

test('a key after a line of a fence that begins with its marks stays in the fence', () => {
  const cases = [
    ['marks with a word after them', '```\n``` aaa\n```\n', '``` aaa\n', '````\n``` aaaQ\n````\n'],
    ['marks indented four', '```\naaa\n    ```\n', '    ```\n', '````\naaa\n    ```Q\n````\n'],
    ['tildes, and a fence after it left alone', '~~~\n~~~~ y\n~~~\n\n```\nz\n```\n', '~~~~ y\n', '~~~~~\n~~~~ yQ\n~~~~~\n\n```\nz\n```\n'],
  ];
  for (const [name, md, line, want] of cases) {
    const typed = kitView(md).replace(line, line.replace('\n', 'Q<wbr>\n'));
    const view = guardViewFromEngine(lute.SpinVditorIRDOM(guardViewForEngine(typed)), renderAlone);
    assert.equal(lute.VditorIRDOM2Md(guardViewForEngine(view).replace('<wbr>', '')), want, name);
  }
});

// The kit's text of a document with a key typed at the end of the block that holds `at`.
function typedAfter(md, at) {
  const loaded = kitForm(md);
  assert.ok(loaded.includes(at), 'the kit kept ' + at);
  return { load: keepBlocks(md, loaded), now: loaded.replace(at, at + 'Q') };
}

test('an edit inside a block the engine rewrites goes onto that block\'s source', () => {
  const cases = [
    ['hard breaks', 'two  \nspaces\nback\\\nslash\n', 'slash'],
    ['a hard break beside the key', 'two  \nspaces\n', 'two'],
    ['a loose list', '- a\n\n- b\n', 'b'],
    ['an angle-bracket destination and a title', '[a](<b)c> "t") x\n', 'x'],
    ['indented code', 'p\n\n    code\n', 'code'],
    ['no-break spaces', 'a\u00a0b c\n', 'c'],
    ['a paragraph beside a definition the kit moves', '[r] one  \nbreak\n\n[r]: /u "t"\n\n# end\n', 'break'],
    // The key goes onto the empty line the kit shows in an empty fence.
    ['an empty fence', '~~~ js\n~~~\n', '~~~js\n', '~~~ js\nQ\n~~~\n'],
  ];
  for (const [name, md, at, want = md.replace(at, at + 'Q')] of cases) {
    const { load, now } = typedAfter(md, at);
    assert.notEqual(now, want, name + ': the engine rewrites it');
    assert.equal(sourceOfBlocks(load, now, kitForm), want, name);
  }
});

test('an edit the engine would read otherwise on the source writes the kit\'s text of that block', () => {
  // Joining the lines of a hard break: on the source the spaces would stay between the words.
  const md = 'a  \nb\n\nkept  \nbreak\n';
  const loaded = kitForm(md);
  const now = loaded.replace('a\nb', 'ab');
  assert.equal(sourceOfBlocks(keepBlocks(md, loaded), now, kitForm), 'ab\n\nkept  \nbreak\n');
});

// Each row as the real window gave it: the source, the kit's text at load and after one key (Q)
// typed at the end of the last text, and the bytes the save must write.
test('a key in a block the kit rewrites when it takes the key goes onto the source', () => {
  const cases = [
    ['the kit re-indents a list item\'s code as its text', '- foo\n\n\t\tbar\n', '- foo\n\n    bar\n', '- foo\n\n  barQ\n',
      '- foo\n\n\t\tbarQ\n'],
    ['the kit loosens a list holding a quote and a fence', '- a\n  > b\n  ```\n  c\n  ```\n- d\n',
      '- a\n  > b\n  >\n\n  ```\n  c\n  ```\n- d\n', '- a\n\n  > b\n  >\n\n  ```\n  c\n  ```\n- dQ\n',
      '- a\n  > b\n  ```\n  c\n  ```\n- dQ\n'],
    ['the key after a destination whose entities the kit decoded', '[foo]\n\n[foo]: /f&ouml;&ouml; "f&ouml;&ouml;"\n',
      '[foo]\n\n[foo]: /föö\n', '[foo]\n\n[foo]: /fööQ\n', '[foo]\n\n[foo]: /f&ouml;&ouml;Q "f&ouml;&ouml;"\n'],
    ['an empty quote the kit writes as nothing', '>\n>  \n> \n', '\n', '> Q\n', '> Q\n'],
    ['a heading the kit put before a definition of the same block', '[foo]: /url\nbar\n===\n[foo]\n',
      'bar\n===\n\n[foo]: /url\n[foo]\n', 'bar\n===\n\n[fooQ]\n\n[foo]: /url\n', 'bar\n===\n\n[foo]: /url\n\n[fooQ]\n'],
    ['a definition whose label escapes a bracket', "[Foo*bar\\]]:my_(url) 'title (with parens)'\n\n[Foo*bar\\]]\n",
      '[Foo*bar\\]]: my_(url)\n[Foo*bar\\]][Foo*bar\\]]\n', '[Foo*bar\\]Q][Foo*bar\\]]\n\n[Foo*bar\\]]: my_(url)\n',
      "[Foo*bar\\]]:my_(url) 'title (with parens)'\n\n[Foo*bar\\]Q][Foo*bar\\]]\n"],
    ['a rule the kit rewrites, with the source\'s line break kept', 'Foo\n    ***\n', 'Foo\n***\n', 'Foo\n***Q\n', 'Foo\n    ***Q\n'],
    ['trailing spaces of a paragraph', 'foo  \n', 'foo\n', 'fooQ\n', 'fooQ  \n'],
  ];
  const wrong = [];
  for (const [name, md, loaded, now, want] of cases) {
    assert.equal(kitForm(md), loaded, name + ': the load');
    const saved = sourceOfBlocks(keepBlocks(md, loaded), now, kitForm, kitAfterKey);
    if (saved !== want) wrong.push({ name, saved });
  }
  assert.deepEqual(wrong, []);
});
