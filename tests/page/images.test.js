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

// Pictures whose reads and stores the test finishes in whatever order it likes: what reaches the
// document must not depend on which came back first. Each picture's bytes carry its place.
function picturesPage(compress, upload = false) {
  const p = page();
  const seen = { open: 0, most: 0, reads: [], read: new Set(), stores: [], storing: [], mostStoring: 0, inserted: [], faults: [] };
  p.window.__seen = seen;
  p.run(`state.settings = { imageCompress: ${JSON.stringify(compress)}, uploadAuto: ${upload} }; state.filePath = '/d/doc.md';
    insertMarkdown = (text) => window.__seen.inserted.push(text); toast = () => {};`);
  p.window.api.saveImage = (r) => {
    const at = r.data[0];
    for (let k = 0; k <= at; k++) if (!seen.read.has(k)) seen.faults.push(`picture ${at} stored before picture ${k} was read`);
    seen.storing.push(at);
    seen.mostStoring = Math.max(seen.mostStoring, seen.storing.length);
    return new Promise((resolve) => seen.stores.push({
      name: r.name, at,
      answer: () => { seen.storing.splice(seen.storing.indexOf(at), 1); resolve({ src: 'doc.assets/' + r.name }); },
    }));
  };
  const file = (name, at) => ({
    name, type: 'image/png', size: 4,
    arrayBuffer() {
      seen.open++;
      seen.most = Math.max(seen.most, seen.open);
      return new Promise((resolve, reject) => seen.reads.push({
        name,
        done: () => { seen.open--; seen.read.add(at); resolve(new Uint8Array([at, 0, 0, 0]).buffer); },
        fail: () => { seen.open--; reject(new Error('unreadable')); },
      }));
    },
  });
  return { p, seen, file };
}

const turn = () => new Promise((resolve) => setImmediate(resolve));

// Turns the page's loop, doing `step` between turns, until `insert` has finished.
async function drive(insert, step) {
  let finished = false;
  insert.then(() => { finished = true; });
  for (let guard = 0; guard < 200 && !finished; guard++) {
    await turn();
    step();
  }
  assert.ok(finished, 'the insert finished');
}

test('pictures are read at once, each stored once it and those before it are read, and inserted once in the given order', async () => {
  const distinct = ['a.png', 'b.png', 'c.png', 'd.png', 'e.png'];
  // Names the native side could number alike: cleaned to one name, or one the numbered form of another.
  const alike = ['shot.png', 'other.png', 'shot.png', 'x+y.png', 'shot-1.png', 'x_y.png'];
  const cases = [
    // [compression, upload, names, pictures whose stores must not overlap, most reads at once, most stores at once, newest first]
    ['off', false, distinct, [], 5, 5, true],
    ['off', false, distinct, [], 5, 1, false],
    ['off', false, alike, [[0, 2, 4], [3, 5]], 6, 3, true],
    ['off', true, distinct, [[0, 1, 2, 3, 4]], 5, 1, true],
    ['webp', false, distinct, [], 1, 1, true],
  ];
  for (const [compress, upload, names, serial, mostReads, mostStores, newestFirst] of cases) {
    const label = `${compress} ${upload} ${names} ${newestFirst}`;
    const { p, seen, file } = picturesPage(compress, upload);
    const order = [];
    await drive(p.window.insertImages(names.map(file)), () => {
      for (const group of serial) {
        if (group.filter((at) => seen.storing.includes(at)).length > 1) seen.faults.push('overlapping stores ' + group);
      }
      const store = newestFirst ? seen.stores.pop() : seen.stores.shift();
      if (store) {
        order.push(store.at);
        store.answer();
      } else if (seen.reads.length) (newestFirst ? seen.reads.pop() : seen.reads.shift()).done();
    });
    assert.deepEqual(seen.faults, [], label);
    for (const group of serial) assert.deepEqual(order.filter((at) => group.includes(at)), group, label);
    assert.equal(seen.most, mostReads, label);
    assert.equal(seen.mostStoring, mostStores, label);
    assert.deepEqual(seen.inserted, [names.map((n) => `![${n.slice(0, -4)}](doc.assets/${n})`).join('')], label);
  }
});

test('a picture that cannot be read stops the insert there: the ones before it go in, none after is stored', async () => {
  const { p, seen, file } = picturesPage('off');
  const stored = [];
  await drive(p.window.insertImages(['a.png', 'b.png', 'c.png', 'd.png'].map(file)), () => {
    const store = seen.stores.shift();
    if (store) {
      stored.push(store.name);
      store.answer();
      return;
    }
    const read = seen.reads.shift();
    if (read) (read.name === 'b.png' ? read.fail : read.done)();
  });
  assert.deepEqual(stored, ['a.png']);
  assert.deepEqual(seen.inserted, ['![a](doc.assets/a.png)']);
});
