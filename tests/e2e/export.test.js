'use strict';
// Exports in the real window, one window for all cases: the files are read back with the tools
// their readers use (LibreOffice, poppler, ImageMagick, unzip).
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const http = require('node:http');
const { launch } = require('./harness');
const { started } = require('./editor_support');
const { listenLoopback } = require('../support/listen');

const PDF_SETTINGS = { pageSize: 'Letter', margin: 'narrow', pageNumbers: true, outline: true, header: false };
const DARK = {
  '--bg': '#1e1e1e', '--fg': '#d4d4d4', '--muted': '#8b8f96', '--line': '#333333', '--link': '#6cb6ff',
  '--code-bg': '#2a2a2a', '--code-border': '#3a3a3a', '--quote-bar': '#444444', '--quote-fg': '#aaaaaa',
  '--table-border': '#444444', '--table-stripe': '#252525',
};
const EDITOR_ONLY_TEXT = '未打开文件夹';
const MERMAID = '```mermaid\ngraph TD\n  Start --> Finish\n```\n';

let app;
let pictures;

const tool = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

// Runs an async body in the page without holding the driver's script time limit.
async function inPage(body, args = [], timeout = 60000) {
  await app.run(
    `const args = arguments;
     window.__exportCase = { done: false };
     (async () => { ${body} })().then(
       (value) => { window.__exportCase = { done: true, ok: true, value }; },
       (e) => { window.__exportCase = { done: true, ok: false, error: String((e && e.message) || e) }; });`,
    args
  );
  const r = await app.waitFor('return window.__exportCase.done && window.__exportCase', { timeout });
  assert.ok(r.ok, r.error);
  return r.value;
}

