'use strict';
// Publishing copies in the real window, read back from the X clipboard with xclip as the
// platforms' editors read them. One window for all cases; a sink proxy stands for the web.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const { launch } = require('./harness');
const { started, waitToast } = require('./editor_support');
const { startProxy } = require('../support/loopback_proxy');

const ARTICLE = [
  '# 标题',
  '## 小节',
  'See [first](https://example.org/a), [again](https://example.org/a), [HTTP caps](HTTPS://example.org/c),',
  '[own article](https://mp.weixin.qq.com/s/abc), [look-alike](https://mp.weixin.qq.com.example.org/s),',
  '[mail](mailto:a@b.org) and [jump](#小节).',
  '',
  '![image-3](pics/a.png)',
  '',
  '![流程图](pics/b.png)',
  '',
  '![<img src=x onerror="window.__altRan=1">](pics/c.png)',
  '',
  '| a | b |',
  '| - | - |',
  '| 1 | 2 |',
  '',
  '```js',
  'const x = "q";',
  '```',
  '',
  'Inline $x^2$ formula.',
  '',
].join('\n');

let app;
let proxy;
let doc;

before(async () => {
  proxy = await startProxy();
  app = await launch({
    files: { 'notes/article.md': ARTICLE, 'notes/pics/b.png': fs.readFileSync(__dirname + '/../../web/build/icon.png') },
    env: { https_proxy: proxy.url, http_proxy: proxy.url, no_proxy: '127.0.0.1,localhost' },
  });
  doc = app.path('notes/article.md');
  await started(app);
  // Opened in the source view, the text reaches the copies as written: the rich view would
  // take the markup in the alt text for its own.
  await app.run('runCommand("toggle-source")');
  await app.waitFor('return isSV()');
  await app.run('cmdOpenPath(arguments[0])', [doc]);
  await app.waitFor('return activeTab.filePath === arguments[0]', { args: [doc] });
});
after(async () => {
  if (app) await app.close();
  if (proxy) await proxy.close();
});

function clipboard(target) {
  return execFileSync('xclip', ['-selection', 'clipboard', '-o', '-t', target], { env: app.env, encoding: 'utf8', timeout: 10000 });
}

// Runs a copy command and waits for the notice it ends with.
async function copy(command, notice) {
  await app.run('document.querySelectorAll(".toast").forEach((t) => t.remove()); runCommand(arguments[0]);', [command]);
  await waitToast(app, notice);
}

// The copied markup, parsed in the page into a document that loads nothing.
function parsed(html, body) {
  return app.run(`const doc = new DOMParser().parseFromString(arguments[0], 'text/html'); ${body}`, [html]);
}

const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;

test('WeChat themes colour headings; an unknown key lays out in orange', async () => {
  const cases = [
    ['green', '微信绿', '#07a35a'],
    ['black', '简约黑', '#2b2b2b'],
    ['no-such-theme', '暖橙', '#e07a52'],
  ];
  for (const [key, name, main] of cases) {
    await app.run('state.settings.wechatTheme = arguments[0];', [key]);
    await copy('copy-wechat', `已复制（${name}主题），到公众号编辑器里直接粘贴即可。如有本地图片没显示，可先「上传本地图片到图床」`);
    const colours = await parsed(clipboard('text/html'),
      'return [doc.querySelector("h1").style.borderBottom, doc.querySelector("h2").style.backgroundColor];');
    assert.ok(colours[0].includes(rgb(main)), `${key}: ${colours[0]}`);
    assert.equal(colours[1], rgb(main), key);
  }
});

