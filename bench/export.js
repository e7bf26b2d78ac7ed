'use strict';
// Exports of a 200 KB document with 50 formulas, 5 diagrams and 100 local pictures of 100 KB:
// each type's time to its file against rendering the same document, Word also against
// LibreOffice converting the exported HTML; and the memory of a 40 000 px long picture against
// the idle window. Printed, never asserted.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { launch } = require('../tests/e2e/harness');
const { editorPid } = require('../tests/e2e/editor_support');
const b = require('./support');

const RUNS = 3;

function benchDocument(root) {
  const pictures = path.join(root, 'pics');
  fs.mkdirSync(pictures, { recursive: true });
  const one = path.join(pictures, 'p0.png');
  // Noise does not compress: about 100 KB of PNG.
  execFileSync('convert', ['-size', '182x182', 'xc:', '+noise', 'Random', '-depth', '8', one]);
  for (let i = 1; i < 100; i++) fs.copyFileSync(one, path.join(pictures, `p${i}.png`));
  const text = b.prose(200 * 1024).split('\n\n');
  const blocks = [];
  for (let i = 0; i < text.length; i++) {
    blocks.push(text[i]);
    if (i < 50) blocks.push(`$$\n\\sum_{k=1}^{${i + 2}} \\frac{k^2}{${i + 1}} = x_{${i}}\n$$`);
    if (i < 5) blocks.push('```mermaid\ngraph TD\n  A' + i + ' --> B' + i + '\n  B' + i + ' --> C' + i + '\n```');
    if (i < 100) blocks.push(`![p${i}](pics/p${i}.png)`);
  }
  const doc = path.join(root, 'bench.md');
  fs.writeFileSync(doc, blocks.join('\n\n') + '\n');
  return doc;
}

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

async function until(check, timeout = 600000) {
  const end = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out');
    await b.sleep(20);
  }
}

const pdfReadable = (file) => {
  try {
    execFileSync('pdfinfo', [file], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};

// From the command to the last file on disk.
async function timeExport(app, type, target) {
  app.answerDialogs([target]);
  const t = b.nowNs();
  await inPage(app, 'await exportDoc(args[0]);', [type]);
  if (type === 'pdf') await until(() => pdfReadable(target));
  return Number(b.nowNs() - t) / 1e6;
}

function timeSoffice(html, outDir, profile) {
  const t = b.nowNs();
  execFileSync('soffice', ['--headless', `-env:UserInstallation=file://${profile}`, '--convert-to', 'docx:MS Word 2007 XML',
    '--outdir', outDir, html], { stdio: 'ignore' });
  return Number(b.nowNs() - t) / 1e6;
}

(async () => {
  // GTK's print dialog needs the MIME database to draw its icons; nothing else from the machine.
  const dataDirs = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-export-data-'));
  fs.symlinkSync('/usr/share/mime', path.join(dataDirs, 'mime'));
  const app = await launch({
    settings: { recent: ['x'], pdf: { pageSize: 'A4', margin: 'default', pageNumbers: true } },
    env: { XDG_DATA_DIRS: dataDirs },
  });
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab && !!vditor', { timeout: 60000 });
    const doc = benchDocument(app.root);
    await inPage(app, 'await cmdOpenPath(args[0]);', [doc]);
    await app.waitFor('return activeTab && activeTab.filePath === arguments[0]', { args: [doc], timeout: 60000 });

    const render = [];
    for (let i = 0; i < RUNS; i++) {
      render.push(await inPage(app, `const t = performance.now();
        (await renderMarkdown(activeMarkdown(), false)).remove();
        return performance.now() - t;`));
    }
    const base = b.median(render);
    console.log(`renderMarkdown of the document: ${b.ms(base)}`);
    const goals = { html: 1.5, pdf: 3, png: 4, docx: 4 };
    const times = {};
    for (const type of ['html', 'pdf', 'png', 'docx']) {
      const runs = [];
      for (let i = 0; i < RUNS; i++) runs.push(await timeExport(app, type, app.path(`out-${type}-${i}.${type}`)));
      times[type] = b.median(runs);
      console.log(`export ${type}: ${b.ms(times[type])}, ${b.ratio(times[type], base, goals[type])} of renderMarkdown`);
    }

    const profile = app.path('lo-profile');
    timeSoffice(app.path('out-html-0.html'), app.path('lo-warm'), profile);
    const soffice = b.median([0, 1, 2].map(() => timeSoffice(app.path('out-html-0.html'), app.path('lo-out'), profile)));
    console.log(`soffice --convert-to docx of the exported HTML: ${b.ms(soffice)}; Word export ${b.ratio(times.docx, soffice, 1)}`);

    const tall = app.path('tall.md');
    fs.writeFileSync(tall, '# Tall\n\nA short text on a long page.\n');
    await inPage(app, 'await cmdOpenPath(args[0]);', [tall]);
    await app.waitFor('return activeTab && activeTab.filePath === arguments[0]', { args: [tall], timeout: 60000 });
    const pid = editorPid(app);
    const idle = await b.settledPss(pid);
    await app.run('state.settings.customCSS = "body{height:40000px}"');
    let peak = 0;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        peak = Math.max(peak, b.treePss(pid));
        await b.sleep(50);
      }
    })();
    app.answerDialogs([app.path('tall.png')]);
    await inPage(app, 'await exportDoc("png");');
    sampling = false;
    await sampler;
    console.log(`PNG of a 40 000 px page: peak PSS ${peak.toFixed(0)} MB against idle ${idle.toFixed(0)} MB, ` +
      b.ratio(peak, idle, 3));
  } finally {
    await app.close();
    fs.rmSync(dataDirs, { recursive: true, force: true });
  }
})().catch((e) => {
  console.log('export benchmark failed: ' + e.message);
});
