'use strict';
// The counts worked out in the page and its worker follow the counting rules, on texts that exercise
// every rule.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const RENDERER = path.join(__dirname, '../../web/renderer');

function load(file, globals) {
  const sandbox = { location: { href: 'penlume://app/renderer/index.html' }, console, setTimeout, clearTimeout, URL, ...globals };
  sandbox.window = sandbox;
  sandbox.self = sandbox;
  const ctx = vm.createContext(sandbox);
  vm.runInContext(fs.readFileSync(path.join(RENDERER, file), 'utf8'), ctx);
  return { get: (expr) => vm.runInContext(expr, ctx), sandbox };
}

const TEXTS = [
  '',
  '\n',
  'one',
  '中文 two words\n',
  '# Title\n\n```js\nlet a = 1;\n```\nend',
  '```\nan unclosed fence\n## stays counted',
  'see [the docs](http://x.org/a) ![pic](a.png) <b>x</b> <unclosed',
  "don't stop, l'été à Noël 1999",
  'ひらがな カタカナ 한국어 漢字\uF900',
  '- [ ] task | table | ~~gone~~ ==mark== **bold** _it_',
  'emoji 😀 and\u00a0no-break\r\nCRLF line\r\n',
  'a\n\n\nb\n',
  '[nested [link]](x) [broken](y',
  '#'.repeat(50) + ' ' + 'word '.repeat(200),
  'Extension B 𠀀𠀁 beside 中 and ｆｕｌｌ width',
  ('## 第 1 节\n\n这是中文 with words 12345, [链接](a) ![图](b) `code` <i>x</i>\n\n').repeat(500),
];

// The counting rules written the plain way, with a list of every match: the page counts without one.
const EAST = /[\u3400-\u9FFF\uF900-\uFAFF\u3040-\u30FF\uAC00-\uD7AF]/g;
function plainStats(text) {
  const clean = text
    .replace(/```[\s\S]*?```/g, ' ')
    .replace(/!\[[^\]]*\]\([^)]*\)/g, ' ')
    .replace(/<[^>]*>/g, ' ')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/[#>*_~\-|=`]+/g, ' ');
  const east = (clean.match(EAST) || []).length;
  const latin = (clean.replace(EAST, ' ').match(/[A-Za-z0-9\u00C0-\u024F']+/g) || []).length;
  return { words: east + latin, chars: clean.replace(/\s/g, '').length, lines: text ? text.split('\n').length : 0 };
}

test('the page counts every text as the plain rules do', () => {
  const page = load('app.js').get('textStats');
  for (const text of TEXTS) assert.deepEqual({ ...page(text) }, plainStats(text), JSON.stringify(text));
});

test('the worker runs the page\'s counting and answers each request with its id', () => {
  const posted = [];
  const source = load('app.js').get('countWorkerSource()');
  const sandbox = { postMessage: (m) => posted.push(m) };
  sandbox.self = sandbox;
  vm.runInContext(source, vm.createContext(sandbox));
  for (const [id, text] of TEXTS.entries()) sandbox.onmessage({ data: { id, text } });
  assert.deepEqual(JSON.parse(JSON.stringify(posted)), TEXTS.map((text, id) => ({ id, stats: plainStats(text) })));
});
