'use strict';
// The AI panel's rules without a web view: cleaning answers, the prompts built from what the
// user chose, and the saved provider's migration.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage, fakeShell } = require('./support/page_context');

const MODULES = path.join(__dirname, '..', '..', 'node_modules');

const SCRIPTS = ['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'selection.js', 'ai.js'];
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

function page(answers = {}, settings = { ai: { baseUrl: 'http://127.0.0.1:9/v1', model: 'm' } }) {
  const shell = fakeShell(answers);
  const p = loadPage(SCRIPTS, { shell });
  // Settings present at once, as after start, so the migration's wait ends.
  p.window.__settings = settings;
  p.run('state.settings = window.__settings');
  return p;
}

const until = async (check) => {
  while (!check()) await new Promise((r) => setTimeout(r, 5));
};

test('cleanAI drops think elements, closed or not, and one fence around the whole answer', () => {
  const { window } = page();
  const cases = [
    ['<think>plan</think>\n正文', '正文'],
    ['开头<think>a</think>中<think>b</think>尾', '开头中尾'],
    ['<think>still thinking', ''],
    ['答<think>unterminated', '答'],
    ['a </think> alone <thinker>', 'a </think> alone <thinker>'],
    ['```markdown\n# 标题\n\n段落\n```', '# 标题\n\n段落'],
    ['  ```MD\n- a\n- b\n```\n  ', '- a\n- b'],
    ['```\nplain inside\n```', 'plain inside'],
    ['```md\nkept\n```\n后面还有文字', '```md\nkept\n```\n后面还有文字'],
    ['```js\nconst a = 1;\n```', '```js\nconst a = 1;\n```'],
    ['```\na\n```\n\n```\nb\n```', '```\na\n```\n\n```\nb\n```'],
    ['<think>x</think>```md\ninside\n```', 'inside'],
    ['  just text  ', 'just text'],
  ];
  for (const [raw, want] of cases) assert.equal(window.cleanAI(raw), want, JSON.stringify(raw));
});

// Feeds a text in pieces of `step` characters, taking every settled piece as soon as it is
// there: what was drawn for good, and the open end at the end.
function grow(p, text, step) {
  p.window.__grow = { text, step };
  return JSON.parse(p.run(`{ const { text, step } = window.__grow;
    const b = new AiBlocks();
    const settled = [];
    let tails = 0;
    for (let i = 0; i < text.length; i += step) {
      b.append(text.slice(i, i + step));
      for (let m; (m = b.next(0)) !== null;) settled.push(m);
      tails = Math.max(tails, b.tail().length);
    }
    JSON.stringify({ settled, tail: b.tail(), tails }); }`));
}

test('a growing answer settles at blank lines outside fences before unindented text, whatever pieces it arrives in', () => {
  const p = page();
  const cases = [
    // [what, text, settled pieces, open end]
    ['one block so far', 'one block', [], 'one block'],
    ['blocks before a blank line', 'a\n\nb\n\nc', ['a\n\n', 'b\n\n'], 'c'],
    ['a blank line inside a fence', 'a\n\n```\ncode\n\nmore', ['a\n\n'], '```\ncode\n\nmore'],
    ['after a closed fence', 'a\n\n~~~~\nx\n\n~~~\n~~~~\n\nb', ['a\n\n', '~~~~\nx\n\n~~~\n~~~~\n\n'], 'b'],
    ['inline backticks are no fence', '```not a fence```\n\nb', ['```not a fence```\n\n'], 'b'],
    ['blank with spaces and CR LF', 'a\r\n \t\r\nb', ['a\r\n \t\r\n'], 'b'],
    ['an indented line keeps its list item', '- a\n\n  more\n\n    code\n\nb', ['- a\n\n  more\n\n    code\n\n'], 'b'],
    ['not settled before the next line starts', 'a\n\n', [], 'a\n\n'],
  ];
  for (const [what, text, settled, tail] of cases) {
    for (const step of [text.length, 1, 3]) {
      const got = grow(p, text, step);
      assert.deepEqual([got.settled, got.tail], [settled, tail], what + ', pieces of ' + step);
    }
  }
  // Settled blocks are taken together up to a limit.
  const taken = p.run(`{ const b = new AiBlocks(); b.append('a\\n\\nbb\\n\\nc\\n\\nd'); [b.next(7), b.next(7), b.next(7)]; }`);
  assert.deepEqual([...taken], ['a\n\nbb\n\n', 'c\n\n', null]);
});

test('a long block is cut, so the open end stays short, and a cut code block opens its fence again', () => {
  const p = page();
  const tailMax = p.run('AI_TAIL_CHARS');
  const lines = Array.from({ length: 800 }, (_, i) => 'line ' + i + ' 中文').join('\n');
  const cases = [
    // [what, text, fence line each piece after the first starts with]
    ['a paragraph of many lines', lines, ''],
    ['one line without a line feed, emoji on the cuts', '😀a'.repeat(6000), ''],
    ['a code block', '```js\n' + lines + '\n```\n\nafter', '```js\n'],
  ];
  for (const [what, text, reopen] of cases) {
    for (const step of [text.length, 997]) {
      const got = grow(p, text, step);
      const pieces = [...got.settled, got.tail];
      assert.ok(got.tails <= tailMax + reopen.length && pieces.length > 2, what);
      const inside = reopen ? pieces.slice(1, -1) : [];
      assert.ok(inside.every((m) => m.startsWith(reopen)), what + ': the fence opens again');
      const body = pieces.map((m, i) => (i > 0 && reopen && m.startsWith(reopen) ? m.slice(reopen.length) : m));
      assert.equal(body.join(''), text, what + ': every character drawn once');
      assert.ok(pieces.every((m) => !/^[\uDC00-\uDFFF]/.test(m) && !/[\uD800-\uDBFF]$/.test(m)), what + ': no emoji cut in half');
    }
  }
});

test("an answer's word count is the selection's count", () => {
  const p = page();
  const parts = [...'aZ09\' \n中文，é\u024f\u0250\u33ff\u3400\u9fff\ua000\uf8ff\uf900\ufaff\ufb00-_😀'];
  let seed = 11;
  const pick = () => parts[(seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff) % parts.length];
  for (let i = 0; i < 3000; i++) {
    let text = '';
    for (let k = 0; k < i % 24; k++) text += pick();
    assert.equal(p.window.aiWordCount(text), p.window.countWords(text), JSON.stringify(text));
  }
});

// The kit's engine as packaged, which the panel converts answers with.
require('../../node_modules/vditor/dist/js/lute/lute.min.js');

test('plain paragraphs get the markup the engine gives them, and anything else is left to the engine', () => {
  const p = loadPage(SCRIPTS, { shell: fakeShell({}), window: { Lute: globalThis.Lute } });
  const lute = p.run('aiLute()');
  const cases = [
    // [text, drawn without the engine]
    ['ab 中文 words', true],
    ['第一段，有标点。\n第二行（还是同一段）！\n\n\n另一段 (c) x.y 2024年...', true],
    ['\n\nlead and trail\n\n', true],
    ['', true],
    ['- a list', false],
    ['2024. 年', false],
    [' indented', true],
    ['a\n indented line', false],
    ['hard  \nbreak', false],
    [':smile: code', false],
    ['a *b* c', false],
    ['# heading', false],
    ['CR\r\nLF', false],
    ['<b>tag</b> &amp;', false],
    ['snake_case_name', false],
    ['~~gone~~ `code` [l](u) $x$', false],
    ['title\n===', false],
    ['  up to three spaces before, any after   ', true],
    ['  \n\n   after blank lines ', true],
    ['    four spaces indent code', false],
    ['a line with one space \nbefore its end', false],
    ['ab 中文 **粗体** `code`，x**a b**y `a  b`。', true],
    ['**粗体** at the start', true],
    ['**a****b** ***c***', false],
    ['``a`` `b``c`', false],
    ['** a** **b ** `a `', false],
    ['**（a）** `x`*y*', false],
  ];
  for (const [text, plain] of cases) {
    const got = p.window.aiPlainHTML(text);
    assert.equal(got !== null, plain, JSON.stringify(text));
    if (plain) assert.equal(got, lute.Md2HTML(text), JSON.stringify(text));
  }
  // Random texts of the allowed characters, words the engine might link or replace, and near misses.
  const parts = [...'aZ09 ，。：？！“”（）《》…—,.;?!\'()中文\n\n\n-*_:#>`'].concat(['www', 'http', 'com', '(c)', '(tm)', '...', 'x.y', '1.', '  ', '   ', '**', '**粗体**', '**a b**', '`code`', '`a  b`']);
  let seed = 7;
  const pick = () => parts[(seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff) % parts.length];
  let drawn = 0;
  for (let i = 0; i < 20000; i++) {
    let text = '';
    for (let k = 0; k < 1 + (i % 16); k++) text += pick();
    const got = p.window.aiPlainHTML(text);
    if (got === null) continue;
    drawn++;
    assert.equal(got, lute.Md2HTML(text), JSON.stringify(text));
  }
  assert.ok(drawn > 2000, 'enough texts drawn without the engine');
});

// Feeds a text to the blocks in pieces of `step` characters and draws it as the panel does, in
// conversions of at most `limit` characters: the markup of each, and whether the pieces stand for
// the whole.
function drawnInPieces(p, text, step, limit) {
  p.window.__draw = { text, step, limit };
  return JSON.parse(p.run(`{ const { text, step, limit } = window.__draw;
    const b = new AiBlocks();
    const html = [];
    const draw = () => { for (let m; (m = b.next(limit)) !== null;) html.push(aiPlainHTML(m) ?? aiLute().Md2HTML(m)); };
    for (let i = 0; i < text.length; i += step) {
      b.append(text.slice(i, i + step));
      draw();
    }
    b.end();
    draw();
    JSON.stringify({ html: html.join(''), whole: aiPiecesWhole(b, text) }); }`));
}

test('an answer drawn in pieces keeps them only when they give the markup of the whole answer', () => {
  const p = loadPage(SCRIPTS, { shell: fakeShell({}), window: { Lute: globalThis.Lute } });
  const lute = p.run('aiLute()');
  const cases = [
    // [what, text, the pieces stand for the whole]
    ['paragraphs, a heading, a quote and a table', '# 标题\n\n段落 **粗** `码`\n\n> 引用\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n| not | a table |\n\n尾', true],
    ['a tight list, then text', '- a\n- b\n\n后文\n\n1. x\n2. y\n\n完', true],
    ['fences holding blank lines', '```js\nconst a = 1;\n\nconst b = 2;\n```\n\n~~~\n\nx\n~~~\n\nend', true],
    ['a list loosened by a blank line', '- a\n\n- b\n\ntext', false],
    ['an ordered list across a blank line', '1. a\n\n2. b', false],
    ['a footnote defined blocks later', '正文[^1]\n\n中间\n\n[^1]: 注释', false],
    ['a link reference', '[站点]\n\n其他\n\n[站点]: https://example.com', false],
    ['front matter', '---\nt: 1\n\nx: 2\n---\n\nbody', false],
    ['a formula block with a blank line', '$$\na\n\nb\n$$\n\nc', false],
    ['an HTML comment with blank lines', '<!--\n\nx\n\n-->\n\nc', false],
    ['a paragraph longer than a piece', 'word '.repeat(2000) + '\n\nend', false],
  ];
  for (const [what, text, whole] of cases) {
    for (const [step, limit] of [[text.length, 1 << 20], [7, 0], [100, 40]]) {
      const got = drawnInPieces(p, text, step, limit);
      assert.equal(got.whole, whole, what + ', pieces of ' + step);
      if (got.whole) assert.equal(got.html, lute.Md2HTML(text), what + ', pieces of ' + step);
    }
  }
  // Real Markdown: the READMEs of the installed packages.
  const readmes = fs.readdirSync(MODULES).map((name) => path.join(MODULES, name, 'README.md')).filter((f) => fs.existsSync(f));
  let kept = 0;
  for (const file of readmes) {
    const text = fs.readFileSync(file, 'utf8').trim();
    const got = drawnInPieces(p, text, 997, 4096);
    if (!got.whole) continue;
    kept++;
    assert.equal(got.html, lute.Md2HTML(text), file);
  }
  assert.ok(kept >= 10, kept + ' of ' + readmes.length + ' READMEs drawn in pieces');
});

test('think elements come out of a growing answer as cleanAI takes them, tags split anywhere', () => {
  const p = page();
  const texts = ['<think>plan</think>\n正文', '开头<think>a</think>中<think>b</think>尾', '<think>still thinking', 'a < b <thin k> </think>'];
  for (const text of texts) {
    for (let at = 0; at <= text.length; at++) {
      p.window.__split = [text.slice(0, at), text.slice(at)];
      const got = JSON.parse(p.run(`{ const s = new AiThinkSplit(); const a = s.feed(window.__split[0]); const b = s.feed(window.__split[1]);
        JSON.stringify({ answer: a.answer + b.answer + (s.inside ? '' : s.carry), think: a.think + b.think + (s.inside && s.opened === 1 ? s.carry : '') }); }`));
      const want = { answer: p.window.aiStripThink(text), think: p.window.aiInlineThink(text) };
      assert.deepEqual(got, want, JSON.stringify([text, at]));
    }
  }
});

test('prompts carry the selection, the paragraph at the caret, or the whole document', () => {
  const p = page();
  const lead = (id) => p.run(`AI_ACTION_BY_ID[${JSON.stringify(id)}].lead`) + '\n\n';
  const doc = '# 标题\n\n第一段 one\n第一段 two\n\n  \n第二段';
  const para = '第一段 one\n第一段 two';
  const cases = [
    // [what, selection start, end, action, instruction, prompt, apply]
    ['selection', 10, 13, 'polish', null, lead('polish') + 'one', 'replace'],
    ['paragraph at the caret', 11, 11, 'fix', null, lead('fix') + para, 'replace'],
    ['caret at a paragraph end', 21, 21, 'to-en', null, lead('to-en') + para, 'below'],
    ['blank selection: its paragraph', 13, 14, 'polish', null, lead('polish') + para, 'replace'],
    ['caret on a blank line: the document', 23, 23, 'polish', null, lead('polish') + doc, 'replace'],
    ['document scope', 10, 13, 'summary', null, lead('summary') + doc, 'cursor'],
    ['text before the caret', 13, 13, 'continue', null, lead('continue') + doc.slice(0, 13), 'insert'],
    ['caret at the start: the document', 0, 0, 'continue', null, lead('continue') + doc, 'insert'],
    ['instruction on a selection', 10, 13, null, '改写', '改写\n\n以下是要处理的内容：\n\none', 'replace'],
    ['instruction without one', 11, 11, null, '改写', '改写\n\n（参考：当前文章内容如下）\n\n' + doc, 'cursor'],
  ];
  for (const [what, start, end, action, instruction, prompt, apply] of cases) {
    p.window.__case = { start, end, action, instruction, doc };
    const got = p.run(`{ const c = window.__case;
      JSON.stringify(aiPrompt(c.action, c.instruction, aiSourceContext(c.doc, c.start, c.end), () => c.doc)); }`);
    assert.deepEqual(JSON.parse(got), { prompt, apply }, what);
  }
  // The paragraph's offsets, which replace uses, span exactly its text.
  const ctx = JSON.parse(p.run('JSON.stringify(aiSourceContext(window.__case.doc, 11, 11))'));
  assert.deepEqual([ctx.pStart, ctx.pEnd, ctx.para], [6, 21, para]);
});

test('cut prompts end on a whole character beside an emoji', () => {
  const p = page();
  const cases = [
    // [what, document, caret, action, instruction, text the prompt must end with]
    ['24000 of the document', 'a'.repeat(23999) + '😀' + 'tail', 0, 'summary', null, 'a'.repeat(23999)],
    ['12000 for an instruction', 'b'.repeat(11999) + '😀' + 'tail', 0, null, '问', 'b'.repeat(11999)],
    ['4000 before the caret', 'x😀' + 'c'.repeat(3999), 4002, 'continue', null, 'c'.repeat(3999)],
  ];
  for (const [what, doc, caret, action, instruction, end] of cases) {
    p.window.__case = { doc, caret, action, instruction };
    const prompt = p.run(`{ const c = window.__case;
      aiPrompt(c.action, c.instruction, aiSourceContext(c.doc, c.caret, c.caret), () => c.doc).prompt; }`);
    assert.equal(LONE_SURROGATE.test(prompt), false, what);
    assert.ok(prompt.endsWith('\n\n' + end), what);
  }
});

test('a run on an empty document sends nothing and says so', async () => {
  const p = page({ ai_chat: null, ai_stop: null });
  p.run(`activeTab = makeTab({ content: '' });
    aiState.ctx = Object.assign(aiSourceContext('', 0, 0), { tab: activeTab });
    runAI('polish', null);`);
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(p.shell.calls.filter((c) => c.cmd === 'ai_chat'), []);
  const notes = p.document.querySelectorAll('.toast').map((t) => t.children[0].textContent);
  assert.deepEqual(notes, ['文档还是空的，先写点内容吧']);
});

test('two runs within one millisecond get different job ids', () => {
  const p = page();
  const ids = p.run('{ const now = Date.now; Date.now = () => 1700000000000; const ids = [aiJobId("ai"), aiJobId("ai")]; Date.now = now; ids; }');
  assert.notEqual(ids[0], ids[1]);
  assert.ok(ids.every((id) => id.startsWith('ai1700000000000')));
});

test('the old "penlume" provider becomes deepseek without sending the key back', async () => {
  const answered = { ai: { provider: 'deepseek', baseUrl: 'https://api.deepseek.com/v1', model: 'deepseek-chat', apiKey: '' } };
  const settings = { theme: 'github', ai: { provider: 'penlume', baseUrl: 'https://old.example/v1', model: 'old', apiKey: '', temperature: 0.5, prompts: [{ name: 'n', prompt: 'p' }] } };
  const p = page({ set_settings: () => answered }, settings);
  await until(() => p.shell.calls.some((c) => c.cmd === 'set_settings'));
  const sent = p.shell.calls.filter((c) => c.cmd === 'set_settings');
  assert.equal(sent.length, 1);
  assert.deepEqual(JSON.parse(JSON.stringify(sent[0].args.patch)), {
    ai: { provider: 'deepseek', baseUrl: 'https://api.deepseek.com/v1', model: 'deepseek-chat', temperature: 0.5, prompts: [{ name: 'n', prompt: 'p' }] },
  });

  const current = page({ set_settings: () => answered }, { ai: { provider: 'qwen', model: 'qwen-plus', baseUrl: 'x' } });
  await new Promise((r) => setTimeout(r, 250));
  assert.deepEqual(current.shell.calls.filter((c) => c.cmd === 'set_settings'), []);
});

test('only complete saved prompts get a chip, and a chip runs its own prompt', async () => {
  const p = page({ ai_chat: null, ai_stop: null }, { ai: { baseUrl: 'http://127.0.0.1:9/v1', model: 'm', prompts: [
    { name: '', prompt: '没有名字' }, { name: '小红书', prompt: '改写成小红书风格' }, { name: '空', prompt: '  ' },
  ] } });
  p.window.requestAnimationFrame = () => 1;
  p.window.cancelAnimationFrame = () => {};
  p.run(`activeTab = makeTab({ content: '' });
    aiState.ctx = Object.assign(aiSourceContext('选中的文字', 0, 5), { tab: activeTab });
    aiDrawChips(state.settings.ai);`);
  const chips = p.run('aiUI.chips.children');
  assert.equal(chips.length, 13);
  const custom = chips[12];
  assert.deepEqual([custom.textContent, custom.title, custom.className], ['小红书', '改写成小红书风格', 'ai-chip custom']);
  custom.fire('click');
  await until(() => p.shell.calls.some((c) => c.cmd === 'ai_chat'));
  const req = p.shell.calls.find((c) => c.cmd === 'ai_chat').args.req;
  assert.equal(req.messages[1].content, '改写成小红书风格\n\n以下是要处理的内容：\n\n选中的文字');
  assert.equal(req.temperature, 0.7);
});