async function openDoc(name, text) {
  const file = app.path(name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
  await inPage('await cmdOpenPath(args[0]);', [file]);
  await app.waitFor('return activeTab && activeTab.filePath === arguments[0]', { args: [file] });
  return file;
}

async function until(check, what, timeout = 60000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('timed out waiting for ' + what);
}

const printsAsked = () => app.askedDialogs().filter((d) => d.kind === 'print').length;

// Exports take seconds on a busy machine; the notice stays 3 s once the files are written.
function exportNotice(text) {
  return app.waitFor('const t = document.querySelector(".toast"); return !!t && t.firstChild.textContent === arguments[0]', {
    args: [text],
    timeout: 120000,
  });
}

function exportTo(type, answer) {
  app.answerDialogs([answer]);
  return app.run('commands.export(arguments[0])', [type]);
}

function lastAsked(kind) {
  return app.askedDialogs().filter((d) => d.kind === kind).pop();
}

function redPng(name, size) {
  const file = app.path(name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  tool('convert', ['-size', `${size}x${size}`, 'xc:#ff0000', file]);
  return file;
}

const imageSize = (file) => tool('identify', ['-format', '%w %h', file]).split(' ').map(Number);
const colourCount = (file) => Number(tool('identify', ['-format', '%k', file]));
const pixel = (file, x, y) => tool('convert', [file, '-format', `%[pixel:p{${x},${y}}]`, 'info:']);

// GTK's print dialog draws icons, which needs the system's MIME database and nothing else
// from the machine's data folders.
const dataDirs = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-export-data-'));
fs.symlinkSync('/usr/share/mime', path.join(dataDirs, 'mime'));

// Remote pictures on loopback: one served, one whose server sends headers and then nothing.
function startPictureServer() {
  const png = execFileSync('convert', ['-size', '30x30', 'xc:#0000ff', 'png:-']);
  return listenLoopback(http.createServer((req, res) => {
    if (req.url === '/blue.png') {
      res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': png.length });
      res.end(png);
    } else if (req.url === '/stall.png') {
      res.writeHead(200, { 'Content-Type': 'image/png' });
      res.flushHeaders();
    } else {
      res.writeHead(404);
      res.end();
    }
  }));
}

before(async () => {
  pictures = await startPictureServer();
  app = await launch({ settings: { pdf: PDF_SETTINGS }, env: { XDG_DATA_DIRS: dataDirs } });
  await started(app);
});

after(async () => {
  if (app) await app.close();
  if (pictures) await pictures.close();
  fs.rmSync(dataDirs, { recursive: true, force: true });
});

test('Word preparation: code lines, headings, tables, formulas and diagrams', async () => {
  // Without a formula MathJax is never fetched.
  const plain = await inPage(`const box = await renderMarkdown(args[0], false);
    await docxPrepare(box);
    const out = { html: box.innerHTML, mathjax: !!window.MathJax || !!document.querySelector('script[src*="tex-svg-full"]') };
    box.remove();
    return out;`, ['# Plain **bold** head\n\n## Second\n\n```\n\tx\n```\n\n| h | k |\n|---|---|\n| a | b |\n\n> quoted\n']);
  assert.equal(plain.mathjax, false);
  assert.match(plain.html, /<p style="[^"]*Consolas[^"]*">&nbsp;&nbsp;&nbsp;&nbsp;x<\/p>/);
  assert.match(plain.html, /<h1[^>]* style="font-size:22pt;font-weight:bold;color:#222"[^>]*>Plain <strong>bold<\/strong> head<\/h1>/);
  assert.match(plain.html, /<h2[^>]* style="font-size:17pt;font-weight:bold;color:#222"[^>]*><strong>Second<\/strong><\/h2>/);
  assert.match(plain.html, /<table[^>]* border="1" style="border-collapse:collapse;width:100%;border:1px solid #bfbfbf">/);
  assert.match(plain.html, /<th[^>]*style="border:1px solid #bfbfbf;padding:4px 8px;font-weight:bold;background-color:#f2f2f2"/);
  assert.match(plain.html, /<td[^>]*style="border:1px solid #bfbfbf;padding:4px 8px"/);
  assert.match(plain.html, /<blockquote[^>]* style="color:#666;border-left:3px solid #ccc;padding-left:10px;margin-left:0">/);

  const rich = await inPage(`const seen = [];
    const original = window.api.svgToPng;
    window.api.svgToPng = (svg, w, h) => { seen.push(/foreignObject/i.test(svg)); return original(svg, w, h); };
    const box = await renderMarkdown(args[0], false);
    try {
      await docxPrepare(box);
    } finally {
      window.api.svgToPng = original;
    }
    const centred = box.querySelector('p[style="text-align:center"]');
    const img = centred && centred.querySelector('img');
    if (img && !img.complete) await new Promise((r) => { img.onload = r; img.onerror = r; });
    const out = {
      svgLeft: box.querySelectorAll('svg').length,
      img: img && { w: Number(img.getAttribute('width')), natural: img.naturalWidth, png: img.src.startsWith('data:image/png') },
      gap: centred && centred.nextElementSibling && centred.nextElementSibling.innerHTML,
      afterGap: centred && centred.nextElementSibling && centred.nextElementSibling.nextElementSibling &&
        centred.nextElementSibling.nextElementSibling.tagName,
      pictures: box.querySelectorAll('img[src^="data:image/png"]').length,
      seen,
    };
    box.remove();
    return out;`, ['$$\nx^2+\\frac{a}{b}\n$$\n```\ncode after\n```\n\n' + MERMAID]);
  assert.equal(rich.svgLeft, 0);
  assert.ok(rich.img && rich.img.png, 'the formula became a PNG picture');
  assert.ok(Math.abs(rich.img.natural - 2 * rich.img.w) <= 1, `picture ${rich.img.natural} for width ${rich.img.w}`);
  assert.equal(rich.gap, '&nbsp;');
  assert.equal(rich.afterGap, 'TABLE');
  assert.equal(rich.pictures, 2);
  assert.ok(rich.seen.includes(true), 'the diagram went through svgToPng');
});

// Each diagram's style sheet restyles the document it is drawn in: in the editor's, the whole
// editor. A broken diagram still ends with its error drawing and message, never the wait's limit.
test('the export draws diagrams outside the editor document; a broken one shows its error', async () => {
  const broken = '```mermaid\ngraph TD\n  A -->\n```\n';
  const drawn = await inPage(`const added = [];
    const watch = new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach((n) => {
      const diagram = '[id^="mermaid"], [id^="dmermaid"]';
      if (n.nodeType === 1 && (n.matches(diagram) || n.querySelector(diagram))) added.push(n.outerHTML.slice(0, 120));
    })));
    watch.observe(document, { childList: true, subtree: true });
    const box = await renderMarkdown(args[0], false);
    watch.disconnect();
    const out = { added, inBox: box.querySelectorAll('.language-mermaid[data-processed="true"] svg > style').length };
    box.remove();
    const bad = await renderMarkdown(args[1], false);
    const diagram = bad.querySelector('.language-mermaid');
    out.bad = { processed: diagram.getAttribute('data-processed'), svg: !!diagram.querySelector('svg'),
      message: (diagram.querySelector('small') || {}).textContent || '' };
    bad.remove();
    out.left = Array.from(document.querySelectorAll('body > div[id^="dmermaid"]'), (d) => d.id);
    return out;`, [MERMAID + '\n' + MERMAID.replace('Start', 'Begin'), broken]);
  assert.deepEqual(drawn.added, []);
  assert.equal(drawn.inBox, 2, 'both diagrams keep their drawing and style');
  assert.equal(drawn.bad.processed, 'true');
  assert.ok(drawn.bad.svg, 'the error drawing is shown');
  assert.match(drawn.bad.message, /error/i);
  assert.deepEqual(drawn.left, []);
});

test('default names and a cancelled dialog', async () => {
  await openDoc('names/a.md', '# A/B: test?\n\ntext\n');
  await exportTo('html', null);
  await app.waitFor('return !document.querySelector(".toast")', { timeout: 60000 });
  assert.equal(lastAsked('save').options.defaultPath, app.path('names/A_B_ test_.html'));
  assert.deepEqual(lastAsked('save').options.filters, [{ name: 'HTML 网页', extensions: ['html'] }]);
  assert.deepEqual(fs.readdirSync(app.path('names')), ['a.md']);

  await inPage('cmdNew();');
  await exportTo('docx', null);
  await app.waitFor('return !document.querySelector(".toast")', { timeout: 60000 });
  assert.match(lastAsked('save').options.defaultPath, /\/未命名(-\d+)?\.docx$/);

  const asked = printsAsked();
  await exportTo('pdf', null);
  await until(() => printsAsked() === asked + 1, 'the print dialog');
  await app.waitFor('return !document.getElementById("print-view") && !document.querySelector(".toast")', { timeout: 60000 });
  assert.equal(path.dirname(lastAsked('print').options.path), path.dirname(lastAsked('save').options.defaultPath));
  assert.match(lastAsked('print').options.path, /\/未命名(-\d+)?\.pdf$/);
});

test('theme: content width, and dark for HTML and PNG but light for PDF and Word', async () => {
  const widths = await inPage(`const out = [];
    for (const w of [1000, 0, 2000]) {
      state.settings.editorWidth = w;
      out.push(/\\.vditor-reset\\{max-width:(\\d+)px/.exec(themeCSS(false))[1]);
    }
    delete state.settings.editorWidth;
    return out;`);
  assert.deepEqual(widths, ['1000', '860', '1200']);

  await openDoc('dark/d.md', '# Dark\n\n```js\nlet a = 1;\n```\n');
  await app.run(`document.body.classList.add('dark');
    for (const [k, v] of Object.entries(arguments[0])) document.body.style.setProperty(k, v);`, [DARK]);
  try {
    const built = await inPage(`return { html: await buildExportHTML('html'), pdf: await buildExportHTML('pdf'), docx: await buildExportHTML('docx') };`);
    assert.match(built.html, /--bg:#1e1e1e;--fg:#d4d4d4/);
    assert.match(built.pdf, /--bg:#ffffff;--fg:#333333;--muted:#8b8f96/);
    assert.doesNotMatch(built.pdf + built.docx, /#1e1e1e/);

    const png = app.path('dark/out.png');
    await exportTo('png', png);
    await exportNotice('导出完成：out.png');
    assert.match(pixel(png, 5, 5), /^srgba?\(30,30,30(,1)?\)$/);
  } finally {
    await app.run(`document.body.classList.remove('dark');
      for (const k of Object.keys(arguments[0])) document.body.style.removeProperty(k);`, [DARK]);
  }
});

test('HTML: one offline page with the picture embedded', async () => {
  const picture = redPng('html/pic.png', 40);
  await openDoc('html/page.md', '# Page\n\nSome text.\n\n![pic](pic.png)\n');
  const out = app.path('html/out');
  await exportTo('html', out);
  await exportNotice('导出完成：out.html');
  const html = fs.readFileSync(out + '.html', 'utf8');
  assert.ok(html.startsWith('<!DOCTYPE html>\n<html lang="zh-CN">'));
  assert.match(html, /<meta name="generator" content="Penlume">/);
  assert.match(html, /<article class="vditor-reset">/);
  assert.ok(html.includes('src="data:image/png;base64,' + fs.readFileSync(picture).toString('base64') + '"'));
  assert.doesNotMatch(html, /asset:\/\//);

  fs.rmSync(picture);
  const shown = await inPage(`const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-same-origin');
    document.body.appendChild(frame);
    await new Promise((r) => { frame.onload = r; frame.srcdoc = args[0]; });
    const img = frame.contentDocument.querySelector('article img');
    if (!img.complete) await new Promise((r) => { img.onload = r; img.onerror = r; });
    const w = img.naturalWidth;
    frame.remove();
    return w;`, [html]);
  assert.equal(shown, 40);
});

test('Word: A4, text, formula and diagram pictures, page numbers; LibreOffice reads it', async () => {
  await openDoc('word/w.md', '# Word heading\n\n```\nconst wordCode = 1;\n```\n\n$$\nE=mc^2\n$$\n\n' + MERMAID);
  const out = app.path('word/w.docx');
  await exportTo('docx', out);
  await exportNotice('导出完成：w.docx');
  const parts = tool('unzip', ['-Z1', out]).split('\n');
  assert.ok(parts.filter((p) => /^word\/media\/.+\.png$/.test(p)).length >= 2, parts.join(' '));
  const footers = parts.filter((p) => /^word\/footer\d*\.xml$/.test(p));
  assert.ok(footers.some((f) => /PAGE/.test(tool('unzip', ['-p', out, f]))), 'a page number field in the footer');

  const profile = app.path('lo-profile');
  tool('soffice', ['--headless', `-env:UserInstallation=file://${profile}`, '--convert-to', 'pdf', '--outdir', app.path('word'), out]);
  const info = tool('pdfinfo', [app.path('word/w.pdf')]);
  assert.match(info, /Page size:\s+595\.\d* x 841\.\d* pts/);
  const text = tool('pdftotext', ['-layout', app.path('word/w.pdf'), '-']);
  assert.match(text, /Word heading/);
  assert.match(text, /const wordCode = 1;/);
});

test('PNG: a long page in slices of at most 15000 px', async () => {
  await openDoc('long/l.md', Array.from({ length: 300 }, (_, i) => `line ${i}`).join('\n\n') + '\n');
  await app.run('state.settings.customCSS = arguments[0]', ['body{height:32000px}.vditor-reset p{margin:0;height:100px;line-height:100px}']);
  try {
    await exportTo('png', app.path('long/shot'));
    await exportNotice('导出完成：共 3 张图片（太长自动分段）');
  } finally {
    await app.run('delete state.settings.customCSS');
  }
  const slices = [1, 2, 3].map((n) => app.path(`long/shot-${n}.png`));
  assert.deepEqual(slices.map(imageSize), [[860, 15000], [860, 15000], [860, 2000]]);
  for (const s of slices) assert.ok(colourCount(s) > 1, s + ' is blank');
  assert.equal(fs.existsSync(app.path('long/shot.png')), false);
});

test('PDF: the export document on the chosen paper through the print dialog', async () => {
  redPng('pdf/red.png', 200);
  await openDoc('pdf/p.md', '# Printed heading\n\nPrinted body text.\n\n![red](red.png)\n');
  const out = app.path('pdf/out.pdf');
  const asked = printsAsked();
  await exportTo('pdf', out);
  await until(() => printsAsked() === asked + 1, 'the print dialog');
  // The print view stays until the pages are written.
  await app.waitFor('return !document.getElementById("print-view")', { timeout: 60000 });
  assert.deepEqual(lastAsked('print').options, { pageSize: 'Letter', margin: 'narrow', path: app.path('pdf/Printed heading.pdf') });
  // Whatever the locale, the dialog reads as the notice that sends the user there.
  assert.deepEqual(lastAsked('print-shown').options, { title: '导出 PDF', buttons: ['取消', '打印'] });
  const info = tool('pdfinfo', [out]);
  assert.match(info, /Page size:\s+612 x 792 pts/);
  const text = tool('pdftotext', ['-layout', out, '-']);
  assert.match(text, /Printed heading/);
  assert.match(text, /Printed body text\./);
  assert.ok(!text.includes(EDITOR_ONLY_TEXT));
  const page = app.path('pdf/page');
  tool('pdftoppm', ['-r', '72', '-png', '-f', '1', '-l', '1', '-singlefile', out, page]);
  const red = Number(tool('convert', [page + '.png', '-fx', 'r>0.8&&g<0.2&&b<0.2', '-format', '%[fx:mean]', 'info:']));
  assert.ok(red > 0.01, 'the picture is on page 1');
  const left = Number(tool('convert', [page + '.png', '-fuzz', '10%', '-trim', '-format', '%X', 'info:']).replace('+', ''));
  assert.ok(left >= 24 && left <= 36, `left margin ${left} px at 72 dpi`);

  const before = fs.readdirSync(app.path('pdf')).sort();
  await exportTo('pdf', null);
  await until(() => printsAsked() === asked + 2, 'the second print dialog');
  await app.waitFor('return !document.getElementById("print-view")', { timeout: 60000 });
  assert.deepEqual(fs.readdirSync(app.path('pdf')).sort(), before);
  for (const dir of [app.root, app.home]) assert.equal(fs.existsSync(path.join(dir, 'output.pdf')), false);
});

test('PNG: the picture, the formula and the text are drawn', async () => {
  redPng('drawn/red.png', 60);
  await openDoc('drawn/d.md', '# 标题\n\n中文正文。\n\n![red](red.png)\n\n$$\\frac{a}{b}$$\n');
  const out = app.path('drawn/d.png');
  await exportTo('png', out);
  await exportNotice('导出完成：d.png');
  const share = (fx) => Number(tool('convert', [out, '-fx', fx, '-format', '%[fx:mean*w*h]', 'info:']));
  const red = share('r>0.8&&g<0.2&&b<0.2');
  assert.ok(red > 0.9 * 60 * 60 && red < 1.1 * 60 * 60, `${red} red pixels`);
  // Below the picture only the formula draws: its numerator, bar and denominator are ink.
  const bottom = tool('convert', [out, '-fx', 'r>0.8&&g<0.2&&b<0.2', '-trim', '-format', '%h %Y', 'info:']).split(' ').map(Number);
  const below = bottom[0] + Number(String(bottom[1]).replace('+', ''));
  const [, height] = imageSize(out);
  const ink = Number(tool('convert', [out, '-crop', `860x${height - below}+0+${below}`, '+repage', '-colorspace', 'Gray',
    '-fx', 'r<0.5', '-format', '%[fx:mean*w*h]', 'info:']));
  assert.ok(ink > 30, `${ink} dark pixels for the formula`);
});

// A body that is not opaque lets the background through: white where there is none, and a
// translucent one, laid over the body's own, keeps the picture's alpha channel.
test('PNG: a body that is not opaque, on its background', async () => {
  const cases = [
    { css: 'body{background:transparent}', channels: 'srgb', corner: /^srgba?\(255,255,255(,1)?\)$/ },
    { css: 'body{background:rgba(255,0,0,0.5)}', channels: 'srgba', corner: /^srgba\(255,0,0,0\.75\d*\)$/ },
  ];
  for (const [i, c] of cases.entries()) {
    await openDoc(`clear/c${i}.md`, '# 标题\n\n中文正文 text.\n');
    await app.run('state.settings.customCSS = arguments[0]', [c.css]);
    const out = app.path(`clear/c${i}.png`);
    try {
      await exportTo('png', out);
      await exportNotice(`导出完成：c${i}.png`);
    } finally {
      await app.run('delete state.settings.customCSS');
    }
    assert.equal(tool('identify', ['-format', '%[channels]', out]).trim(), c.channels, c.css);
    assert.match(pixel(out, 2, 2), c.corner, c.css);
    assert.ok(colourCount(out) > 2, c.css + ': the text is drawn');
  }
});

// Bands of uneven heights whose bytes are noise, runs of one colour, and channels at 0x00,
// 0x7f, 0x80 and 0xff side by side; with alpha, a band of transparent rows too. The file's pixels,
// as ImageMagick reads them, are the bands' own, with or without the alpha channel.
test('PNG encoder: a slice sent band by band reads back exactly', async () => {
  const width = 860;
  const bands = [256, 256, 188];
  const height = bands.reduce((a, b) => a + b, 0);
  const seeded = (seed) => () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 24;
  const edges = [0x00, 0x7f, 0x80, 0xff, 0x01, 0xfe];
  for (const channels of [3, 4]) {
    const next = seeded(7);
    const rgba = new Uint8Array(width * height * 4);
    for (let i = 0; i < width * height; i++) {
      const y = Math.floor(i / width);
      const colour = y < 200 ? [next(), next(), next()] : y < 400 ? [0x80, 0x7f, 0xff] : [0, 1, 2].map((c) => edges[(i + c) % edges.length]);
      const alpha = channels === 4 && y >= 300 && y < 500 ? (y < 400 ? 0 : next()) : 255;
      rgba.set([...colour, alpha], i * 4);
    }
    const file = app.path(`encoder/slice-${channels}.png`);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    const written = await inPage(`const [width, height, channels, bands, rgba, file] = args;
      const bytes = Uint8ClampedArray.from(atob(rgba), (c) => c.charCodeAt(0));
      const worker = new Worker(new URL('../renderer/png-worker.js', location.href).href);
      const answers = [];
      const done = new Promise((resolve) => {
        worker.onmessage = (e) => {
          answers.push(e.data);
          if (e.data.png || e.data.failed) resolve(e.data.png || null);
        };
      });
      worker.postMessage({ begin: { width, height, channels } });
      let top = 0;
      for (const rows of bands) {
        const pixels = bytes.slice(top * width * 4, (top + rows) * width * 4);
        worker.postMessage({ pixels }, [pixels.buffer]);
        top += rows;
      }
      worker.postMessage({ end: true });
      const png = await done;
      worker.terminate();
      if (!png) return null;
      await window.api.invoke('write_binary', png, { headers: { 'x-path': encodeURIComponent(file) } });
      return answers.filter((a) => a.taken).length;`, [width, height, channels, bands, Buffer.from(rgba).toString('base64'), file]);
    assert.equal(written, bands.length, 'each band was taken and the slice answered');
    assert.deepEqual(imageSize(file), [width, height]);
    assert.equal(tool('identify', ['-format', '%[channels]', file]).trim(), channels === 4 ? 'srgba' : 'srgb');
    const read = execFileSync('convert', [file, '-depth', '8', 'rgba:-'], { maxBuffer: 1 << 26 });
    const want = Buffer.from(rgba);
    const first = want.findIndex((b, i) => b !== read[i] && !(want[i | 3] === 0 && read[i | 3] === 0));
    assert.equal(first, -1, `${channels} channels: pixel ${Math.floor(first / 4)} differs: ${[...read.subarray(first & ~3, (first & ~3) + 4)]} ${[...want.subarray(first & ~3, (first & ~3) + 4)]}`);
  }
});

test('a failed write says why', async () => {
  fs.writeFileSync(app.path('plain-file'), 'x');
  await openDoc('fail/f.md', '# Fails\n');
  await exportTo('html', app.path('plain-file/sub/out.html'));
  const shown = await app.waitFor(`const t = document.querySelector('.toast');
    return t && t.textContent.startsWith('导出失败：') && t.textContent;`, { timeout: 60000 });
  assert.match(shown, /^导出失败：.+\(os error 20\)$/);
});

const flat = (text) => text.replace(/\s+/g, '');
const pdfText = (file) => tool('pdftotext', ['-layout', file, '-']);
const documentXml = (file) => tool('unzip', ['-p', file, 'word/document.xml']);
// The document's text runs, paragraphs on their own lines.
const wordText = (file) => documentXml(file).split('</w:p>')
  .map((p) => Array.from(p.matchAll(/<w:t(?:\s[^>]*)?>([^<]*)<\/w:t>/g), (m) => m[1]).join('')).join('\n').replace(/\u00a0/g, ' ');

// Exports one document and answers the written file, or the failure notice; both must come
// within the bound whatever the pictures do.
async function exportWithin(type, file, bound) {
  const started = Date.now();
  app.answerDialogs([file]);
  await app.run('commands.export(arguments[0])', [type]);
  const shown = await app.waitFor(`const t = document.querySelector('.toast');
    const text = t && t.firstChild.textContent;
    return !!text && /^导出(完成|失败)：/.test(text) && text;`, { timeout: bound });
  assert.ok(Date.now() - started < bound, `${type} took ${Date.now() - started} ms`);
  return shown;
}

test('pictures that cannot load become their alt text, and every export ends', async () => {
  const stalled = pictures.url('/stall.png');
  const refused = 'http://127.0.0.1:9/gone.png';
  await openDoc('missing/m.md', `# ![x](nothere.png) Title\n\nBefore ![缺失的图](nothere.png) after.\n\n` +
    `![慢图](${stalled}) ![断图](${refused}) ![蓝图](${pictures.url('/blue.png')})\n`);
  const cases = [
    { type: 'png', file: 'missing/m.png', check: (f) => assert.equal(imageSize(f)[0], 860) },
    {
      type: 'docx', file: 'missing/m.docx',
      check: (f, notice) => {
        const text = wordText(f);
        for (const alt of ['[x] Title', '[缺失的图]', '[慢图]', '[断图]']) assert.ok(text.includes(alt), alt + ' in ' + text);
        assert.ok(tool('unzip', ['-Z1', f]).split('\n').some((p) => /^word\/media\/.+\.png$/.test(p)), 'the served picture is in');
        assert.ok(notice.includes(stalled) && notice.includes(refused), notice);
        assert.ok(!notice.includes('/blue.png'), notice);
      },
    },
    {
      type: 'pdf', file: 'missing/m.pdf',
      check: (f) => {
        // Latin and Chinese runs come back in their own order: the words, not the brackets.
        const text = flat(tool('pdftotext', [f, '-']));
        for (const alt of ['[x]', '缺失的图', '慢图', '断图']) assert.ok(text.includes(alt), alt + ' in ' + text);
      },
    },
  ];
  for (const c of cases) {
    const file = app.path(c.file);
    const notice = await exportWithin(c.type, file, 30000);
    assert.match(notice, /^导出完成：/, c.type);
    c.check(file, notice);
  }
});

test('PDF: long code and wide tables print whole, light under a dark theme, at the document\'s name', async () => {
  const code = Array.from({ length: 120 }, (_, i) => `code line ${String(i + 1).padStart(3, '0')}`);
  const cell = (r, c) => `r${r}c${c}`;
  const rows = Array.from({ length: 16 }, (_, r) =>
    '| ' + Array.from({ length: 6 }, (_, c) => `${cell(r, c)} wide column words that need room`).join(' | ') + ' |');
  const table = ['| ' + Array.from({ length: 6 }, (_, c) => 'head ' + c).join(' | ') + ' |', '|' + '---|'.repeat(6), ...rows];
  await openDoc('flow/f.md', '# Flow\n\n```\n' + code.join('\n') + '\n```\n\n' + table.join('\n') + '\n');
  await app.run(`document.body.classList.add('dark');
    for (const [k, v] of Object.entries(arguments[0])) document.body.style.setProperty(k, v);`, [DARK]);
  try {
    // true: print to the file the dialog starts with.
    await exportTo('pdf', true);
    await exportNotice('导出完成：Flow.pdf');
  } finally {
    await app.run(`document.body.classList.remove('dark');
      for (const k of Object.keys(arguments[0])) document.body.style.removeProperty(k);`, [DARK]);
  }
  const out = app.path('flow/Flow.pdf');
  assert.equal(lastAsked('print').options.path, out);
  const text = flat(tool('pdftotext', [out, '-']));
  const cases = [
    ...code.map((line) => ({ what: 'code', want: flat(line) })),
    ...rows.flatMap((_, r) => Array.from({ length: 6 }, (__, c) => ({ what: 'table cell', want: cell(r, c) }))),
  ];
  const lost = cases.filter((c) => !text.includes(c.want));
  assert.deepEqual(lost, [], `${lost.length} of ${cases.length} pieces missing`);
  const page = app.path('flow/page');
  tool('pdftoppm', ['-r', '36', '-png', '-f', '1', '-l', '1', '-singlefile', out, page]);
  const brightness = Number(tool('convert', [page + '.png', '-colorspace', 'Gray', '-format', '%[fx:mean]', 'info:']));
  assert.ok(brightness > 0.8, `page 1 brightness ${brightness}`);
});

test('Word keeps whole formulas and code inside list items', async () => {
  await openDoc('word2/w.md', '# Kept\n\n$$\n\\frac{a}{b}\n$$\n\n- item one\n\n  ```\n  listed code line\n  ```\n\n- item two\n');
  const out = app.path('word2/w.docx');
  await exportTo('docx', out);
  await exportNotice('导出完成：w.docx');
  const media = tool('unzip', ['-Z1', out]).split('\n').filter((p) => /^word\/media\/.+\.png$/.test(p));
  assert.equal(media.length, 1, media.join(' '));
  const formula = app.path('word2/formula.png');
  fs.writeFileSync(formula, execFileSync('unzip', ['-p', out, media[0]]));
  // Ink per row: the fraction bar is the fullest row, and the denominator's rows lie below it.
  const h = imageSize(formula)[1];
  const rows = tool('convert', [formula, '-colorspace', 'Gray', '-negate', '-scale', `1x${h}!`, '-depth', '8', 'txt:-'])
    .split('\n').slice(1).filter(Boolean).map((line) => Number(/\((\d+)/.exec(line.split(':')[1])[1]) / 255);
  const bar = rows.indexOf(Math.max(...rows));
  const below = rows.slice(bar + 1).filter((ink) => ink > 0.05).length;
  assert.ok(below >= h / 10, `${below} inked rows below the bar at ${bar} of ${h}`);
  const text = wordText(out);
  for (const want of ['item one', 'listed code line', 'item two']) assert.ok(text.includes(want), want + ' in ' + text);
});

// Each block kind once, and two ordered lists apart: each list counts from 1 again.
const ORDER_DOC = [
  '# Order', '',
  'Lead with **bold**, *slanted* and [a link](https://example.com/).', '',
  '1. first', '2. second', '   1. inner', '3. third', '',
  'Between the lists.', '',
  '1. again', '2. more', '',
  '- dot', '  - inner dot', '',
  '| key | value |', '|---|---|', '| a | 1 |', '',
  '```', 'const x = 1;', '```', '',
  '- listed', '', '  ```', '  listed code', '  ```', '',
  '> quoted', '',
].join('\n');

test('Word: LibreOffice reads every block in order, and each ordered list from 1', async () => {
  await openDoc('order/o.md', ORDER_DOC);
  const out = app.path('order/o.docx');
  await exportTo('docx', out);
  await exportNotice('导出完成：o.docx');
  tool('soffice', ['--headless', `-env:UserInstallation=file://${app.path('lo-profile')}`, '--convert-to', 'txt:Text',
    '--outdir', app.path('order'), out]);
  const lines = fs.readFileSync(app.path('order/o.txt'), 'utf8').replace(/^\uFEFF/, '').split(/\r?\n/)
    .map((line) => line.replace(/\u00a0/g, ' ').trim()).filter(Boolean);
  assert.deepEqual(lines, [
    'Order', 'Lead with bold, slanted and a link.',
    '1. first', '2. second', '1. inner', '3. third', 'Between the lists.', '1. again', '2. more',
    '• dot', '◦ inner dot', 'key', 'value', 'a', '1', 'const x = 1;', '• listed', 'listed code', 'quoted',
  ]);
});

const radicals = (text) => Array.from(text).filter((c) => /[\u2e80-\u2eff\u2f00-\u2fdf]/u.test(c));
const pageCount = (file) => Number(/Pages:\s+(\d+)/.exec(tool('pdfinfo', [file]))[1]);
const pageText = (file, n) => tool('pdftotext', ['-f', String(n), '-l', String(n), file, '-']);
// Bookmarks as "level title @ page", depth first.
function bookmarks(file) {
  const { outlines } = JSON.parse(tool('qpdf', ['--json', '--json-key=outlines', file]));
  const out = [];
  const walk = (items, level) => items.forEach((o) => {
    out.push({ level, title: o.title, page: o.destpageposfrom1 });
    walk(o.kids, level + 1);
  });
  walk(outlines, 1);
  return out;
}

test('PDF: Chinese text, title, page numbers and bookmarks as printed', async () => {
  const chinese = '这是一段中文正文：一文用长页，长页用一文。';
  const filler = (n) => Array.from({ length: 28 }, (_, i) => `第${n}节的段落 ${i + 1}，页面内容长。`).join('\n\n');
  const headings = [
    { level: 1, title: '一文用长页' },
    { level: 2, title: '第一节 用' },
    { level: 3, title: 'Deep 页' },
    { level: 2, title: '第二节 长' },
    { level: 2, title: 'Summary 文' },
  ];
  // The last heading's words also stand in a paragraph before it: the heading is the one drawn large.
  const md = `# 一文用长页\n\n${chinese}\n\n## 第一节 用\n\n${filler(1)}\n\n### Deep 页\n\n${filler(2)}\n\n` +
    `## 第二节 长\n\nSummary 文 in a paragraph.\n\n${filler(3)}\n\n## Summary 文\n\nend\n`;
  await openDoc('finish/f.md', md);
  const out = app.path('finish/out.pdf');
  await exportTo('pdf', out);
  await exportNotice('导出完成：out.pdf');
  const pages = pageCount(out);
  assert.ok(pages >= 3, `${pages} pages`);
  const text = tool('pdftotext', [out, '-']);
  const marks = bookmarks(out);
  const cases = [
    { what: 'title', got: () => /Title:\s+(.*)/.exec(tool('pdfinfo', [out]))[1], want: '一文用长页' },
    { what: 'Chinese text', got: () => flat(text).includes(flat(chinese)), want: true },
    { what: 'no radicals', got: () => radicals(text), want: [] },
    {
      what: 'page numbers',
      got: () => Array.from({ length: pages }, (_, i) => pageText(out, i + 1).trim().split('\n').pop().replace(/\s+/g, '')),
      want: Array.from({ length: pages }, (_, i) => `${i + 1}/${pages}`),
    },
    { what: 'bookmarks', got: () => marks.map((m) => [m.level, m.title]), want: headings.map((h) => [h.level, h.title]) },
    {
      what: 'bookmark pages',
      got: () => marks.map((m) => flat(pageText(out, m.page)).includes(flat(m.title)) && m.page > 0),
      want: headings.map(() => true),
    },
    { what: 'the last heading, not its words in a paragraph pages before', got: () => marks[4].page, want: pages },
  ];
  for (const c of cases) assert.deepEqual(c.got(), c.want, c.what);

  // Settings off: the title stays, the rest does not come.
  const off = { ...PDF_SETTINGS, pageNumbers: false, outline: false };
  await app.invoke('set_settings', { patch: { pdf: off } });
  try {
    const plain = app.path('finish/plain.pdf');
    await exportTo('pdf', plain);
    await exportNotice('导出完成：plain.pdf');
    assert.match(tool('pdfinfo', [plain]), /Title:\s+一文用长页/);
    // Without bookmarks the pages' text is not read, yet its characters are mended all the same.
    assert.deepEqual(radicals(tool('pdftotext', [plain, '-'])), []);
    assert.deepEqual(bookmarks(plain), []);
    assert.doesNotMatch(pageText(plain, 1), /1\s*\/\s*\d/);
  } finally {
    await app.invoke('set_settings', { patch: { pdf: PDF_SETTINGS } });
  }
});

test('PDF finishing that fails leaves the printed file as it was', async () => {
  const file = app.path('finish/not-a.pdf');
  fs.writeFileSync(file, 'printed bytes, not a PDF');
  const r = await app.invoke('finish_pdf', { path: file, title: 't', pageNumbers: true, outline: true, headings: [{ text: 'h', level: 1 }] });
  assert.equal(r.ok, false);
  assert.equal(fs.readFileSync(file, 'utf8'), 'printed bytes, not a PDF');
  const bad = await app.invoke('finish_pdf', { path: file, title: 't', pageNumbers: true, outline: true, headings: [{ text: 'h', level: 9 }] });
  assert.equal(bad.ok, false);
});

test('Word: parts deflated, a text document small', async () => {
  const md = Array.from({ length: 400 }, (_, i) => `Paragraph ${i} 中文段落，内容重复以便压缩。 ` + 'words '.repeat(30)).join('\n\n') + '\n';
  await openDoc('zip/z.md', '# Zipped\n\n' + md);
  const out = app.path('zip/z.docx');
  await exportTo('docx', out);
  await exportNotice('导出完成：z.docx');
  const listing = tool('unzip', ['-v', out]).split('\n');
  // Length, method, size, ratio, date, time, CRC, name; folders are empty and stay stored.
  const entries = listing.map((l) => l.trim().split(/\s+/)).filter((e) => e.length === 8 && /^\d+$/.test(e[0]) && !e[7].endsWith('/'));
  assert.ok(entries.length >= 8, listing.join('\n'));
  assert.deepEqual(entries.filter((e) => !e[1].startsWith('Defl')).map((e) => e[7]), []);
  const stored = entries.reduce((n, e) => n + Number(e[0]), 0);
  const size = fs.statSync(out).size;
  assert.ok(size * 5 < stored, `${size} bytes for ${stored} bytes of parts`);
  assert.match(wordText(out), /Paragraph 399 中文段落/);
});

// Pictures of each kind the converter takes, each several times with its own pixels, in paragraphs,
// beside text, in a list and in a table: each must reach the file with its bytes, its size and its
// place, for Word's readers to show.
test('Word: many pictures of each kind keep their bytes, size and order; LibreOffice and pandoc read them', async () => {
  const kinds = [
    { ext: 'png', make: (f, i) => tool('convert', ['-size', `${40 + i}x${30 + i}`, 'xc:', '+noise', 'Random', '-depth', '8', f]) },
    { ext: 'jpg', make: (f, i) => tool('convert', ['-size', `${50 + i}x${20 + i}`, 'plasma:', '-quality', '85', f]) },
    { ext: 'gif', make: (f, i) => tool('convert', ['-size', `${25 + i}x${35 + i}`, 'xc:', '+noise', 'Random', '-colors', '16', f]) },
    {
      ext: 'svg',
      make: (f, i) => fs.writeFileSync(f, `<svg xmlns="http://www.w3.org/2000/svg" width="${30 + i}" height="${20 + i}">` +
        `<rect width="${10 + i}" height="10" fill="#${i}0a0c0"/></svg>`),
      size: (i) => [30 + i, 20 + i],
    },
  ];
  const pictures = [];
  for (const kind of kinds) {
    for (let i = 0; i < 4; i++) {
      const name = `${kind.ext}${i}.${kind.ext}`;
      const file = app.path('many/pics/' + name);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      kind.make(file, i);
      const size = kind.size ? kind.size(i) : imageSize(file);
      pictures.push({ name, alt: `${kind.ext} ${i}`, bytes: fs.readFileSync(file), size, drawing: kind.ext === 'svg' });
    }
  }
  const md = (p) => `![${p.alt}](pics/${p.name})`;
  const byName = (name) => pictures.find((p) => p.name === name);
  const [inline, listed, celled] = ['svg0.svg', 'jpg0.jpg', 'gif0.gif'].map(byName);
  const order = [inline, listed, celled, ...pictures.filter((p) => ![inline, listed, celled].includes(p))];
  await openDoc('many/m.md', [
    '# Many', '', `Before ${md(inline)} after.`, '', `- listed ${md(listed)}`, '', '| cell |', '|---|', `| ${md(celled)} |`, '',
    ...order.slice(3).flatMap((p) => [md(p), '']),
  ].join('\n'));
  const out = app.path('many/m.docx');
  await exportTo('docx', out);
  await exportNotice('导出完成：m.docx');

  const xml = documentXml(out);
  const rels = tool('unzip', ['-p', out, 'word/_rels/document.xml.rels']);
  const target = (id) => new RegExp(`Id="${id}"[^>]*Target="([^"]+)"|Target="([^"]+)"[^>]*Id="${id}"`).exec(rels).slice(1).find(Boolean);
  const drawn = Array.from(xml.matchAll(/<wp:extent cx="(\d+)" cy="(\d+)"\/>[\s\S]*?r:embed="(rId\d+)"/g), (m) => ({
    emu: [Number(m[1]), Number(m[2])],
    part: target(m[3]),
    bytes: execFileSync('unzip', ['-p', out, 'word/' + target(m[3])]),
  }));
  assert.equal(drawn.length, order.length);
  drawn.forEach((d, i) => {
    const p = order[i];
    assert.ok(d.bytes.equals(p.bytes), `${p.name}: ${d.bytes.length} bytes in the file for ${p.bytes.length}`);
    assert.deepEqual(d.emu.map((e) => Math.round(e / 9525)), p.size, p.name);
  });

  tool('soffice', ['--headless', `-env:UserInstallation=file://${app.path('lo-profile')}`, '--convert-to', 'pdf', '--outdir', app.path('many'), out]);
  // Page, number, type, width, height, ...: a picture's own pixels, whatever the page's scale; an
  // SVG is drawn, not a picture there.
  const shown = tool('pdfimages', ['-list', app.path('many/m.pdf')]).split('\n').slice(2).map((line) => line.trim().split(/\s+/))
    .filter((cols) => cols[2] === 'image').map((cols) => cols.slice(3, 5).map(Number));
  assert.deepEqual(shown, order.filter((p) => !p.drawing).map((p) => p.size));

  const markdown = tool('pandoc', ['-f', 'docx', '-t', 'markdown', out]);
  assert.deepEqual(Array.from(markdown.matchAll(/!\[[^\]]*\]\(([^)\s]+)/g), (m) => m[1]), drawn.map((d) => d.part));
  for (const text of ['Before', 'after.', 'listed']) assert.ok(markdown.includes(text), text + ' in ' + markdown);
});

// The print reads local pictures from their files: each picture is on its page, and pictures of
// the same bytes are one picture in the file, as when they were carried as equal data.
test('PDF: local pictures from their files, equal ones kept once', async () => {
  const one = redPng('printed/a b.png', 40);
  fs.copyFileSync(one, app.path('printed/copy.png'));
  tool('convert', ['-size', '30x20', 'xc:#0000ff', app.path('printed/blue.png')]);
  await openDoc('printed/p.md', '# Pictures\n\n![a](a%20b.png)\n\n![copy](copy.png)\n\n![blue](blue.png)\n');
  const out = app.path('printed/out.pdf');
  await exportTo('pdf', out);
  await exportNotice('导出完成：out.pdf');
  // Page, number, type, width, height, color, comp, bpc, enc, interp, object, ...
  const shown = tool('pdfimages', ['-list', out]).split('\n').slice(2).map((line) => line.trim().split(/\s+/))
    .filter((cols) => cols[2] === 'image');
  assert.deepEqual(shown.map((cols) => cols.slice(3, 5).map(Number)), [[40, 40], [40, 40], [30, 20]]);
  const objects = shown.map((cols) => cols[10]);
  assert.equal(objects[0], objects[1]);
  assert.notEqual(objects[0], objects[2]);
  assert.doesNotMatch(tool('pdftotext', [out, '-']), /\[(a|copy|blue)\]/);
});

// The page skips the native trip for markup with no local picture left: its answer must be the
// native one for every kind of address, pictures that need the trip or not.
test('pictures put into the markup: the same answer with or without the native trip', async () => {
  const picture = redPng('inline/pic.png', 8);
  const doc = app.path('inline/doc.md');
  const data = 'data:image/png;base64,' + fs.readFileSync(picture).toString('base64');
  const cases = [
    { name: 'data only', html: `<p><img alt="a" src="${data}"></p>` },
    { name: 'web only', html: `<img src="https://example.invalid/a.png"><img src='http://example.invalid/b.png'>` },
    { name: 'data and web', html: `<img src="${data}"> <img src="HTTPS://example.invalid/c.png">` },
    { name: 'relative', html: '<img src="pic.png">', inlined: true },
    { name: 'relative, no document', html: '<img src="pic.png">', docPath: null },
    { name: 'file address', html: `<img src="file://${picture}">`, inlined: true },
    { name: 'asset address', html: `<img alt="x" src="asset://localhost/${encodeURIComponent(picture)}">`, inlined: true },
    { name: 'asset over http', html: `<img src="http://asset.localhost/${encodeURIComponent(picture)}">`, inlined: true },
    { name: 'upper case tag', html: '<IMG SRC="pic.png">' },
    { name: 'unquoted', html: '<img src=pic.png>' },
    { name: 'data first, local later', html: `<img src="${data}"><img\nsrc='pic.png'>`, inlined: true },
  ];
  for (const c of cases) {
    const docPath = 'docPath' in c ? c.docPath : doc;
    const [paged, native] = await inPage(`return [await window.api.inlineImages(args[0], args[1]),
      new TextDecoder().decode(await window.api.invoke('inline_images', { html: args[0], docPath: args[1] }))];`, [c.html, docPath]);
    assert.equal(paged, native, c.name);
    assert.equal(paged !== c.html, !!c.inlined, c.name + ': inlined');
  }
});

// The page is written as a JSON string, as raw bytes, or in pieces under a ticket when the
// call cannot carry it whole: each way the same bytes land, and a path that cannot be written
// fails with the same words.
test('a page written as text: the same file and the same failure each way it crosses', async () => {
  const text = '<!DOCTYPE html>\n<p>页面 ✓ \u{20000}</p>\n'.repeat(3000);
  fs.writeFileSync(app.path('plain-text-file'), 'x');
  const ways = {
    json: `await window.api.invoke('write_text', { path: args[0], content: args[1] });`,
    raw: `await window.api.invoke('write_text', new TextEncoder().encode(args[1]), { headers: { 'x-path': encodeURIComponent(args[0]) } });`,
    pieces: `const bytes = new TextEncoder().encode(args[1]);
      const { ticket, piece } = await window.api.invoke('write_binary_begin', { path: args[0], root: null, size: bytes.length });
      for (let i = 0; i * piece < bytes.length; i++) {
        await window.api.invoke('write_binary_piece', bytes.subarray(i * piece, (i + 1) * piece),
          { headers: { 'x-ticket': String(ticket), 'x-index': String(i) } });
      }
      await window.api.invoke('write_text', new Uint8Array(0), { headers: { 'x-path': encodeURIComponent(args[0]), 'x-ticket': String(ticket) } });`,
  };
  const failures = [];
  for (const [way, body] of Object.entries(ways)) {
    const file = app.path(`text-ways/${way}.html`);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, 'an older and longer file '.repeat(10000));
    await inPage(body, [file, text]);
    assert.equal(fs.readFileSync(file, 'utf8'), text, way);
    failures.push(await inPage(`try { ${body} return 'written'; } catch (e) { return String(e); }`,
      [app.path('plain-text-file/sub/out.html'), text]));
  }
  assert.match(failures[0], /\(os error 20\)$/);
  assert.deepEqual(failures, [failures[0], failures[0], failures[0]]);
});
