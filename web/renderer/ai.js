'use strict';
// The AI writing assistant: a panel that sends the chosen text with a prompt to the user's own
// OpenAI-compatible service, shows the streamed answer, and changes the document only when the
// user applies the result. An answer is server input: it is drawn sanitised, and errors and
// reasoning are drawn as text.

const AI_PROVIDERS = {
  deepseek: { name: 'DeepSeek', baseUrl: 'https://api.deepseek.com/v1', model: 'deepseek-chat', key: true, site: 'https://platform.deepseek.com/api_keys' },
  qwen: { name: '通义千问（阿里云百炼）', baseUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1', model: 'qwen-plus', key: true, site: 'https://bailian.console.aliyun.com/' },
  kimi: { name: 'Kimi（月之暗面）', baseUrl: 'https://api.moonshot.cn/v1', model: 'moonshot-v1-8k', key: true, site: 'https://platform.moonshot.cn/console/api-keys' },
  zhipu: { name: '智谱 GLM', baseUrl: 'https://open.bigmodel.cn/api/paas/v4', model: 'glm-4-flash', key: true, site: 'https://open.bigmodel.cn/usercenter/apikeys' },
  siliconflow: { name: '硅基流动', baseUrl: 'https://api.siliconflow.cn/v1', model: 'Qwen/Qwen2.5-7B-Instruct', key: true, site: 'https://cloud.siliconflow.cn/account/ak' },
  openai: { name: 'OpenAI', baseUrl: 'https://api.openai.com/v1', model: 'gpt-4o-mini', key: true, site: 'https://platform.openai.com/api-keys' },
  ollama: { name: 'Ollama（本地模型）', baseUrl: 'http://127.0.0.1:11434/v1', model: 'qwen2.5:7b', key: false, site: 'https://ollama.com/' },
  lmstudio: { name: 'LM Studio（本地模型）', baseUrl: 'http://127.0.0.1:1234/v1', model: '', key: false, site: 'https://lmstudio.ai/' },
  llamacpp: { name: 'llama.cpp server（本地）', baseUrl: 'http://127.0.0.1:8080/v1', model: 'local', key: false, site: 'https://github.com/ggml-org/llama.cpp' },
  custom: { name: '自定义（OpenAI 兼容）', baseUrl: '', model: '', key: true, site: '' },
};

const AI_SYSTEM = '你是一名专业的中文写作与编辑助手。直接输出结果正文，不要任何开场白、解释或总结语；保持原文的 Markdown 格式（标题、列表、链接、代码块等）；除非要求翻译，否则使用与原文相同的语言。';

const AI_ACTIONS = [
  { id: 'polish', label: '润色', scope: 'sel', apply: 'replace', lead: '润色下面的文字，让表达更流畅、准确、有文采，但不要改变原意和信息量：' },
  { id: 'fix', label: '改错别字', scope: 'sel', apply: 'replace', lead: '修正下面文字中的错别字、标点和语病，其余保持原样不动：' },
  { id: 'expand', label: '扩写', scope: 'sel', apply: 'replace', lead: '在不改变原意的前提下扩写下面的内容，补充细节、例子或论据，篇幅约为原来的 2 倍：' },
  { id: 'shorten', label: '精简', scope: 'sel', apply: 'replace', lead: '精简下面的内容，去掉冗余表达，保留核心信息，篇幅约为原来的一半：' },
  { id: 'continue', label: '续写', scope: 'before', apply: 'insert', lead: '下面是一篇文章已经写好的部分，请顺着思路和文风自然地续写下一段或几段（约 300 字），只输出续写的新内容：' },
  { id: 'script', label: '改成口播稿', scope: 'sel', apply: 'replace', lead: '把下面的内容改写成适合视频口播的稿子：口语化、句子短、有节奏感、有开头钩子，适合直接念出来：' },
  { id: 'to-en', label: '译成英文', scope: 'sel', apply: 'below', lead: '把下面的内容翻译成地道、自然的英文，保持 Markdown 格式：' },
  { id: 'to-zh', label: '译成中文', scope: 'sel', apply: 'below', lead: '把下面的内容翻译成通顺、地道的简体中文，专业术语准确，保持 Markdown 格式：' },
  { id: 'summary', label: '总结要点', scope: 'doc', apply: 'cursor', lead: '用 3~6 条要点总结下面这篇文章的核心内容，使用 Markdown 无序列表：' },
  { id: 'title', label: '起标题', scope: 'doc', apply: 'copy', lead: '为下面这篇文章起 5 个吸引人的标题（适合公众号 / 视频），用 Markdown 有序列表输出，不要解释：' },
  { id: 'outline', label: '生成大纲', scope: 'doc', apply: 'cursor', lead: '为下面这篇文章（或主题）整理出一份层次清晰的大纲，使用 Markdown 标题和列表：' },
  { id: 'explain', label: '解释', scope: 'sel', apply: 'copy', lead: '用通俗易懂的方式解释下面这段内容（概念、代码或句子）：' },
];

const AI_ACTION_BY_ID = Object.fromEntries(AI_ACTIONS.map((a) => [a.id, a]));

const AI_ACTION_CHARS = 24000;
const AI_FREE_CHARS = 12000;
const AI_BEFORE_CHARS = 4000;
const AI_MODEL_CHIPS = 80;
const AI_TEST_REPLY_CHARS = 40;
const AI_PANEL_MAX_PX = 680;
const AI_SETTINGS_POLLS = 80;
const AI_SETTINGS_POLL_MS = 100;
const AI_OLD_PROVIDER = 'penlume';
// Drawing a growing answer: the open end drawn again each frame, settled text converted in one
// call (the kit's engine slows down more than linearly on long inputs) and in one frame for as
// long as a frame allows (conversions vary a hundredfold in cost: plain prose costs nearly nothing)
// and as much as a frame lays out, what an ended answer has left taken in a frame at a time,
// answers drawn again whole at their end, and how much of a line tells whether it is a fence.
const AI_TAIL_CHARS = 4096;
const AI_PIECE_CHARS = 2048;
const AI_FRAME_MS = 8;
const AI_TAKE_CHARS = 65536;
const AI_FRAME_CHARS = 32768;
const AI_WHOLE_CHARS = 16384;
const AI_LINE_HEAD = 1024;
// Left out of a drawn answer even after sanitising: frames and objects would load and run pages
// of their own, styles would restyle the page.
const AI_INERT_TAGS = 'iframe, frame, frameset, object, embed, style, link, meta, base, form';

// Refusals of an apply whose place is gone: the document stays as it is.
const AI_NOTICE_OTHER_TAB = 'AI 结果属于另一个标签页，未作修改';
const AI_NOTICE_TEXT_MOVED = '原文已经改动，未作修改';
// The native side ends an answer at 1 MB.
const AI_NOTICE_CUT = '回答超过 1 MB，已停止接收';

const aiState = { job: null, ctx: null, out: '', think: '', fresh: { text: '', think: '' }, last: null, frame: 0 };
// Requests of the settings' connection test, by id, outside the panel's job.
const aiTests = new Map();
let aiJobSeq = 0;
let aiLuteEngine = null;
// What the output shows ('dots', 'growing', or a final drawing), and the running answer's drawing.
const aiDraw = { shown: '', view: null };

/* ---------- pure rules ---------- */

// Ids differ even for two runs within one millisecond, so a retry never shows the old job's text.
function aiJobId(prefix) {
  return prefix + Date.now() + '-' + ++aiJobSeq;
}

const aiHighSurrogate = (code) => code >= 0xd800 && code <= 0xdbff;
const aiLowSurrogate = (code) => code >= 0xdc00 && code <= 0xdfff;

// Cuts on a code-point boundary: the native side rejects JSON holding half a surrogate pair.
function aiHead(text, n) {
  if (text.length <= n) return text;
  return text.slice(0, aiHighSurrogate(text.charCodeAt(n - 1)) ? n - 1 : n);
}

function aiTail(text, n) {
  if (text.length <= n) return text;
  const start = text.length - n;
  return text.slice(aiLowSurrogate(text.charCodeAt(start)) ? start + 1 : start);
}

// An answer without a think element is taken as it is: the expression's pass over a megabyte
// holds the frame its end arrives in for several milliseconds, a search for the tag far less.
function aiStripThink(text) {
  const s = String(text || '');
  return s.includes('<think>') ? s.replace(/<think>[\s\S]*?(?:<\/think>|$)/g, '') : s;
}

function cleanAI(text) {
  return aiUnfence(aiStripThink(text));
}

function aiUnfence(s) {
  const fenced = /^\s*```(?:markdown|md)?\n([\s\S]*)\n```\s*$/i.exec(s);
  // One block only: a closing fence inside means the text is several blocks.
  if (fenced && !/^```\s*$/m.test(fenced[1])) return fenced[1].trim();
  return s.trim();
}

// The reasoning the answer itself carries: its first think element, closed or not.
function aiInlineThink(out) {
  const open = out.indexOf('<think>');
  if (open < 0) return '';
  const from = open + '<think>'.length;
  const close = out.indexOf('</think>', from);
  return out.slice(from, close < 0 ? out.length : close);
}

// countWords in one pass without copies: an answer's count is taken at its end, and a
// megabyte through the regular expressions holds a frame for tens of milliseconds.
function aiWordCount(text) {
  let count = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if ((c >= 0x3400 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff)) {
      count++;
      inWord = false;
    } else if ((c >= 0x61 && c <= 0x7a) || (c >= 0x41 && c <= 0x5a) || (c >= 0x30 && c <= 0x39) || c === 0x27 || (c >= 0xc0 && c <= 0x24f)) {
      if (!inWord) count++;
      inWord = true;
    } else {
      inWord = false;
    }
  }
  return count;
}

function aiTarget(ai) {
  const a = ai || {};
  return { baseUrl: typeof a.baseUrl === 'string' ? a.baseUrl : '', model: typeof a.model === 'string' ? a.model : '' };
}

function aiTemperature(ai) {
  const t = Number(ai && ai.temperature);
  return t && Number.isFinite(t) ? t : 0.7;
}

// The paragraph around the caret, between blank lines; none when the caret's line is blank.
function aiParagraphAt(value, caret) {
  const blank = (from, to) => value.slice(from, to).trim() === '';
  let start = value.lastIndexOf('\n', caret - 1) + 1;
  let end = value.indexOf('\n', caret);
  if (end < 0) end = value.length;
  if (blank(start, end)) return { pStart: caret, pEnd: caret, para: '' };
  while (start > 0) {
    const prev = value.lastIndexOf('\n', start - 2) + 1;
    if (blank(prev, start - 1)) break;
    start = prev;
  }
  while (end < value.length) {
    let next = value.indexOf('\n', end + 1);
    if (next < 0) next = value.length;
    if (blank(end + 1, next)) break;
    end = next;
  }
  return { pStart: start, pEnd: end, para: value.slice(start, end) };
}

// The context of the source view: offsets into its text, which apply checks again later.
function aiSourceContext(value, start, end) {
  const text = value.slice(start, end);
  const before = aiTail(value.slice(Math.max(0, start - AI_BEFORE_CHARS - 1), start), AI_BEFORE_CHARS);
  const ctx = { sv: true, start, end, text, before, hasSel: text.trim() !== '', pStart: start, pEnd: start, para: '' };
  if (!ctx.hasSel) Object.assign(ctx, aiParagraphAt(value, start));
  return ctx;
}

// The request's prompt and apply mode; null when there is nothing to work on. `docText` is read
// only when needed: in rich mode it converts the whole document.
function aiPrompt(action, instruction, ctx, docText) {
  if (action) {
    const a = AI_ACTION_BY_ID[action];
    let text;
    if (a.scope === 'sel') text = ctx.hasSel ? ctx.text : ctx.para;
    else if (a.scope === 'doc') text = docText();
    else text = ctx.before.trim() ? ctx.before : aiTail(docText(), AI_BEFORE_CHARS);
    if (!text.trim()) text = docText();
    if (!text.trim()) return null;
    return { prompt: a.lead + '\n\n' + aiHead(text, AI_ACTION_CHARS), apply: a.apply };
  }
  if (ctx.hasSel) return { prompt: instruction + '\n\n以下是要处理的内容：\n\n' + ctx.text, apply: 'replace' };
  return { prompt: instruction + '\n\n（参考：当前文章内容如下）\n\n' + aiHead(docText(), AI_FREE_CHARS), apply: 'cursor' };
}

// The done state's two buttons for an apply mode: {label, mode} or null.
function aiApplyButtons(apply, hasSel) {
  const replace = { label: '替换选中', mode: 'replace' };
  const below = { label: '插入到下方', mode: 'below' };
  const cursor = { label: '插入到光标处', mode: 'cursor' };
  if (apply === 'copy') return { main: null, second: null };
  if (apply === 'replace') return { main: hasSel ? replace : { label: '替换当前段落', mode: 'replace' }, second: below };
  return { main: apply === 'below' ? below : cursor, second: hasSel ? replace : null };
}

function aiScopeHTML(ctx) {
  const n = (t) => countWords(t).toLocaleString('zh-CN');
  if (ctx.hasSel) return '作用于：<b>选中的 ' + n(ctx.text) + ' 字</b>';
  if (ctx.para.trim()) return '作用于：<b>当前段落（' + n(ctx.para) + ' 字）</b>，“总结 / 起标题 / 大纲”作用于全文';
  return '作用于：<b>全文</b>（选中文字可只处理选中部分）';
}

function aiProviderName(id) {
  return Object.prototype.hasOwnProperty.call(AI_PROVIDERS, id) ? AI_PROVIDERS[id].name : '自定义';
}

function aiCustomPrompts(ai) {
  const list = ai && Array.isArray(ai.prompts) ? ai.prompts : [];
  return list.filter((p) => p && typeof p.name === 'string' && typeof p.prompt === 'string' && p.name.trim() && p.prompt.trim());
}

function aiMenuItems() {
  const row = (a, label) => ({ label, run: () => runCommand('ai', a.id) });
  return [
    ...AI_ACTIONS.filter((a) => a.scope !== 'doc').map((a) => row(a, a.label)),
    '-',
    ...AI_ACTIONS.filter((a) => a.scope === 'doc').map((a) => row(a, a.label + '（全文）')),
    '-',
    { label: '自由提问…', key: MOD + '+Shift+A', run: () => runCommand('ai') },
  ];
}

/* ---------- the panel ---------- */

function aiEl(tag, cls, text) {
  const el = document.createElement(tag);
  if (cls) el.className = cls;
  if (text !== undefined) el.textContent = text;
  return el;
}

function aiButton(cls, text, run) {
  const b = aiEl('button', cls, text);
  b.type = 'button';
  b.addEventListener('click', run);
  return b;
}

function buildAIPanel() {
  const panel = aiEl('div', 'ai-panel');
  panel.id = 'ai-panel';
  panel.hidden = true;
  const head = aiEl('div', 'ai-head');
  const info = aiEl('div', 'ai-info');
  const scope = aiEl('div', 'ai-scope');
  const model = aiEl('div', 'ai-model');
  info.appendChild(scope);
  info.appendChild(model);
  const gear = aiButton('ai-icon-btn ai-gear', undefined, () => {
    closeAI();
    runCommand('preferences', 'ai');
  });
  gear.title = '偏好设置 → AI 助手';
  gear.innerHTML = ICON('gear');
  const close = aiButton('ai-icon-btn ai-close', undefined, () => closeAI());
  close.title = '关闭 (Esc)';
  close.innerHTML = ICON('close');
  head.appendChild(info);
  head.appendChild(gear);
  head.appendChild(close);

  const chips = aiEl('div', 'ai-chips');
  const ask = aiEl('div', 'ai-ask');
  const input = aiEl('input', 'ai-input');
  input.type = 'text';
  input.spellcheck = false;
  input.placeholder = '自由提问…';
  const send = aiButton('ai-send', '发送', () => aiSendInstruction());
  ask.appendChild(input);
  ask.appendChild(send);

  const think = aiEl('details', 'ai-think');
  think.hidden = true;
  think.appendChild(aiEl('summary', '', '思考过程'));
  const thinkBody = aiEl('div', 'ai-think-body');
  think.appendChild(thinkBody);
  const out = aiEl('div', 'ai-out');
  const note = aiEl('div', 'ai-note', AI_NOTICE_CUT);
  note.hidden = true;

  const bar = aiEl('div', 'ai-bar');
  const status = aiEl('span', 'ai-status');
  const buttons = {
    stop: aiButton('ai-btn ai-stop', '停止', () => stopAI()),
    retry: aiButton('ai-btn ai-retry', '重新生成', () => aiRetry()),
    copy: aiButton('ai-btn ai-copy', '复制', () => aiCopy()),
    second: aiButton('ai-btn ai-second', '', () => applyAI(ui.secondMode)),
    main: aiButton('ai-btn primary ai-main', '', () => applyAI(ui.mainMode)),
  };
  bar.appendChild(status);
  bar.appendChild(aiEl('span', 'ai-spacer'));
  for (const b of Object.values(buttons)) bar.appendChild(b);

  for (const part of [head, chips, ask, think, out, note, bar]) panel.appendChild(part);
  const ui = { panel, scope, model, chips, input, think, thinkBody, out, note, status, buttons, mainMode: null, secondMode: null };

  // Esc is taken before it gets here (below); every other key stays in the field.
  input.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.isComposing || e.keyCode === 229) return;
    if (e.key === 'Enter') {
      e.preventDefault();
      aiSendInstruction();
    }
  });
  // A link in an answer never navigates the window; web addresses open in the browser.
  out.addEventListener('click', (e) => {
    const link = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (!link) return;
    e.preventDefault();
    const href = link.getAttribute('href');
    if (/^https?:\/\//i.test(href)) window.api.openExternal(href).catch(() => {});
  });
  // The editor's selection survives a press on the panel's buttons.
  panel.addEventListener('mousedown', (e) => {
    const t = e.target;
    if (!(t && t.closest && t.closest('.ai-input, .ai-out, .ai-think'))) e.preventDefault();
  });
  document.body.appendChild(panel);
  return ui;
}

const aiUI = buildAIPanel();

function aiShown() {
  return !aiUI.panel.hidden;
}

function aiPlace() {
  const main = document.getElementById('main');
  if (!main) return;
  const r = main.getBoundingClientRect();
  const width = Math.max(0, Math.min(AI_PANEL_MAX_PX, r.width - 40));
  aiUI.panel.style.width = width + 'px';
  aiUI.panel.style.left = r.left + (r.width - width) / 2 + 'px';
}

function aiOutput(shown, cls) {
  aiDraw.shown = shown;
  aiUI.out.className = cls ? 'ai-out ' + cls : 'ai-out';
}

// Drawn once: reasoning pieces arriving meanwhile must not restart the pulse.
function aiShowDots() {
  if (aiDraw.shown === 'dots') return;
  aiOutput('dots');
  aiUI.out.innerHTML = '<span class="ai-dots"><i></i><i></i><i></i></span>';
}

function aiShowError(message) {
  aiDraw.view = null;
  aiOutput('error', 'ai-err');
  aiUI.out.textContent = message;
}

function aiClearOutput() {
  aiState.out = '';
  aiState.think = '';
  aiState.fresh = { text: '', think: '' };
  aiDraw.view = null;
  aiUI.note.hidden = true;
  aiOutput('');
  aiUI.out.textContent = '';
  aiUI.think.hidden = true;
  aiUI.thinkBody.textContent = '';
}

// The kit's engine with sanitising on, and without the passes that rewrite text or scan it again:
// bare addresses stay text, which halves the time a long answer takes to convert.
function aiLute() {
  if (!aiLuteEngine) {
    aiLuteEngine = Lute.New();
    aiLuteEngine.SetSanitize(true);
    aiLuteEngine.SetGFMAutoLink(false);
    aiLuteEngine.SetAutoSpace(false);
    aiLuteEngine.SetFixTermTypo(false);
    aiLuteEngine.SetHeadingAnchor(false);
    aiLuteEngine.SetToC(false);
  }
  return aiLuteEngine;
}

// Paragraphs of words, ideographs and sentence punctuation, which the engine always turns into
// the same markup: no character it could take for markup (an ASCII colon starts an emoji code),
// no line it could take for a block (a digit may start a list, a space indents) and none ending
// in a space (a hard break). Bold words and code spans of words and inner spaces are taken too:
// their delimiters flank a word on the inside, so they always open and close where they stand.
// Most of a long prose answer is such text.
const AI_PLAIN_TEXT = /^[A-Za-z0-9\u3400-\u4DBF\u4E00-\u9FFF，。、；：？！“”‘’（）《》…—·,.;?!'() \n]*$/;
const AI_PLAIN_BAD_LINE = /^[0-9 ]| $/m;
const AI_PLAIN_MARK = /\*\*([A-Za-z0-9\u3400-\u4DBF\u4E00-\u9FFF](?:[A-Za-z0-9\u3400-\u4DBF\u4E00-\u9FFF ]{0,254}[A-Za-z0-9\u3400-\u4DBF\u4E00-\u9FFF])?)\*\*|`([A-Za-z0-9\u3400-\u4DBF\u4E00-\u9FFF](?:[A-Za-z0-9\u3400-\u4DBF\u4E00-\u9FFF ]{0,254}[A-Za-z0-9\u3400-\u4DBF\u4E00-\u9FFF])?)`/g;
// Runs of three stars or two backticks would pair otherwise than the marks above.
const AI_PLAIN_MARK_RUN = /\*\*\*|``/;

// The engine's markup for plain paragraphs without running it; null for any other text. Blank
// lines and up to three spaces before the text and spaces after it are not part of a paragraph.
function aiPlainHTML(markdown) {
  const text = markdown.replace(/^(?: *\n)+/, '').replace(/^ {1,3}/, '').replace(/[ \n]+$/, '');
  const marked = text.includes('*') || text.includes('`');
  if (marked && AI_PLAIN_MARK_RUN.test(text)) return null;
  const bare = marked ? text.replace(AI_PLAIN_MARK, 'a') : text;
  if (!AI_PLAIN_TEXT.test(bare) || AI_PLAIN_BAD_LINE.test(bare)) return null;
  if (!text) return '';
  const inline = marked ? text.replace(AI_PLAIN_MARK, (m, strong, code) => (strong === undefined ? '<code>' + code + '</code>' : '<strong>' + strong + '</strong>')) : text;
  return '<p>' + inline.replace(/\n{2,}/g, '</p>\n<p>').replace(/\n(?!<p>)/g, '<br />\n') + '</p>\n';
}

// Parsed in an inert template: nothing loads or runs before what is left is shown.
function aiAnswerNodes(markdown) {
  const t = document.createElement('template');
  const plain = aiPlainHTML(markdown);
  t.innerHTML = plain === null ? aiLute().Md2HTML(markdown) : plain;
  t.content.querySelectorAll(AI_INERT_TAGS).forEach((el) => el.remove());
  return t.content;
}

// A growing answer is drawn in pieces that can no longer change: blocks end at a blank line
// outside a fence that a line starting in its first column follows (an indented one may still
// belong to a list item or a code block), and a block that grows past AI_TAIL_CHARS is cut there,
// so the open end that is drawn again each frame stays small whatever the answer. A cut inside a
// fence opens the fence again after it. Only the text not drawn for good is kept.
class AiBlocks {
  constructor() {
    this.rest = ''; // the text from `base` on
    this.base = 0;
    this.size = 0;
    this.cuts = []; // ends of settled text not drawn yet: {at, reopen}
    this.lastCut = 0;
    this.reopen = ''; // the fence line `rest` is drawn after
    this.fence = null; // the open fence: {ch, len, line}
    this.lineStart = 0; // the unfinished line: where it began, its head, whether it is blank
    this.lineHead = '';
    this.lineLength = 0;
    this.lineBlank = true;
    this.afterBlank = -1; // the end of the last blank line, while no text has followed it
    this.blockLine = true; // the unfinished line starts a block after a blank line, or the text
    this.listBlock = false; // the last such block starts with a list item
    this.joined = false; // a cut falls inside a block or a list: the engine would draw them together
  }

  append(piece) {
    for (let from = 0; from < piece.length;) {
      const nl = piece.indexOf('\n', from);
      const end = nl < 0 ? piece.length : nl + 1;
      this.lineGrows(piece.slice(from, nl < 0 ? end : nl));
      this.rest += piece.slice(from, end);
      this.size += end - from;
      this.cutLongBlock();
      if (nl >= 0) this.lineEnds();
      from = end;
    }
  }

  // No more text: all of it is settled.
  end() {
    this.checkJoint();
    this.cut(this.size);
  }

  // The next settled text to draw, as long as blocks allow up to `limit` characters; null when
  // all of it is drawn.
  next(limit) {
    if (!this.cuts.length) return null;
    let k = 0;
    while (k + 1 < this.cuts.length && this.cuts[k + 1].at - this.base <= limit) k++;
    const cut = this.cuts[k];
    this.cuts.splice(0, k + 1);
    const markdown = this.reopen + this.rest.slice(0, cut.at - this.base);
    this.rest = this.rest.slice(cut.at - this.base);
    this.base = cut.at;
    this.reopen = cut.reopen;
    return markdown;
  }

  // The open end; it follows the settled text only once all of that is drawn.
  tail() {
    return this.reopen + this.rest;
  }

  lineGrows(part) {
    if (this.afterBlank >= 0 && this.lineBlank) {
      const text = /\S/.exec(part);
      if (text && this.lineLength + text.index === 0) {
        this.cut(this.afterBlank);
        this.blockLine = true;
      }
      if (text) this.afterBlank = -1;
    }
    this.lineLength += part.length;
    if (this.lineHead.length < AI_LINE_HEAD) this.lineHead += part.slice(0, AI_LINE_HEAD - this.lineHead.length);
    if (this.lineBlank && /\S/.test(part)) this.lineBlank = false;
  }

  lineEnds() {
    this.checkJoint();
    const line = this.lineHead;
    const m = this.lineLength <= AI_LINE_HEAD ? /^ {0,3}(`{3,}|~{3,})(.*)$/.exec(line) : null;
    if (this.fence) {
      if (m && m[1][0] === this.fence.ch && m[1].length >= this.fence.len && !m[2].trim()) this.fence = null;
    } else if (m && !(m[1][0] === '`' && m[2].includes('`'))) {
      this.fence = { ch: m[1][0], len: m[1].length, line: line.replace(/\r$/, '') };
    } else if (this.lineBlank) {
      this.afterBlank = this.size;
    }
    this.lineStart = this.size;
    this.lineHead = '';
    this.lineLength = 0;
    this.lineBlank = true;
  }

  // Cut before the unfinished line, and inside it when the line alone is too long.
  cutLongBlock() {
    if (this.size - this.lastCut <= AI_TAIL_CHARS) return;
    if (this.cut(this.lineStart)) this.joined = true;
    while (this.size - this.lastCut > AI_TAIL_CHARS) {
      const at = this.lastCut + AI_TAIL_CHARS;
      this.cut(aiHighSurrogate(this.rest.charCodeAt(at - 1 - this.base)) ? at - 1 : at);
      this.joined = true;
    }
  }

  // A list item after a blank line continues the list before it.
  checkJoint() {
    if (!this.blockLine) return;
    const item = AI_LIST_ITEM.test(this.lineHead);
    if (item && this.listBlock) this.joined = true;
    this.listBlock = item;
    this.blockLine = false;
  }

  // False when the text up to `at` is cut already.
  cut(at) {
    if (at <= this.lastCut) return false;
    this.cuts.push({ at, reopen: this.fence ? this.fence.line + '\n' : '' });
    this.lastCut = at;
    return true;
  }
}

// What the engine draws across blank lines: reference and footnote definitions used anywhere,
// front matter, formula blocks and the HTML blocks that only their closing tag ends.
const AI_ACROSS_BLOCKS = /^[ \t>]*(?:\[[^\]\n]+\]:|\$\$|<(?:script|pre|style|textarea)(?:[\s>]|$)|<!--|<\?|<![A-Za-z]|<!\[CDATA\[)/im;
const AI_FRONT_MATTER = /^---[ \t]*\r?\n/;
const AI_LIST_ITEM = /^(?:[-+*]|\d{1,9}[.)])(?:[ \t\r]|$)/;

// The pieces drawn for an answer give the markup of the whole answer converted at once.
function aiPiecesWhole(blocks, text) {
  return !blocks.joined && !AI_ACROSS_BLOCKS.test(text) && !AI_FRONT_MATTER.test(text);
}

// Takes the think elements out of a growing answer as cleanAI does, keeping the first one's
// content as reasoning; a tag split between two pieces waits for the next one.
class AiThinkSplit {
  constructor() {
    this.carry = '';
    this.inside = false;
    this.opened = 0;
  }

  // The new answer text and the new reasoning of a piece.
  feed(piece) {
    let s = this.carry + piece;
    this.carry = '';
    const got = { answer: '', think: '' };
    const keep = (text) => {
      if (!this.inside) got.answer += text;
      else if (this.opened === 1) got.think += text;
    };
    while (s) {
      const tag = this.inside ? '</think>' : '<think>';
      const at = s.indexOf(tag);
      if (at < 0) {
        let held = Math.min(tag.length - 1, s.length);
        while (held > 0 && !tag.startsWith(s.slice(s.length - held))) held--;
        keep(s.slice(0, s.length - held));
        this.carry = s.slice(s.length - held);
        break;
      }
      keep(s.slice(0, at));
      if (!this.inside) this.opened++;
      this.inside = !this.inside;
      s = s.slice(at + tag.length);
    }
    return got;
  }
}

// What a running answer has drawn: reasoning as text, the answer's settled blocks and its end.
function aiGrowingView() {
  return {
    blocks: new AiBlocks(),
    split: new AiThinkSplit(),
    think: [document.createTextNode(''), document.createTextNode('')],
    thinkSeen: false,
    started: false,
    ended: false,
    done: aiEl('div', 'ai-md'),
    tail: aiEl('div', 'ai-md'),
    tailDrawn: null,
    left: '', // what the ended answer holds beyond the blocks' text
  };
}

function aiGrowingShown(view) {
  if (aiDraw.shown === 'growing') return;
  aiOutput('growing');
  aiUI.out.replaceChildren(view.done, view.tail);
}

// Takes in what arrived since the last frame; the reasoning grows as text.
function aiGrowingTake(view) {
  const fresh = aiState.fresh;
  aiState.fresh = { text: '', think: '' };
  const inline = view.split.feed(fresh.text);
  view.think[0].appendData(fresh.think);
  view.think[1].appendData(inline.think);
  if (!view.thinkSeen && /\S/.test(fresh.think + inline.think)) {
    view.thinkSeen = true;
    aiUI.think.hidden = false;
  }
  let answer = inline.answer;
  if (!view.started) {
    answer = answer.trimStart();
    view.started = answer !== '';
  }
  view.blocks.append(answer);
}

// A piece that fails to convert shows as its plain text.
function aiAnswerPiece(markdown) {
  try {
    return aiAnswerNodes(markdown);
  } catch (e) {
    return document.createTextNode(markdown);
  }
}

// A frame's drawing: settled text for AI_FRAME_MS and up to AI_FRAME_CHARS, at least one piece,
// then the open end once all settled text is drawn. Answers whether settled text is left for the
// next frame.
function aiGrowingDraw(view) {
  const blocks = view.blocks;
  const start = performance.now();
  let budget = AI_FRAME_CHARS;
  let markdown;
  while (budget > 0 && (markdown = blocks.next(AI_PIECE_CHARS)) !== null) {
    view.done.appendChild(aiAnswerPiece(markdown));
    budget -= markdown.length;
    if (performance.now() - start >= AI_FRAME_MS) break;
  }
  const behind = blocks.cuts.length > 0;
  const tail = behind ? '' : blocks.tail();
  if (tail !== view.tailDrawn) {
    view.tail.replaceChildren(aiAnswerPiece(tail));
    view.tailDrawn = tail;
  }
  return behind;
}

function aiDrawFrame() {
  let view = aiDraw.view;
  if (!view) {
    view = aiDraw.view = aiGrowingView();
    aiUI.thinkBody.replaceChildren(...view.think);
  }
  if (!view.ended) aiGrowingTake(view);
  else aiGrowingTakeLeft(view);
  if (!view.started) {
    aiShowDots();
    return;
  }
  aiGrowingShown(view);
  const behind = aiGrowingDraw(view);
  aiUI.out.scrollTop = aiUI.out.scrollHeight;
  if (behind || view.left) aiRedrawSoon();
}

// An ended answer's text beyond what the blocks hold, AI_TAKE_CHARS a frame: an answer whose
// megabyte came faster than it was drawn is not split into blocks in one go.
function aiGrowingTakeLeft(view) {
  if (!view.left) return;
  const piece = aiHead(view.left, AI_TAKE_CHARS);
  view.left = view.left.slice(piece.length);
  view.blocks.append(piece);
  if (!view.left) view.blocks.end();
}

// The end of a run: what is drawn stays when its pieces give the markup of the whole answer, else
// a short answer is drawn again whole, so blocks that belong together are drawn together; a long
// one goes on from what is drawn. What is left is drawn at once, then a frame at a time. `stripped`
// is the answer without its think elements, `text` the answer as cleanAI gives it.
function aiDrawEnd(stripped, text) {
  const reasoning = (aiState.think + aiInlineThink(aiState.out)).trim();
  aiUI.think.hidden = !reasoning;
  aiUI.thinkBody.textContent = reasoning;
  let view = aiDraw.view;
  aiDraw.view = null;
  aiState.fresh = { text: '', think: '' };
  if (!text) {
    aiShowDots();
    return;
  }
  // The text drawn so far is the start of the answer unless a fence around all of it came off.
  const grown = view && stripped.trim() === text ? view : null;
  const short = text.length <= AI_WHOLE_CHARS;
  if (grown && short) {
    grown.blocks.append(text.slice(grown.blocks.size));
    grown.blocks.end();
  }
  if (short && !(grown && aiPiecesWhole(grown.blocks, text))) {
    try {
      const nodes = aiAnswerNodes(text);
      aiOutput('answer');
      aiUI.out.replaceChildren(nodes);
    } catch (e) {
      aiOutput('text');
      aiUI.out.textContent = text;
    }
    aiUI.out.scrollTop = aiUI.out.scrollHeight;
    return;
  }
  // An answer still drawn a frame at a time goes on at its next frame: drawn here as well, the
  // frame its end arrives in would hold two drawings.
  const behind = !!grown && grown.blocks.cuts.length > 0;
  if (!grown) {
    view = aiGrowingView();
    aiOutput('');
  }
  view.started = true;
  view.ended = true;
  if (!short) {
    view.left = text.slice(view.blocks.size);
    if (!view.left) view.blocks.end();
  }
  aiDraw.view = view;
  if (behind) aiRedrawSoon();
  else aiDrawFrame();
}

// One drawing a frame however many pieces arrive in it.
function aiRedrawSoon() {
  if (!aiState.frame) aiState.frame = requestAnimationFrame(() => {
    aiState.frame = 0;
    aiDrawFrame();
  });
}

function aiCancelRedraw() {
  if (aiState.frame) cancelAnimationFrame(aiState.frame);
  aiState.frame = 0;
}

function aiShowButton(b, on) {
  b.hidden = !on;
}

// running, done, error, or idle before any run; a done answer's count is of its cleaned `text`.
function aiSetState(kind, text) {
  const b = aiUI.buttons;
  aiShowButton(b.stop, kind === 'running');
  aiShowButton(b.retry, kind === 'done' || kind === 'error');
  aiShowButton(b.copy, kind === 'done');
  const apply = kind === 'done' && aiState.last ? aiApplyButtons(aiState.last.apply, aiState.ctx.hasSel) : { main: null, second: null };
  for (const [name, spec] of [['main', apply.main], ['second', apply.second]]) {
    aiShowButton(b[name], !!spec);
    b[name].textContent = spec ? spec.label : '';
    aiUI[name + 'Mode'] = spec ? spec.mode : null;
  }
  let status = '';
  if (kind === 'running') status = '生成中…';
  else if (kind === 'done') status = aiWordCount(text).toLocaleString('zh-CN') + ' 字';
  aiUI.status.textContent = status;
}

function aiDrawChips(ai) {
  aiUI.chips.innerHTML = '';
  const chip = (label, run, custom) => {
    const b = aiButton('ai-chip' + (custom ? ' custom' : ''), label, () => runAI(run.action, run.customPrompt));
    b.aiRun = run;
    if (custom) b.title = run.customPrompt;
    aiUI.chips.appendChild(b);
  };
  for (const a of AI_ACTIONS) chip(a.label, { action: a.id, customPrompt: null }, false);
  for (const p of aiCustomPrompts(ai)) chip(p.name, { action: null, customPrompt: p.prompt }, true);
}

function aiMarkChip(action, customPrompt) {
  for (const b of aiUI.chips.children) {
    const run = b.aiRun;
    b.classList.toggle('on', !!run && run.action === action && run.customPrompt === customPrompt);
  }
}

/* ---------- the context ---------- */

// A block's own text, without the drawings the kit puts beside code, formulas and diagrams.
function aiBlockText(block) {
  if (!block.querySelector('.vditor-ir__preview')) return block.textContent;
  const copy = block.cloneNode(true);
  copy.querySelectorAll('.vditor-ir__preview').forEach((p) => p.remove());
  return copy.textContent;
}

function aiRichContext() {
  const root = editorEl();
  const sel = window.getSelection();
  let range = null;
  if (sel && sel.rangeCount && root.contains(sel.getRangeAt(0).commonAncestorContainer)) range = sel.getRangeAt(0).cloneRange();
  const text = range ? range.toString() : '';
  const block = currentBlock();
  let before = '';
  if (range) {
    const head = document.createRange();
    head.selectNodeContents(root);
    head.setEnd(range.startContainer, range.startOffset);
    before = aiTail(head.toString(), AI_BEFORE_CHARS);
  }
  return { sv: false, range, text, block, para: block ? aiBlockText(block) : '', before, hasSel: text.trim() !== '' };
}

function aiCapture() {
  let ctx;
  if (isSV()) {
    const area = editorEl();
    ctx = aiSourceContext(area.value, area.selectionStart, area.selectionEnd);
  } else {
    ctx = aiRichContext();
  }
  ctx.tab = activeTab;
  return ctx;
}

/* ---------- opening, running, receiving ---------- */

function openAI(action) {
  closeCtx();
  const ai = (state.settings && state.settings.ai) || {};
  const target = aiTarget(ai);
  if (!target.baseUrl.trim() || !target.model.trim()) {
    toast('先设置一下 AI 接口（支持 DeepSeek、通义千问、本地 Ollama 等）');
    runCommand('preferences', 'ai');
    return;
  }
  if (!vditor || !activeTab) return;
  aiForgetJob();
  aiState.ctx = aiCapture();
  aiUI.scope.innerHTML = aiScopeHTML(aiState.ctx);
  aiUI.model.textContent = aiProviderName(ai.provider) + ' · ' + target.model;
  aiDrawChips(ai);
  aiClearOutput();
  aiSetState('idle');
  aiUI.panel.hidden = false;
  aiPlace();
  if (action && AI_ACTION_BY_ID[action]) runAI(action, null);
  else aiUI.input.focus();
}

// A new run or the panel's closing: the old job is stopped and its events ignored.
function aiForgetJob() {
  aiCancelRedraw();
  const id = aiState.job;
  aiState.job = null;
  if (id) window.api.aiStop(id).catch(() => {});
}

function runAI(action, customPrompt) {
  const ctx = aiState.ctx;
  if (!ctx) return;
  aiForgetJob();
  aiClearOutput();
  const plan = aiPrompt(action, customPrompt, ctx, () => editorValue());
  if (!plan) {
    aiSetState('idle');
    toast('文档还是空的，先写点内容吧');
    return;
  }
  aiState.last = { action, customPrompt, apply: plan.apply };
  const id = aiJobId('ai');
  aiState.job = id;
  aiMarkChip(action, customPrompt);
  aiSetState('running');
  aiShowDots();
  const ai = state.settings.ai || {};
  const { baseUrl, model } = aiTarget(ai);
  const req = {
    id,
    baseUrl,
    model,
    temperature: aiTemperature(ai),
    messages: [{ role: 'system', content: AI_SYSTEM }, { role: 'user', content: plan.prompt }],
  };
  window.api.aiChat(req).catch((e) => aiOnError(id, String(e)));
}

function aiSendInstruction() {
  const text = aiUI.input.value.trim();
  if (text) runAI(null, text);
}

function aiRetry() {
  const last = aiState.last;
  if (last) runAI(last.action, last.customPrompt);
}

function aiCopy() {
  const text = cleanAI(aiState.out);
  window.api.writeClipboard(text).then(() => toast('已复制'), (e) => toast(String(e)));
}

// A megabyte answer is cleaned once here: each pass over it costs the end's frame milliseconds.
function aiEnd(stopped) {
  aiCancelRedraw();
  const stripped = aiStripThink(aiState.out);
  const text = aiUnfence(stripped);
  aiDrawEnd(stripped, text);
  if (text) {
    aiSetState('done', text);
  } else {
    aiShowError(stopped ? '已停止' : '模型没有返回内容');
    aiSetState('error');
  }
}

function aiOnChunk(id, text, think) {
  const test = aiTests.get(id);
  if (test) {
    test.text += text || '';
    return;
  }
  if (id !== aiState.job) return;
  aiState.out += text || '';
  aiState.think += think || '';
  aiState.fresh.text += text || '';
  aiState.fresh.think += think || '';
  aiRedrawSoon();
}

function aiOnDone(id, aborted, cut) {
  const test = aiTests.get(id);
  if (test) {
    test.finish(null);
    return;
  }
  if (id !== aiState.job) return;
  aiState.job = null;
  aiEnd(!!aborted);
  if (cut) {
    aiUI.note.hidden = false;
    toast(AI_NOTICE_CUT);
  }
}

function aiOnError(id, message) {
  const test = aiTests.get(id);
  if (test) {
    test.finish(String(message));
    return;
  }
  if (id !== aiState.job) return;
  aiState.job = null;
  aiCancelRedraw();
  aiShowError(String(message));
  aiSetState('error');
}

function stopAI() {
  const id = aiState.job;
  if (!id) return;
  aiState.job = null;
  window.api.aiStop(id).catch(() => {});
  aiEnd(true);
}

function closeAI() {
  aiForgetJob();
  aiUI.panel.hidden = true;
  focusEditor();
}

/* ---------- applying ---------- */

// The source view's text still holds what was captured, at the captured offsets.
function aiSourceHolds(ctx, value) {
  return value.slice(ctx.start - ctx.before.length, ctx.start) === ctx.before &&
    value.slice(ctx.start, ctx.end) === ctx.text &&
    value.slice(ctx.pStart, ctx.pEnd) === ctx.para;
}

function aiApplySource(ctx, mode, text) {
  const area = editorEl();
  const value = area.value;
  if (!aiSourceHolds(ctx, value)) return false;
  const [from, to] = ctx.hasSel ? [ctx.start, ctx.end] : [ctx.pStart, ctx.pEnd];
  if (mode === 'replace') {
    area.setRangeText(text, from, to, 'end');
  } else if (mode === 'below') {
    const lineEnd = value.indexOf('\n', to);
    const at = lineEnd < 0 ? value.length : lineEnd;
    area.setRangeText('\n\n' + text + '\n', at, at, 'end');
  } else {
    area.setRangeText(text, ctx.end, ctx.end, 'end');
  }
  area.focus();
  area.dispatchEvent(new Event('input', { bubbles: true }));
  return true;
}

// The place in the rich editor for a mode, or null when what it was captured from is gone.
function aiRichPlace(ctx, mode) {
  const root = editorEl();
  const range = ctx.range;
  const rangeHeld = !!range && root.contains(range.startContainer) && root.contains(range.endContainer);
  const blockHeld = !!ctx.block && ctx.block.parentNode === root;
  const place = document.createRange();
  if (mode === 'replace' && ctx.hasSel) {
    return rangeHeld && range.toString() === ctx.text ? range.cloneRange() : null;
  }
  if (mode === 'replace') {
    if (!blockHeld || aiBlockText(ctx.block) !== ctx.para) return null;
    place.selectNodeContents(ctx.block);
    return place;
  }
  if (mode === 'below' && blockHeld) {
    place.selectNodeContents(ctx.block);
  } else if (rangeHeld) {
    place.setStart(range.endContainer, range.endOffset);
  } else if (ctx.range || ctx.block) {
    return null;
  } else {
    place.selectNodeContents(root);
  }
  place.collapse(false);
  return place;
}

function aiApplyRich(ctx, mode, text) {
  const place = aiRichPlace(ctx, mode);
  if (!place) return false;
  let insert = text;
  if (mode === 'below') insert = '\n\n' + text + '\n';
  else if (mode === 'cursor' && text.includes('\n')) insert = '\n\n' + text + '\n\n';
  editorEl().focus();
  const sel = window.getSelection();
  sel.removeAllRanges();
  sel.addRange(place);
  if (!sel.isCollapsed) {
    vditor.deleteValue();
    if (!sel.isCollapsed) document.execCommand('delete');
  }
  vditor.insertValue(selectionAsText(insert));
  return true;
}

function applyAI(mode) {
  const text = cleanAI(aiState.out);
  const ctx = aiState.ctx;
  if (!text || !ctx || !mode) return;
  if (ctx.tab !== activeTab) {
    toast(AI_NOTICE_OTHER_TAB);
    return;
  }
  const how = mode === 'replace' && !ctx.hasSel && !ctx.para.trim() ? 'cursor' : mode;
  const applied = ctx.sv === isSV() && (ctx.sv ? aiApplySource(ctx, how, text) : aiApplyRich(ctx, how, text));
  if (!applied) {
    toast(AI_NOTICE_TEXT_MOVED);
    return;
  }
  onInput();
  aiUI.panel.hidden = true;
  toast('已应用 AI 结果（Ctrl+Z 可撤销）');
}

/* ---------- the settings' connection test and model list ---------- */

// Answers {ok, msg} for the preferences' result line.
function testAI() {
  const ai = (state.settings && state.settings.ai) || {};
  const { baseUrl, model } = aiTarget(ai);
  const id = aiJobId('test');
  return new Promise((resolve) => {
    const test = {
      text: '',
      finish(error) {
        aiTests.delete(id);
        if (error !== null) {
          resolve({ ok: false, msg: error });
          return;
        }
        const reply = Array.from(cleanAI(test.text)).slice(0, AI_TEST_REPLY_CHARS).join('');
        resolve({ ok: true, msg: '连接成功 ✓ 模型回复：' + reply });
      },
    };
    aiTests.set(id, test);
    const req = { id, baseUrl, model, temperature: 0.2, messages: [{ role: 'user', content: '只回复“你好”两个字' }] };
    window.api.aiChat(req).catch((e) => {
      if (aiTests.has(id)) test.finish(String(e));
    });
  });
}

// The saved address's model names, at most the first 80, or {error}. No key is sent: the
// native side uses the stored one.
async function aiModelNames() {
  const { baseUrl } = aiTarget(state.settings && state.settings.ai);
  let reply;
  try {
    reply = await window.api.aiModels({ baseUrl });
  } catch (e) {
    return { error: String(e) };
  }
  if (reply && typeof reply.error === 'string') return { error: reply.error };
  const names = reply && Array.isArray(reply.models) ? reply.models.filter((m) => typeof m === 'string') : [];
  return { models: names.slice(0, AI_MODEL_CHIPS) };
}

/* ---------- the saved provider ---------- */

// The key is never sent back: a locked keyring shows an empty one, which would erase the stored key.
function aiSaveMembers(members) {
  state.settings.ai = Object.assign({}, state.settings.ai, members);
  const ai = Object.assign({}, state.settings.ai);
  delete ai.apiKey;
  return window.api.setSettings({ ai }).then((view) => {
    if (view && typeof view === 'object') Object.assign(state.settings, view);
  }, (e) => console.error(e));
}

function aiMigrateProvider(polls) {
  if (!state.settings) {
    if (polls > 0) setTimeout(() => aiMigrateProvider(polls - 1), AI_SETTINGS_POLL_MS);
    return;
  }
  const ai = state.settings.ai;
  if (!ai || ai.provider !== AI_OLD_PROVIDER) return;
  const row = AI_PROVIDERS.deepseek;
  aiSaveMembers({ provider: 'deepseek', baseUrl: row.baseUrl, model: row.model });
}

/* ---------- wiring ---------- */

Object.assign(commands, { ai: (action) => openAI(action) });

if (window.api) {
  window.api.on('ai-chunk', aiOnChunk);
  window.api.on('ai-done', aiOnDone);
  window.api.on('ai-error', aiOnError);
}

const aiStatusButton = document.getElementById('sb-ai');
if (aiStatusButton) {
  aiStatusButton.addEventListener('mousedown', (e) => e.preventDefault());
  aiStatusButton.addEventListener('click', () => runCommand('ai'));
}

// Taken before the editor, which may keep Esc to itself; a dialog on top keeps it first.
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && !e.isComposing && aiShown() && !modalOpen()) closeAI();
}, true);
window.addEventListener('resize', () => {
  if (aiShown()) aiPlace();
});

aiMigrateProvider(AI_SETTINGS_POLLS);
