'use strict';
// Exports of a 200 KB document with 50 formulas, 5 diagrams and 100 local pictures of 100 KB:
// each type's time to its file against rendering the same document, Word also against
// LibreOffice converting the exported HTML; and the memory of a 40 000 px long picture against
// the idle window. Each type's stages in the page are printed beside it (bench/export_stages.js).
// With PENLUME_EXPORT_KEEP set to a folder, the first file of each type is kept there for
// comparing two builds' outputs. Printed, never asserted.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { launch } = require('../tests/e2e/harness');
const { editorPid } = require('../tests/e2e/editor_support');
const b = require('./support');
const { installStages, stagesBegin, stagesEnd } = require('./export_stages');

const RUNS = Number(process.env.PENLUME_EXPORT_RUNS) || 3;
// PENLUME_EXPORT_ONLY=html,png times those types alone, without the LibreOffice and memory parts.
const ONLY = process.env.PENLUME_EXPORT_ONLY ? process.env.PENLUME_EXPORT_ONLY.split(',') : null;

function benchDocument(root) {
  const pictures = path.join(root, 'pics');
  fs.mkdirSync(pictures, { recursive: true });
  const one = path.join(pictures, 'p0.png');
  // Noise does not compress: about 100 KB of PNG. Seeded and undated, so two builds' kept
  // files can be compared byte for byte.
  execFileSync('convert', ['-seed', '1', '-size', '182x182', 'xc:', '+noise', 'Random', '-depth', '8',
    '-define', 'png:exclude-chunks=date,time', one]);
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

// From the command to the last file on disk, with the page's stages on the way.
async function timeExport(app, type, target) {
  app.answerDialogs([target]);
  await stagesBegin(app);
  const t = b.nowNs();
  await inPage(app, 'await exportDoc(args[0]);', [type]);
  if (type === 'pdf') await until(() => pdfReadable(target));
  const total = Number(b.nowNs() - t) / 1e6;
  return { total, stages: await stagesEnd(app) };
}

// The native inlining of the export's own markup, on its own.
const inlineTime = (app, type) => inPage(app, `const html = await buildExportHTML(args[0]);
  const t = performance.now();
  await window.api.inlineImages(html, activeTab.filePath);
  return performance.now() - t;`, [type]);

function stageLine(runs, inline) {
  const names = [...new Set(runs.flatMap((r) => Object.keys(r.stages)))];
  const parts = names.map((name) => {
    const xs = runs.map((r) => r.stages[name] || 0);
    return name.endsWith('_count') ? `${name} ${b.median(xs)}` : `${name} ${b.median(xs).toFixed(0)}`;
  });
  return parts.concat(`inline_images ${inline.toFixed(0)}`).join(', ') + ' ms (medians)';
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
    console.log(`renderMarkdown of the document: ${b.ms(base)} (runs ${render.map((x) => x.toFixed(0)).join(', ')})`);
    await installStages(app);
    const goals = { html: 1.5, pdf: 3, png: 4, docx: 4 };
    const times = {};
    for (const type of ONLY || ['html', 'pdf', 'png', 'docx']) {
      const runs = [];
      for (let i = 0; i < RUNS; i++) runs.push(await timeExport(app, type, app.path(`out-${type}-${i}.${type}`)));
      const totals = runs.map((r) => r.total);
      times[type] = b.median(totals);
      console.log(`export ${type}: ${b.ms(times[type])} (runs ${totals.map((x) => x.toFixed(0)).join(', ')}), ` +
        `${b.ratio(times[type], base, goals[type])} of renderMarkdown`);
      console.log(`  stages: ${stageLine(runs, await inlineTime(app, type))}`);
    }

    // The files kept for comparing two builds' outputs.
    const keep = process.env.PENLUME_EXPORT_KEEP;
    if (keep) {
      fs.mkdirSync(keep, { recursive: true });
      for (const name of fs.readdirSync(app.root).filter((n) => /^out-\w+-0\b/.test(n))) fs.copyFileSync(app.path(name), path.join(keep, name));
    }
    if (ONLY) return;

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
