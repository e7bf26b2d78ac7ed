'use strict';
// The AI panel in the real window against a loopback streaming server: what it sends, what it
// shows of an answer, and that applying changes exactly the place the answer was asked for.
const { test, after, before } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch, Keys } = require('./harness');
const { started, waitToast, sleep } = require('./editor_support');
const { startAiServer } = require('../support/ai_server');
const { startKeyring } = require('./keyring');

const DOC_A = '第一段，不动。\n\n第二段 需要润色。\n\n第三段，也不动。\n';
const DOC_B = '另一个标签页的文字。\n';
const POLISH_LEAD = '润色下面的文字，让表达更流畅、准确、有文采，但不要改变原意和信息量：';

let server;
let app;
before(async () => {
  server = await startAiServer();
  app = await launch({
    settings: { ai: { provider: 'custom', baseUrl: server.url('/polished/v1'), model: 'm-e2e', temperature: 0, prompts: [] } },
    files: { 'a.md': DOC_A, 'b.md': DOC_B },
    args: ['b.md', 'a.md'],
  });
  await started(app);
  await app.waitFor('return tabs.length === 2 && activeTab.filePath.endsWith("a.md")');
});
after(async () => {
  if (app) await app.close();
  if (server) await server.close();
});

// The loopback script the next request plays.
const useScript = (name) => app.run('state.settings.ai.baseUrl = arguments[0]', [server.url('/' + name + '/v1')]);

const clickChip = (label) =>
  app.clickFound('return [...document.querySelectorAll("#ai-panel .ai-chip")].find((c) => c.textContent === arguments[0])', [label]);

// What the panel shows: output text, reasoning, status, and the buttons on display.
const panel = () => app.run(`const p = document.getElementById('ai-panel');
  const shown = (el) => !el.hidden;
  return {
    open: shown(p),
    out: p.querySelector('.ai-out').textContent.trim(),
    err: p.querySelector('.ai-out').classList.contains('ai-err'),
    think: shown(p.querySelector('.ai-think')) ? p.querySelector('.ai-think-body').textContent : null,
    status: p.querySelector('.ai-status').textContent,
    buttons: [...p.querySelectorAll('.ai-bar button')].filter(shown).map((b) => b.textContent),
  };`);

const waitDone = () => app.waitFor('return aiState.job === null && !document.querySelector("#ai-panel .ai-retry").hidden');

const chats = () => server.requests.filter((r) => r.url.endsWith('/chat/completions'));

async function sourceMode(on) {
  if ((await app.run('return isSV()')) !== on) await app.run('runCommand("toggle-source")');
  await app.waitFor('return isSV() === arguments[0]', { args: [on] });
}

async function openPanel() {
  await app.keys([Keys.CTRL, Keys.SHIFT, 'a']);
  await app.waitFor('return !document.getElementById("ai-panel").hidden');
}

test('polish in source mode without a selection sends the paragraph and replaces only it; Ctrl+Z undoes', async () => {
  await useScript('polished');
  await sourceMode(true);
  const caret = DOC_A.indexOf('需要');
  await app.run('const el = editorEl(); el.focus(); el.setSelectionRange(arguments[0], arguments[0]);', [caret]);
  await openPanel();
  const asked = chats().length;
  await clickChip('润色');
  await waitDone();
  const sent = JSON.parse(chats()[asked].body);
  assert.equal(sent.model, 'm-e2e');
  assert.equal(sent.temperature, 0.7);
  assert.equal(sent.messages[0].role, 'system');
  assert.deepEqual(sent.messages[1], { role: 'user', content: POLISH_LEAD + '\n\n第二段 需要润色。' });
  assert.deepEqual(await panel(), {
    open: true, out: '润色后的段落。', err: false, think: null, status: '6 字',
    buttons: ['重新生成', '复制', '插入到下方', '替换当前段落'],
  });

  await app.clickCss('#ai-panel .ai-main');
  await waitToast(app, '已应用 AI 结果（Ctrl+Z 可撤销）');
  const replaced = '第一段，不动。\n\n润色后的段落。\n\n第三段，也不动。\n';
  assert.equal(await app.run('return editorEl().value'), replaced);
  assert.equal((await panel()).open, false);
  await app.run('runCommand("save")');
  await app.waitFor('return !activeTab.dirty');
  assert.equal(app.read('a.md').toString('utf8'), replaced);

  await app.keys([Keys.CTRL, 'z']);
  await app.waitFor('return editorEl().value === arguments[0]', { args: [DOC_A] });
});

