'use strict';
// Publishing: the batch upload of a document's 100 local images to a PicGo stand-in against 100
// sequential curl POSTs of the same requests, and the Official Account copy of a 100 KB document
// (40 code blocks, 10 tables, 100 links) against rendering it. Printed, never asserted.
const fs = require('node:fs');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { promisify } = require('node:util');
const { launch } = require('../tests/e2e/harness');
const { startPicgoServer } = require('../tests/support/picgo_server');
const b = require('./support');

const RUNS = 3;
const IMAGES = 100;

async function inPage(app, body, args = [], timeout = 600000) {
  await app.run(
    `const args = arguments; window.__bench = { done: false };
     (async () => { ${body} })().then((value) => { window.__bench = { done: true, value }; },
       (e) => { window.__bench = { done: true, error: String((e && e.message) || e) }; });`,
    args
  );
  const r = await app.waitFor('return window.__bench.done && window.__bench', { timeout });
  if (r.error) throw new Error(r.error);
  return r.value;
}

function imageDocument(root) {
  const pictures = path.join(root, 'pics');
  fs.mkdirSync(pictures, { recursive: true });
  const png = fs.readFileSync(path.join(__dirname, '..', 'web', 'build', 'icon.png'));
  const lines = ['# 图片'];
  for (let i = 0; i < IMAGES; i++) {
    fs.writeFileSync(path.join(pictures, `p${i}.png`), png);
    lines.push(`![p${i}](pics/p${i}.png)`);
  }
  const doc = path.join(root, 'images.md');
  fs.writeFileSync(doc, lines.join('\n\n') + '\n');
  return { doc, files: lines.slice(1).map((_, i) => path.join(pictures, `p${i}.png`)) };
}

function articleDocument(root) {
  const blocks = [];
  const prose = b.prose(60 * 1024).split('\n\n').filter(Boolean);
  let bytes = 0;
  for (let i = 0; bytes < 100 * 1024 || i < 100; i++) {
    blocks.push(prose[i % prose.length] + (i < 100 ? ` 参见 [链接 ${i}](https://example.org/page/${i % 70}).` : ''));
    if (i < 40) blocks.push('```js\n' + `function f${i}(a, b) {\n  const s = "text ${i}";\n  return a + b * ${i};\n}` + '\n```');
    if (i < 10) blocks.push('| 名称 | 数量 | 说明 |\n| - | - | - |\n' + Array.from({ length: 8 }, (_, r) => `| 项 ${r} | ${r * i} | 第 ${r} 行 |`).join('\n'));
    bytes = Buffer.byteLength(blocks.join('\n\n'));
  }
  const doc = path.join(root, 'article.md');
  fs.writeFileSync(doc, blocks.join('\n\n') + '\n');
  return doc;
}

async function open(app, doc) {
  await inPage(app, 'await cmdOpenPath(args[0]);', [doc]);
  await app.waitFor('return activeTab && activeTab.filePath === arguments[0]', { args: [doc], timeout: 60000 });
}

// Not synchronous: the PicGo stand-in answers from this same process.
async function curlPosts(url, files) {
  const t = b.nowNs();
  for (const file of files) {
    await promisify(execFile)('curl', ['-s', '-o', '/dev/null', '-X', 'POST', '-H', 'Content-Type: application/json',
      '--data-binary', JSON.stringify({ list: [file] }), url]);
  }
  return Number(b.nowNs() - t) / 1e6;
}

(async () => {
  const picgo = await startPicgoServer();
  const url = picgo.url('/ok/upload');
  const app = await launch({ settings: { recent: ['x'], uploadMode: 'picgo', picgoUrl: url } });
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab && !!vditor', { timeout: 60000 });
    const { doc, files } = imageDocument(app.root);
    await open(app, doc);
    const original = fs.readFileSync(doc, 'utf8');
    const batch = [];
    for (let i = 0; i < RUNS; i++) {
      batch.push(await inPage(app, `putEditorText(args[0]); onInput();
        const t = performance.now(); await uploadAllImages(); return performance.now() - t;`, [original]));
    }
    const curls = [];
    for (let i = 0; i < RUNS; i++) curls.push(await curlPosts(url, files));
    const curl = b.median(curls);
    const upload = b.median(batch);
    console.log(`upload-all-images of ${IMAGES} images: ${b.ms(upload)}; ${IMAGES} sequential curl POSTs: ${b.ms(curl)}; ` +
      b.ratio(upload, curl, 1.5));

    await open(app, articleDocument(app.root));
    const render = [];
    const copy = [];
    for (let i = 0; i < RUNS; i++) {
      render.push(await inPage(app, `const t = performance.now();
        (await renderMarkdown(activeMarkdown(), false)).remove(); return performance.now() - t;`));
      copy.push(await inPage(app, 'const t = performance.now(); await copyWechat(); return performance.now() - t;'));
    }
    const base = b.median(render);
    const wechat = b.median(copy);
    console.log(`copy-wechat of a 100 KB article: ${b.ms(wechat)}; renderMarkdown of it: ${b.ms(base)}; ${b.ratio(wechat, base, 4)}`);
  } finally {
    await app.close();
    await picgo.close();
  }
})().catch((e) => {
  console.log('publish benchmark failed: ' + e.message);
});
