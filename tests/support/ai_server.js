'use strict';
// A loopback OpenAI-style service for the AI and update tests. The first path segment picks
// the script, so one server plays every case:
//   POST /<script>/v1/chat/completions   streamed, whole or failing answers (see CHAT below)
//   GET  /<list>/v1/models               model lists (see MODELS)
//   GET  /feed/<version>[/<skip>]        the update feed naming that version
//   GET  /silence/...                    headers, then nothing
//   GET  /moved/..., /moved-ftp/...      a redirect to another host's model list, or to ftp
//   POST /bulk-<n>-<ms>[-<chars>]/v1/chat/completions   about 1 MB of stream as n deltas, spread
//        over ms (0: at once); with <chars>, prose of that many characters instead
//   POST /big-<mb>[-flat]/v1/chat/completions   <mb> MB of answer as fast as the client reads, in
//        paragraphs, or flat: one line without a line feed
//   POST /flood[-flat|-tiny]/v1/chat/completions   answer at full speed that never ends; tiny:
//        in ten-character deltas
//   POST /md-<name>/v1/chat/completions   a Markdown answer of MARKDOWN in small deltas; md-long: a
//        long one written at once
// Every request is recorded (method, url, headers, body) before it is answered. When the client
// closes the connection of an endless, big or flood answer, the request gets `gone: true` (logged
// as {gone: url}).
//
//   const s = await startAiServer(); s.url('/sse/v1'); s.requests; s.connects(); await s.close();
//   or from a native test: node ai_server.js [--log file]  -> prints {"port":N} on stdout
const fs = require('node:fs');
const http = require('node:http');
const { listenLoopback, serveFromCommandLine } = require('./listen');

const sse = (delta) => 'data: ' + JSON.stringify({ choices: [{ delta }] }) + '\n\n';

// A CR LF line whose 好 is cut inside its bytes between two writes.
const SPLIT = Buffer.from('data: {"choices":[{"delta":{"content":"好，世界"}}]}\r\n\r\n');
const SPLIT_AT = SPLIT.indexOf(Buffer.from('好')) + 1;

// Each script is a list of writes; numbers are pauses in milliseconds between them.
const CHAT = {
  // Comments, event lines, CR LF, a character split across writes, data after [DONE] and a
  // last line without a line feed.
  sse: {
    type: 'text/event-stream',
    writes: [
      ': keep-alive\n',
      'event: message\n',
      sse({ content: '你' }),
      SPLIT.subarray(0, SPLIT_AT),
      10,
      SPLIT.subarray(SPLIT_AT),
      sse({ content: null, reasoning_content: '想' }),
      sse({ reasoning: '再想' }),
      'data: not json\n',
      sse({ content: '' }),
      'data: [DONE]\n\n',
      sse({ content: '之后' }),
      'data: {"choices":[{"delta":{"content":"丢"}}]}',
    ],
  },
  ndjson: {
    type: 'application/x-ndjson',
    writes: [
      JSON.stringify({ message: { content: 'a' } }) + '\n',
      JSON.stringify({ message: { content: 'b' }, done: true }) + '\n',
    ],
  },
  whole: {
    type: 'application/json',
    writes: [JSON.stringify({ choices: [{ message: { content: '整', reasoning_content: '理' } }] })],
  },
  'whole-empty': { type: 'application/json', writes: ['{"id":"x"}'] },
  'whole-broken': { type: 'application/json', writes: ['{"choices":'] },
  'whole-big': { type: 'application/json', writes: [JSON.stringify({ choices: [{ message: { content: '長'.repeat(1 << 20) } }] })] },
  e401: {
    status: 401,
    type: 'application/json',
    writes: [JSON.stringify({ error: { message: 'Incorrect API key', type: 'auth' } })],
  },
  e404: { status: 404, type: 'application/json', writes: [JSON.stringify({ error: 'no such model' })] },
  e429: { status: 429, type: 'application/json', writes: [JSON.stringify({ error: { code: 1 } })] },
  e500: { status: 500, type: 'text/html', writes: ['<html>' + '页'.repeat(400) + '</html>'] },
  // Deltas far apart, so a stop lands in the middle.
  slow: { type: 'text/event-stream', writes: Array.from({ length: 40 }, (_, i) => [sse({ content: 'p' + i }), 50]).flat() },
  cut: { type: 'text/event-stream', writes: [sse({ content: 'a' }), 'cut'] },
  // A short answer in pieces, for applying it.
  polished: { type: 'text/event-stream', writes: [sse({ content: '润色' }), sse({ content: '后的' }), sse({ content: '段落。' }), 'data: [DONE]\n\n'] },
  // Markup that would run script if an answer were drawn as HTML or its reasoning as markup.
  hostile: {
    type: 'text/event-stream',
    writes: [
      sse({ reasoning_content: '<img src=x onerror="window.__pwned=\'think\'">' }),
      sse({ content: '安全\n\n<img src=x onerror="window.__pwned=\'img\'">\n\n' }),
      sse({ content: '<script>window.__pwned="script"</script>\n\n' }),
      sse({ content: '[点我](javascript:window.__pwned="link") <svg onload="window.__pwned=\'svg\'"></svg>\n\n' }),
      sse({ content: '<iframe srcdoc="<script>parent.__pwned=\'frame\'</script>"></iframe>' }),
      'data: [DONE]\n\n',
    ],
  },
  'hostile500': { status: 500, type: 'text/html', writes: ['<img src=x onerror="window.__pwned=\'error\'">'] },
};