test('in the rich editor a selection is replaced and nothing else; Ctrl+Z undoes', async () => {
  await useScript('polished');
  await sourceMode(false);
  await app.run('vditor.setValue(arguments[0], true); onInput();', [DOC_A]);
  await app.run(`const el = editorEl();
    el.focus();
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    let node = walker.nextNode();
    while (node && !node.data.includes('需要润色')) node = walker.nextNode();
    const r = document.createRange();
    r.setStart(node, node.data.indexOf('需要润色'));
    r.setEnd(node, node.data.indexOf('需要润色') + 4);
    getSelection().removeAllRanges();
    getSelection().addRange(r);`);
  await openPanel();
  const asked = chats().length;
  await clickChip('润色');
  await waitDone();
  assert.equal(JSON.parse(chats()[asked].body).messages[1].content, POLISH_LEAD + '\n\n需要润色');
  assert.deepEqual((await panel()).buttons, ['重新生成', '复制', '插入到下方', '替换选中']);
  await app.clickCss('#ai-panel .ai-main');
  await waitToast(app, '已应用 AI 结果（Ctrl+Z 可撤销）');
  assert.equal(await app.run('return vditor.getValue()'), '第一段，不动。\n\n第二段 润色后的段落。。\n\n第三段，也不动。\n');
  await app.waitFor('return !vditor.vditor.toolbar.elements.undo.children[0].classList.contains("vditor-menu--disabled")');
  await app.keys([Keys.CTRL, 'z']);
  await app.waitFor('return vditor.getValue() === arguments[0]', { args: [DOC_A] });
});

test('in source mode an answer whose paragraph was edited meanwhile is not applied', async () => {
  await useScript('polished');
  await sourceMode(true);
  await app.run('vditor.setValue(arguments[0], true); onInput();', [DOC_A]);
  const caret = DOC_A.indexOf('需要');
  await app.run('const el = editorEl(); el.focus(); el.setSelectionRange(arguments[0], arguments[0]);', [caret]);
  await openPanel();
  await clickChip('润色');
  await waitDone();
  await app.run(`const el = editorEl();
    el.setRangeText('很', arguments[0], arguments[0]);
    el.dispatchEvent(new Event('input', { bubbles: true }));`, [caret]);
  const edited = await app.run('return editorEl().value');
  await app.clickCss('#ai-panel .ai-main');
  await waitToast(app, '原文已经改动，未作修改');
  assert.equal(await app.run('return editorEl().value'), edited);
  await app.keys([Keys.ESC]);
});

test('the settings\' connection test and model list ask the saved address', async () => {
  const call = (body) => app.runAsync(`const done = arguments[arguments.length - 1]; (${body})().then(done);`);
  await useScript('sse');
  assert.deepEqual(await call('testAI'), { ok: true, msg: '连接成功 ✓ 模型回复：你好，世界之后' });
  const sent = JSON.parse(chats().at(-1).body);
  assert.deepEqual([sent.temperature, sent.messages], [0.2, [{ role: 'user', content: '只回复“你好”两个字' }]]);
  await useScript('e401');
  assert.deepEqual(await call('testAI'), { ok: false, msg: '接口返回 401（API Key 不正确或已失效）：Incorrect API key' });
  await useScript('openai');
  assert.deepEqual(await call('aiModelNames'), { models: ['a', 'a', 'b'] });
  assert.equal(server.requests.at(-1).url, '/openai/v1/models');
  await useScript('e500');
  assert.deepEqual(await call('aiModelNames'), { error: '接口返回 500' });
});

