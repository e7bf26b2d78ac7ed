'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page_context');

const SCRIPTS = ['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'images.js'];

class QuietObserver {
  observe() {}
}

function page() {
  return loadPage(SCRIPTS, { window: { MutationObserver: QuietObserver } });
}

// A rendered image: findImageSource reads only its attributes and its place among the others.
function img(src, style) {
  const attrs = { src, style: style || '' };
  return { getAttribute: (k) => (attrs[k] === undefined || attrs[k] === '' ? null : attrs[k]) };
}

function withEditor(p, md, imgs) {
  p.window.__md = md;
  p.window.__imgs = imgs;
  p.run('editorValue = () => window.__md; editorEl = () => ({ querySelectorAll: () => window.__imgs });');
}

test('findImageSource: which text a rendered image came from', () => {
  const p = page();
  const a = img('penlume://localhost/%2Fhome/u/Plan%20A.assets/x.png');
  const b = img('penlume://localhost/%2Fhome/u/Plan%20A.assets/x.png');
  const cases = [
    // [text, images, which, raw, ref, alt]
    ['t ![one](Plan%20A.assets/x.png "a title") t', [a], a, '![one](Plan%20A.assets/x.png "a title")', 'Plan%20A.assets/x.png', 'one'],
    ['![o](<./Plan A.assets/x.png>)', [a], a, '![o](<./Plan A.assets/x.png>)', './Plan', 'o'],
    ['![w](.\\Plan%20A.assets\\x.png)', [a], a, '![w](.\\Plan%20A.assets\\x.png)', '.\\Plan%20A.assets\\x.png', 'w'],
    ['<img data-x=1 src="./Plan A.assets/x.png" alt="tag">', [a], a, '<img data-x=1 src="./Plan A.assets/x.png" alt="tag">', './Plan A.assets/x.png', 'tag'],
    ['<img alt="n" datasrc="Plan A.assets/x.png">', [a], a, '<img alt="n" datasrc="Plan A.assets/x.png">', 'Plan A.assets/x.png', 'n'],
    ['![1](Plan%20A.assets/x.png) ![2](Plan%20A.assets/x.png)', [a, b], b, '![2](Plan%20A.assets/x.png)', 'Plan%20A.assets/x.png', '2'],
    ['![1](Plan%20A.assets/x.png)', [a, b], b, null],
    ['![bad](%E4%zz.png)', [img('%E4%zz.png')], null, '![bad](%E4%zz.png)', '%E4%zz.png', 'bad'],
  ];
  for (const [md, imgs, which, raw, ref, alt] of cases) {
    withEditor(p, md, imgs);
    const el = which || imgs[0];
    const found = p.window.findImageSource(el);
    if (raw === null) {
      assert.equal(found, null, md);
      continue;
    }
    // "<./Plan A…>" holds a blank, which no reference may: the angle form without blanks only
    if (ref === './Plan') {
      assert.equal(found, null, md);
      continue;
    }
    assert.ok(found, md);
    assert.equal(found.raw, raw, md);
    assert.equal(found.ref, ref, md);
    assert.equal(found.alt, alt, md);
    assert.equal(md.slice(found.start, found.end), raw, md);
  }
});

test('zoom forms, the plain form back at 100, and the current zoom read from the style', () => {
  const p = page();
  const el = img('penlume://localhost/%2Fd/x.png');
  const cases = [
    ['![a "b" & c](x.png "t")', 50, '<img src="x.png" alt="a &quot;b&quot; &amp; c" style="zoom:50%;" />'],
    ['<img src="x.png" alt="z" style="zoom:50%;" />', 100, '![z](x.png)'],
    ['![q](x.png)', 25, '<img src="x.png" alt="q" style="zoom:25%;" />'],
  ];
  for (const [md, pct, want] of cases) {
    withEditor(p, md, [el]);
    let written = null;
    p.window.__put = (t) => { written = t; };
    p.run('replaceSource = (found, text) => window.__put(found.md.slice(0, found.start) + text + found.md.slice(found.end));');
    p.window.zoomImage(el, pct);
    assert.equal(written, want, md);
  }
  const items = p.window.imageMenuItems(img('x.png', 'zoom:33%;'));
  assert.deepEqual(Array.from(items, (i) => i.label), ['图片大小', '复制图片', '复制图片地址', '上传到图床并替换地址', '在文件夹中显示']);
  assert.deepEqual(Array.from(items[0].sub.filter((s) => s.checked), (s) => s.label), ['33%']);
  assert.equal(p.window.imageMenuItems(null).length, 0);
});

test('inserted references: whole-URI encoding, "file:" escapes kept, names that could end the reference', () => {
  const p = page();
  const cases = [
    ['x.png', 'Plan A.assets/x.png', '![x](Plan%20A.assets/x.png)'],
    ['x.png', 'file:///home/u/My%20Pics/x.png', '![x](file:///home/u/My%20Pics/x.png)'],
    ['图.webp', '笔记.assets/图.webp', '![图](' + encodeURI('笔记.assets/图.webp') + ')'],
    ['a](b).png', 'd.assets/a](b).png', '![a\\](b)](d.assets/a%5D%28b%29.png)'],
    ['x\\[1].png', 'd/x\\[1].png', '![x\\\\\\[1\\]](d/x%5C%5B1%5D.png)'],
    ['two\nlines.png', 'd/two\nlines.png', '![twolines](d/two%0Alines.png)'],
    ['noext', 'd/noext', '![noext](d/noext)'],
  ];
  for (const [name, src, want] of cases) assert.equal(p.window.imageMarkdown(name, src), want, name);
});

test('a pasted screenshot is named by the local time it arrived', () => {
  const p = page();
  assert.equal(p.window.screenshotName(new Date(2025, 2, 1, 9, 30, 5)), 'image-20250301-093005.png');
  assert.equal(p.window.screenshotName(new Date(2026, 11, 31, 23, 59, 59)), 'image-20261231-235959.png');
});