// Markdown answers streamed in seven-character deltas, for the drawn markup: blocks that stand
// alone, and blocks the engine draws together across blank lines.
const MARKDOWN = {
  blocks: [
    '# 周报', '本周完成了 **三件事**，详见下表。', '| 事项 | 状态 |\n|---|:-:|\n| 接口 | 完成 |\n| 文档 | `进行中` |',
    '- 修复登录\n- 优化 *首屏*\n  - 图片懒加载', '```js\nconst a = 1;\n\nconsole.log(a);\n```', '> 引用一段话\n> 第二行',
    '1. 第一步\n2. 第二步', '收尾的一段，含 [链接](https://example.com)。',
  ].join('\n\n'),
  joined: [
    '正文引用了脚注[^1]，还有参考链接 [站点]。', '- 松散列表一', '- 松散列表二\n\n  续行', '1. 有序一', '2. 有序二',
    '[站点]: https://example.com', '[^1]: 脚注的内容。',
  ].join('\n\n'),
};
// A pause after every tenth delta, so the answer grows over several frames.
const markdownWrites = (text) =>
  Array.from({ length: Math.ceil(text.length / 7) }, (_, i) => [sse({ content: text.slice(i * 7, i * 7 + 7) }), ...(i % 10 === 9 ? [20] : [])]).flat();
for (const [name, text] of Object.entries(MARKDOWN)) {
  CHAT['md-' + name] = { type: 'text/event-stream', writes: [...markdownWrites(text), 'data: [DONE]\n\n'] };
}
// A long Markdown answer written at once, more than the page draws in a frame: the blocks above
// between paragraphs of prose with bold words and code spans, each too long to share a conversion.
const LONG_MARKDOWN = Array.from({ length: 30 }, (_, i) => MARKDOWN.blocks + '\n\n' + ('第' + i + '段 ab 中文 words **粗体** `code` ').repeat(80)).join('\n\n');
CHAT['md-long'] = {
  type: 'text/event-stream',
  writes: [Array.from({ length: Math.ceil(LONG_MARKDOWN.length / 100) }, (_, i) => sse({ content: LONG_MARKDOWN.slice(i * 100, i * 100 + 100) })).join('') + 'data: [DONE]\n\n'],
};

const MODELS = {
  openai: { data: [{ id: 'b' }, { id: 'a' }, { object: 'model' }, { id: 'a' }, { id: 7, name: 'skipped' }] },
  local: { models: [{ name: 'qwen' }, { name: 'llama' }] },
  'data-null': { data: null, models: [{ name: 'x' }] },
  'not-array': { data: { id: 'x' } },
};

function record(requests, log, req, body) {
  const entry = { method: req.method, url: req.url, headers: req.headers, body: body.toString('utf8') };
  requests.push(entry);
  if (log) fs.appendFileSync(log, JSON.stringify(entry) + '\n');
  return entry;
}

function play(res, script) {
  res.writeHead(script.status || 200, { 'Content-Type': script.type });
  const writes = script.writes.slice();
  const next = () => {
    while (writes.length) {
      const w = writes.shift();
      if (w === 'cut') return res.socket.destroy();
      if (typeof w === 'number') return setTimeout(next, w);
      res.write(w);
    }
    res.end();
  };
  next();
}

// Never ends: data every few milliseconds until the client goes away.
function endless(res, status, type, line, gone) {
  res.writeHead(status, { 'Content-Type': type });
  const timer = setInterval(() => res.write(line), 5);
  res.on('close', () => {
    clearInterval(timer);
    gone();
  });
}

// Prose of `chars` characters a delta, a blank line after every 25th, for drawing an answer.
const PROSE = 'ab 中文 words ';
const prose = (i, chars) => (i % 25 === 24 ? PROSE.slice(0, chars - 2) + '\n\n' : PROSE.slice(0, chars));