test('pieces split inside a UTF-8 character show whole, and reasoning shows as text', async () => {
  await useScript('sse');
  await openPanel();
  await clickChip('润色');
  await waitDone();
  const shown = await panel();
  assert.equal(shown.out, '你好，世界之后');
  assert.equal(shown.think, '想再想');
  // Esc closes the panel wherever the focus is, the editor included.
  await app.run('focusEditor()');
  await app.keys([Keys.ESC]);
  await app.waitFor('return document.getElementById("ai-panel").hidden');
});

test('stop before any text says so; stop after some keeps that text to apply', async () => {
  await useScript('silence');
  await openPanel();
  await clickChip('润色');
  await app.waitFor('return !document.querySelector("#ai-panel .ai-stop").hidden');
  assert.equal((await panel()).status, '生成中…');
  await app.clickCss('#ai-panel .ai-stop');
  assert.deepEqual(await panel(), { open: true, out: '已停止', err: true, think: null, status: '', buttons: ['重新生成'] });

  await useScript('slow');
  await clickChip('润色');
  await app.waitFor('return document.querySelector("#ai-panel .ai-out").textContent.startsWith("p0p1")');
  await app.clickCss('#ai-panel .ai-stop');
  const kept = await panel();
  assert.match(kept.out, /^p0p1(p\d+)*$/);
  assert.deepEqual(kept.buttons, ['重新生成', '复制', '插入到下方', '替换当前段落']);
  // Pieces already on their way when the stop went out change nothing.
  await app.invoke('platform_info');
  await app.run('return new Promise((r) => requestAnimationFrame(() => r()))');
  assert.equal((await panel()).out, kept.out);
});

test('a retry within the same millisecond shows only the new job', async () => {
  await useScript('slow');
  await openPanel();
  await app.run('window.__now = Date.now; Date.now = () => 1700000000000;');
  try {
    await clickChip('润色');
    await app.waitFor('return document.querySelector("#ai-panel .ai-out").textContent.startsWith("p0")');
    await clickChip('润色');
    await waitDone();
  } finally {
    await app.run('Date.now = window.__now;');
  }
  const whole = Array.from({ length: 40 }, (_, i) => 'p' + i).join('');
  const shown = await panel();
  assert.equal(shown.out, whole);
  assert.equal(shown.err, false);
});

test('a hostile answer runs nothing, shown or applied, and a hostile error stays text', async () => {
  await sourceMode(false);
  await useScript('hostile');
  await openPanel();
  await clickChip('润色');
  await waitDone();
  const drawn = await app.run(`const out = document.querySelector('#ai-panel .ai-out');
    return {
      think: document.querySelector('#ai-panel .ai-think-body').textContent,
      active: out.querySelectorAll('script, iframe, [onerror], [onload], a[href^="javascript"]').length,
      text: out.textContent.includes('安全'),
    };`);
  assert.deepEqual(drawn, { think: '<img src=x onerror="window.__pwned=\'think\'">', active: 0, text: true });
  await app.clickCss('#ai-panel .ai-main');
  await waitToast(app, '已应用 AI 结果（Ctrl+Z 可撤销）');

  await useScript('hostile500');
  await openPanel();
  await clickChip('润色');
  await waitDone();
  const failed = await panel();
  assert.equal(failed.out, '接口返回 500：<img src=x onerror="window.__pwned=\'error\'">');
  assert.equal(failed.err, true);
  // Pictures that fail to load have had their chance to fire by the next frames.
  await app.run('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())))');
  assert.equal(await app.run('return window.__pwned === undefined && document.querySelectorAll("#vditor script, #vditor [onerror]").length'), 0);
  await app.keys([Keys.ESC]);
  await app.waitFor('return document.getElementById("ai-panel").hidden');
});

