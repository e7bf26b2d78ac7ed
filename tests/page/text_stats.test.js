'use strict';
// The counts worked out in the page's worker are the page's own, and the source view's Markdown is
// the kit's, on texts that exercise every rule.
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

test('the worker counts every text exactly as textStats does', () => {
  const page = load('app.js').get('textStats');
  const worker = load('text-stats-worker.js').get('countText');
  for (const text of TEXTS) assert.deepEqual({ ...worker(text) }, { ...page(text) }, JSON.stringify(text));
});

test('the worker answers each request with its id', () => {
  const posted = [];
  const { sandbox } = load('text-stats-worker.js', { postMessage: (m) => posted.push(m) });
  sandbox.onmessage({ data: { id: 7, text: '中文 two' } });
  sandbox.onmessage({ data: { id: 8, text: '' } });
  assert.deepEqual(JSON.parse(JSON.stringify(posted)), [
    { id: 7, stats: { words: 3, chars: 5, lines: 1 } },
    { id: 8, stats: { words: 0, chars: 0, lines: 0 } },
  ]);
});

test('the source text becomes the Markdown the kit makes of it', () => {
  const sourceMarkdown = load('app.js').get('sourceMarkdown');
  // The kit's own rule for its source text area.
  const kit = (v) => `${v}\n`.replace(/\n\n$/, '\n').replace(/\u00a0/g, ' ');
  for (const text of [...TEXTS, 'ends\n\n', 'ends\n\n\n', '\u00a0']) {
    assert.equal(sourceMarkdown(text), kit(text), JSON.stringify(text));
  }
});

test('the source texts taken as clean are those without no-break spaces whose Markdown is the baseline', () => {
  const page = load('app.js');
  const sourceMarkdown = page.get('sourceMarkdown');
  const textsOf = page.get('sourceTextsOf');
  const views = ['', '\n', '\n\n', 'a', 'a\n', 'a\n\n', 'a\n\n\n', 'a b', 'a b\n', 'a\u00a0b\n'];
  for (const md of ['\n', '\n\n', 'a\n', 'a\n\n', 'a', 'a b\n', 'a\u00a0b\n']) {
    const want = views.filter((v) => !v.includes('\u00a0') && sourceMarkdown(v) === md);
    assert.deepEqual([...textsOf(md)].sort(), want.sort(), JSON.stringify(md));
  }
});