// A whole answer as `count` deltas, written at once or spread evenly over `paceMs`: about 1 MB of
// stream, or prose of `textChars` characters.
function bulk(res, count, paceMs, textChars) {
  res.writeHead(200, { 'Content-Type': 'text/event-stream' });
  const chars = Math.floor(textChars / count);
  const filler = sse({ content: 'x'.repeat(Math.max(1, Math.floor((1 << 20) / count) - 40)) });
  const line = (i) => (textChars ? sse({ content: prose(i, chars) }) : filler);
  const lines = (from, to) => Array.from({ length: to - from }, (_, k) => line(from + k)).join('');
  if (!paceMs) {
    res.end(lines(0, count) + 'data: [DONE]\n\n');
    return;
  }
  const start = Date.now();
  let sent = 0;
  const tick = () => {
    const due = Math.min(count, Math.ceil(((Date.now() - start) / paceMs) * count));
    if (due > sent) res.write(lines(sent, due));
    sent = due;
    if (sent >= count) res.end('data: [DONE]\n\n');
    else setTimeout(tick, 2);
  };
  tick();
}

// Writes `line` as fast as the client takes it, `count` times or without end, then ends the stream.
function pour(res, line, count, gone) {
  res.writeHead(200, { 'Content-Type': 'text/event-stream' });
  let i = 0;
  // The socket, not the response: a finite answer may sit whole in the kernel's buffers before
  // the client cuts it, so the response has finished although the client never read its end.
  res.socket.once('close', gone);
  const more = () => {
    while (!res.destroyed && i < count) {
      i++;
      if (!res.write(line)) return res.once('drain', more);
    }
    if (!res.destroyed) res.end('data: [DONE]\n\n');
  };
  more();
}

// About 1 KB of answer a delta: paragraphs with some markup, or one line that never breaks.
const PARAGRAPH = PROSE.repeat(60) + '**粗体** `code`\n\n';
const FLAT = PROSE.repeat(60);
const bigDelta = (flat) => sse({ content: flat ? FLAT : PARAGRAPH });
const TINY = sse({ content: 'abcdefghi.' }).repeat(1000);
const bigCount = (mb, flat) => Math.ceil((mb << 20) / Buffer.byteLength(flat ? FLAT : PARAGRAPH));

function answer(req, res, gone) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const [script, ...rest] = url.pathname.split('/').filter(Boolean);
  const tail = '/' + rest.join('/');
  if (script === 'silence') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.flushHeaders();
    return;
  }
  if (script === 'feed') {
    const [version, skip] = rest;
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(version === 'array' ? [1, 2] : { version, notes: '修复了一些问题', url: 'https://example.invalid/d', skip }));
    return;
  }
  if (script === 'moved' || script === 'moved-ftp') {
    const to = script === 'moved' ? `http://ai.localhost:${req.socket.localPort}/openai/v1/models` : 'ftp://127.0.0.1/models';
    res.writeHead(302, { Location: to });
    res.end();
    return;
  }
  if (tail === '/v1/models') {
    if (script.startsWith('e')) {
      res.writeHead(Number(script.slice(1)) || 500);
      res.end('{}');
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(MODELS[script] || { data: [] }));
    return;
  }
  if (tail !== '/v1/chat/completions') {
    res.writeHead(404);
    res.end();
    return;
  }
  if (script === 'endless') return endless(res, 200, 'text/event-stream', sse({ content: '.' }), gone);
  if (script === 'endless500') return endless(res, 500, 'text/plain', 'e'.repeat(1024), gone);
  if (script === 'flood' || script === 'flood-flat') return pour(res, bigDelta(script === 'flood-flat'), Infinity, gone);
  if (script === 'flood-tiny') return pour(res, TINY, Infinity, gone);
  const big = /^big-(\d+)(-flat)?$/.exec(script);
  if (big) return pour(res, bigDelta(!!big[2]), bigCount(Number(big[1]), !!big[2]), gone);
  const b = /^bulk-(\d+)-(\d+)(?:-(\d+))?$/.exec(script);
  if (b) return bulk(res, Number(b[1]), Number(b[2]), b[3] ? Number(b[3]) : 0);
  play(res, CHAT[script] || CHAT.sse);
}

function startAiServer({ log } = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const entry = record(requests, log, req, Buffer.concat(chunks));
      answer(req, res, () => {
        entry.gone = true;
        if (log) fs.appendFileSync(log, JSON.stringify({ gone: req.url }) + '\n');
      });
    });
  });
  let connects = 0;
  server.on('connection', () => connects++);
  return listenLoopback(server, { requests, connects: () => connects });
}

module.exports = { startAiServer };

if (require.main === module) serveFromCommandLine(startAiServer);