test('WeChat copy: numbered references, captions as text, no classes outside svg, Markdown as plain text', async () => {
  await app.run('state.settings.wechatTheme = "orange"; state.settings.wechatLinkFootnote = true;');
  await copy('copy-wechat', '已复制（暖橙主题），到公众号编辑器里直接粘贴即可。如有本地图片没显示，可先「上传本地图片到图床」');
  const html = clipboard('text/html');
  const got = await parsed(html, `
    const root = doc.body.firstElementChild;
    const refs = root.querySelector('section:last-of-type');
    return {
      wrapper: root.tagName,
      sups: [...root.querySelectorAll('span > sup')].map((s) => s.textContent),
      kept: [...root.querySelectorAll('a')].map((a) => a.getAttribute('href')),
      refs: [...refs.querySelectorAll('p')].map((p) => p.textContent),
      captions: [...root.querySelectorAll('figcaption')].map((f) => f.textContent),
      alts: [...root.querySelectorAll('img')].map((i) => i.getAttribute('alt')),
      embedded: [...root.querySelectorAll('img')].filter((i) => i.getAttribute('src').startsWith('data:image/png;base64,')).length,
      marked: [...root.querySelectorAll('[class], [id]')].filter((el) => !el.closest('svg')).map((el) => el.outerHTML.slice(0, 60)),
      tableWrap: root.querySelector('table').parentElement.localName + ' ' + root.querySelector('table').parentElement.getAttribute('style'),
      codeEnd: root.querySelector('pre code').textContent.endsWith('\\n'),
      formula: !!root.querySelector('svg[data-mjx]'),
      styledCode: root.querySelector('pre code span') ? root.querySelector('pre code span').getAttribute('style') : '',
    };`);
  assert.equal(got.wrapper, 'SECTION');
  assert.deepEqual(got.sups, ['[1]', '[1]', '[2]', '[3]']);
  // The jump keeps its link; the renderer resolves it against the document's folder.
  assert.deepEqual(got.kept.slice(0, 2), ['https://mp.weixin.qq.com/s/abc', 'mailto:a@b.org']);
  assert.ok(got.kept[2].endsWith('#' + encodeURIComponent('小节')), got.kept[2]);
  assert.equal(got.kept.length, 3);
  assert.deepEqual(got.refs, [
    '参考资料',
    '[1] first：https://example.org/a',
    '[2] HTTP caps：HTTPS://example.org/c',
    '[3] look-alike：https://mp.weixin.qq.com.example.org/s',
  ]);
  assert.deepEqual(got.captions, ['流程图', got.alts[2]]);
  assert.ok(got.alts[2].includes('onerror'), got.alts[2]);
  assert.equal(got.embedded, 1, 'the image on disk travels as data');
  assert.deepEqual(got.marked, []);
  assert.match(got.tableWrap, /^section (.*;)?overflow-x:auto(;|$)/);
  assert.equal(got.codeEnd, false);
  assert.ok(got.formula, 'the formula stays vector');
  assert.ok(/color:/.test(got.styledCode), got.styledCode);
  assert.equal(await app.run('return window.__altRan'), null);
  assert.equal(clipboard('UTF8_STRING'), await app.run('return vditor.getValue()'));
});

test('WeChat copy with link references off keeps the links', async () => {
  await app.run('state.settings.wechatLinkFootnote = false;');
  await copy('copy-wechat', '已复制（暖橙主题），到公众号编辑器里直接粘贴即可。如有本地图片没显示，可先「上传本地图片到图床」');
  const links = await parsed(clipboard('text/html'), 'return [...doc.querySelectorAll("a")].length + doc.querySelectorAll("sup").length;');
  await app.run('state.settings.wechatLinkFootnote = true;');
  assert.equal(links, 7);
});

test('Zhihu copy: formula pictures of its service that nothing fetched, plain code, only language classes', async () => {
  await copy('copy-zhihu', '已复制，到知乎编辑器里直接粘贴即可（公式、代码会自动识别）');
  const got = await parsed(clipboard('text/html'), `
    const f = doc.querySelector('img[eeimg]');
    return {
      src: f.getAttribute('src'), alt: f.getAttribute('alt'), eeimg: f.getAttribute('eeimg'),
      spans: doc.querySelectorAll('pre code *').length,
      classes: [...doc.querySelectorAll('[class]')].map((el) => el.getAttribute('class')),
    };`);
  assert.deepEqual({ src: got.src, alt: got.alt, eeimg: got.eeimg },
    { src: 'https://www.zhihu.com/equation?tex=x%5E2', alt: 'x^2', eeimg: '1' });
  assert.equal(got.spans, 0);
  assert.ok(got.classes.every((c) => c.startsWith('language-')), got.classes.join(' '));
  assert.equal(clipboard('UTF8_STRING'), await app.run('return vditor.getValue()'));
  assert.deepEqual(proxy.asks, []);
  // The sink does see what the web view fetches: the silence above means something.
  await app.run('const i = new Image(); i.src = "http://www.zhihu.com/ping.png"; document.body.appendChild(i);');
  const end = Date.now() + 30000;
  while (!proxy.asks.length && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  assert.ok(proxy.asks.some((a) => a.target.includes('www.zhihu.com')), 'the page goes through the sink');
});

test('HTML copy puts the same markup under both flavours', async () => {
  await copy('copy-html-doc', '已复制 HTML（可粘贴到 CSDN、博客园、Word 等富文本编辑器）');
  const html = clipboard('text/html');
  assert.ok(html.includes('<table'), html.slice(0, 200));
  assert.ok(!html.includes('vditor-anchor'));
  assert.equal(clipboard('UTF8_STRING'), html);
});

test('a failed WeChat build says why and leaves no style sheet or container behind', async () => {
  await app.run(`window.__keepInline = window.api.inlineImages;
    window.api.inlineImages = () => Promise.reject(new Error('读不到图片'));`);
  try {
    await copy('copy-wechat', '复制失败：读不到图片');
  } finally {
    await app.run('window.api.inlineImages = window.__keepInline;');
  }
  const left = await app.run(`return [...document.querySelectorAll('style')].filter((s) => s.textContent.includes('.wx{')).length +
    document.querySelectorAll('.wx').length;`);
  assert.equal(left, 0);
});
