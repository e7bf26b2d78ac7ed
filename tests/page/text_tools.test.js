'use strict';
// Spacing between Chinese and Latin text, and the Markdown marks a cleared format drops.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page_context');

const SCRIPTS = ['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'selection.js', 'format.js', 'extras.js'];

// A rich editor that holds `text` and records what replaces it.
const lastToast = (page) => page.document.querySelectorAll('.toast').map((t) => t.children[0].textContent).pop();

function pageWith(text) {
  const page = loadPage(SCRIPTS);
  page.run(`vditor = {
    vditor: { currentMode: 'ir', ir: { element: { scrollTop: 0, children: [] } } },
    text: ${JSON.stringify(text)},
    getValue() { return this.text; },
    setValue(v) { this.text = v; this.set = (this.set || 0) + 1; },
  };`);
  return page;
}

test('pangu puts one blank between ideographs and ASCII letters or digits, and touches nothing else', () => {
  const { window } = loadPage(SCRIPTS);
  const cases = [
    ['用Vditor写作', '用 Vditor 写作'],
    ['第3章', '第 3 章'],
    ['中a中a', '中 a 中 a'],
    ['已有 空格 abc', '已有 空格 abc'],
    ['**加粗**abc', '**加粗**abc'],
    ['中文，English。', '中文，English。'],
    ['かなabc한글abc', 'かなabc한글abc'],
    ['兼容\uF900x', '兼容\uF900 x'],
    ['㐀z', '㐀 z'],
  ];
  for (const [from, want] of cases) assert.equal(window.pangu(from), want, from);
});

test('the whole-document pass spaces prose and leaves code, targets, tags, addresses and math as written', () => {
  const { window } = loadPage(SCRIPTS);
  const cases = [
    ['在`a中b`里用git', '在`a中b`里用 git'],
    ['看[链接a](./中a.md)吧b', '看[链接 a](./中a.md)吧 b'],
    ['文字<span title="中a">x</span>中b', '文字<span title="中a">x</span>中 b'],
    ['访问https://例子.com/中a页面再说a', '访问https://例子.com/中a页面再说a'],
    ['访问 https://x.cn/中a 再说a', '访问 https://x.cn/中a 再说 a'],
    ['公式$x中1$与y', '公式$x中1$与 y'],
    ['```\n代码a\n```\n正文a', '```\n代码a\n```\n正文 a'],
    ['~~~js\n中a\n~~~', '~~~js\n中a\n~~~'],
    ['    缩进a\n<div>中a</div>', '    缩进a\n<div>中a</div>'],
    ['中\u00001\u0000a', '中\u00001\u0000a'],
  ];
  for (const [from, want] of cases) assert.equal(window.panguText(from), want, JSON.stringify(from));
});

test('the document command replaces the text once, or says it is already tidy', () => {
  const messy = pageWith('第1行\n\n```\n保持a\n```\n');
  messy.run('panguDocument()');
  assert.equal(messy.run('vditor.text'), '第 1 行\n\n```\n保持a\n```\n');
  assert.equal(lastToast(messy), '已在中英文之间加上空格');

  const tidy = pageWith('已经 OK 了\n');
  tidy.run('panguDocument()');
  assert.equal(tidy.run('vditor.set'), undefined);
  assert.equal(lastToast(tidy), '全文已经很整齐了');
});

test('stripMd drops block marks, link and image syntax, emphasis and code ticks', () => {
  const { window } = loadPage(SCRIPTS);
  const cases = [
    ['## 标题', '标题'],
    ['> 引用\n>紧贴', '引用\n紧贴'],
    ['- [x] 完成\n1. 第一\n* 星', '完成\n第一\n星'],
    ['![图](a.png) 和 [链接](b.md)', '图 和 链接'],
    ['**粗** __粗__ ~~删~~ ==亮== *斜* _斜_ `码`', '粗 粗 删 亮 斜 斜 码'],
    ['a * b', 'a * b'],
  ];
  for (const [from, want] of cases) assert.equal(window.stripMd(from), want, from);
});