test('a streamed Markdown answer ends with the markup of the whole answer converted at once', async () => {
  // big-2 ends (cut at 1 MB) while its drawing still goes on a frame at a time.
  for (const script of ['md-blocks', 'md-joined', 'md-long', 'big-2']) {
    await useScript(script);
    await openPanel();
    await clickChip('润色');
    await waitDone();
    await app.waitFor('return !aiState.frame');
    const got = await app.run(`const out = document.querySelector('#ai-panel .ai-out');
      const parts = out.querySelectorAll('.ai-md');
      const drawn = parts.length ? [...parts].map((p) => p.innerHTML).join('') : out.innerHTML;
      const whole = document.createElement('div');
      whole.appendChild(aiAnswerNodes(cleanAI(aiState.out)));
      return { drawn, whole: whole.innerHTML, tables: out.querySelectorAll('table').length, notes: out.querySelectorAll('.footnotes-defs-div').length };`);
    assert.equal(got.drawn, got.whole, script);
    assert.deepEqual([got.tables, got.notes], { 'md-blocks': [1, 0], 'md-joined': [0, 1], 'md-long': [30, 0], 'big-2': [0, 0] }[script], script);
    await app.keys([Keys.ESC]);
  }
});

test('a tab switch before applying changes neither tab', async () => {
  await useScript('polished');
  await app.run('activateTab(tabs.find((t) => t.filePath.endsWith("a.md")))');
  await app.run('vditor.setValue(arguments[0], true); onInput();', [DOC_A]);
  await openPanel();
  await clickChip('润色');
  await waitDone();
  const before = await app.run('stashActive(); return tabs.map((t) => t.content)');
  await app.run('runCommand("next-tab", 1)');
  await app.waitFor('return activeTab.filePath.endsWith("b.md")');
  await app.clickCss('#ai-panel .ai-main');
  await waitToast(app, 'AI 结果属于另一个标签页，未作修改');
  assert.deepEqual(await app.run('stashActive(); return tabs.map((t) => t.content)'), before);
  await app.keys([Keys.ESC]);
});

// The kit's engine notes the longest text it is given: no frame converts more than a bounded piece.
const PROBE = `const l = aiLute();
  if (!l.__longest) {
    const convert = l.Md2HTML.bind(l);
    l.Md2HTML = (md) => { l.__longest = Math.max(l.__longest, md.length); return convert(md); };
  }
  l.__longest = 1;`;

// Runs the polish chip against a script, pinging the page until the run has ended and its
// drawing is complete; answers the slowest ping in milliseconds.
async function runPinging(script) {
  await useScript(script);
  await app.run('state.settings.ai.model = "m-e2e"');
  await openPanel();
  await app.run(PROBE);
  await clickChip('润色');
  let slowest = 0;
  const end = Date.now() + 120000;
  for (;;) {
    const t = Date.now();
    const settled = await app.run('return aiState.job === null && !aiState.frame && !document.querySelector("#ai-panel .ai-retry").hidden');
    slowest = Math.max(slowest, Date.now() - t);
    if (settled) return slowest;
    if (Date.now() > end) throw new Error('the run did not end');
    await sleep(20);
  }
}

const answerShown = () => app.run(`const out = document.querySelector('#ai-panel .ai-out');
  return {
    drawn: out.textContent.length,
    chars: cleanAI(aiState.out).length,
    bytes: new TextEncoder().encode(aiState.out).length,
    longest: aiLute().__longest,
    note: document.querySelector('#ai-panel .ai-note').hidden ? null : document.querySelector('#ai-panel .ai-note').textContent,
  };`);

const serverSawClose = (script) => until(() => server.requests.some((r) => r.url.startsWith('/' + script + '/') && r.gone));

test('an answer of 5 MB at once, without end, or on one endless line is cut at 1 MB with a notice, the page answering throughout', async () => {
  for (const script of ['big-5', 'flood', 'flood-flat']) {
    const slowest = await runPinging(script);
    // Generous for a loaded machine: a window drawing megabytes in one go stays away for minutes.
    assert.ok(slowest < 5000, script + ': the page took ' + slowest + ' ms to answer');
    const shown = await answerShown();
    assert.equal(shown.note, '回答超过 1 MB，已停止接收', script);
    assert.ok(shown.bytes <= 1 << 20 && shown.bytes > (1 << 20) - 4096, script + ': ' + shown.bytes + ' bytes kept');
    assert.ok(shown.drawn <= 1 << 20 && shown.drawn > shown.chars * 0.9, script + ': ' + shown.drawn + ' of ' + shown.chars + ' characters drawn');
    assert.ok(shown.longest <= 16384 + 1024, script + ': one conversion took ' + shown.longest + ' characters');
    const bar = await panel();
    assert.deepEqual(bar.buttons, ['重新生成', '复制', '插入到下方', '替换当前段落'], script);
    assert.match(bar.status, /^[\d,]+ 字$/, script);
    assert.equal(await app.run('return window.__toastsSeen.includes(arguments[0])', ['回答超过 1 MB，已停止接收']), true, script);
    await serverSawClose(script);
  }
  await app.keys([Keys.ESC]);
});

