'use strict';
// The AI panel's rules without a web view: cleaning answers, the prompts built from what the
// user chose, and the saved provider's migration.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fakeShell } = require('./support/page_context');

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

test('a growing answer is drawn again only from its last blank line outside an open fence', () => {
  const { window } = page();
  const cases = [
    ['one block so far', 0],
    ['a\n\nb', 3],
    ['a\n\nb\n\n', 6],
    ['```\ncode\n\nmore', 0],
    ['a\n\n```\ncode\n\nmore', 3],
    ['a\n\n```\nx\n```\n\nb', 14],
  ];
  for (const [text, end] of cases) assert.equal(window.aiSettledEnd(text), end, JSON.stringify(text));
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