test('停止 ends an endless answer at once, keeps its text, and closes the connection', async () => {
  await useScript('endless');
  await app.run('state.settings.ai.model = "m-e2e"');
  await openPanel();
  const before = server.requests.length;
  await clickChip('润色');
  await app.waitFor('return document.querySelector("#ai-panel .ai-out").textContent.length > 10');
  await app.clickCss('#ai-panel .ai-stop');
  const kept = await panel();
  assert.deepEqual(kept.buttons, ['重新生成', '复制', '插入到下方', '替换当前段落']);
  assert.equal(await app.run('return document.querySelector("#ai-panel .ai-note").hidden'), true);
  await until(() => server.requests.slice(before).some((r) => r.url.startsWith('/endless/') && r.gone));
  await app.keys([Keys.ESC]);
});

test('with no model the setup notice shows, no panel opens and nothing is asked', async () => {
  const asked = server.requests.length;
  await app.run('state.settings.ai.model = ""');
  await app.keys([Keys.CTRL, Keys.SHIFT, 'a']);
  await waitToast(app, '先设置一下 AI 接口（支持 DeepSeek、通义千问、本地 Ollama 等）');
  assert.equal(await app.run('return document.getElementById("ai-panel").hidden'), true);
  assert.equal(server.requests.length, asked);
});

async function until(check, ms = 30000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out');
    await sleep(50);
  }
}

const viewOf = (a) => a.runAsync('const done = arguments[arguments.length - 1]; window.api.settingsOnceLoaded().then(done);');

test('a saved provider "penlume" becomes deepseek at start and the key stays in the keyring', async () => {
  const keyring = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-keyring-'));
  const prompts = [{ name: '小红书', prompt: '改写成小红书风格' }];
  let first = null;
  let second = null;
  try {
    first = await launch({
      settings: { aiKeyPlain: 'sk-keep-e2e', ai: { provider: 'penlume', baseUrl: 'https://old.invalid/v1', model: 'old', temperature: 0.5, prompts } },
      beforeStart: (a) => startKeyring(a, keyring),
    });
    await started(first);
    const settingsFile = path.join(first.dataDir, 'settings.json');
    await until(() => JSON.parse(fs.readFileSync(settingsFile, 'utf8')).ai.provider === 'deepseek');
    const file = fs.readFileSync(settingsFile, 'utf8');
    assert.deepEqual(JSON.parse(file).ai, { provider: 'deepseek', baseUrl: 'https://api.deepseek.com/v1', model: 'deepseek-chat', temperature: 0.5, prompts });
    assert.equal(file.includes('sk-keep-e2e'), false);
    const view = await viewOf(first);
    assert.equal(view.ai.apiKey, 'sk-keep-e2e');
    assert.deepEqual(view.memoryOnlySecrets || [], []);
    const files = { 'home/.config/Penlume/settings.json': fs.readFileSync(settingsFile) };
    await first.close();
    first = null;

    // The next start reads the key from the same keyring, not from any file.
    second = await launch({ settings: null, files, beforeStart: (a) => startKeyring(a, keyring) });
    await started(second);
    const again = await viewOf(second);
    assert.equal(again.ai.apiKey, 'sk-keep-e2e');
    assert.equal(again.ai.provider, 'deepseek');
  } finally {
    if (first) await first.close();
    if (second) await second.close();
    fs.rmSync(keyring, { recursive: true, force: true });
  }
});
