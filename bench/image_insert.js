'use strict';
// Pictures into a document: a 12 MP PNG re-encoded at 1920 px in the page (WebP through the native
// encoder, JPEG on the canvas) against cwebp and ImageMagick; ten 1 MB screenshots pasted with
// Ctrl+V from the X clipboard against ten `xclip -o` reads of that clipboard into a file (the same
// transfer and write, by an outside tool) and against ten direct save_image calls (no transfer); ten
// 1 MB pictures the page holds inserted and ten 1 MB picture files dropped, each against ten direct
// save_image calls. Printed, never asserted.
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const { launch, Keys } = require('../tests/e2e/harness');
const { started } = require('../tests/e2e/editor_support');
const b = require('./support');

const RUNS = 3;
const SHOTS = 10;
const START = '# Bench\n\n';
// Each run inserts into the document as it was opened, as the peer's calls write into no growing text.
const FRESH = `Object.assign(activeTab, { content: ${JSON.stringify(START)}, saved: ${JSON.stringify(START)}, normalized: false, dirty: false });
  loadTab(activeTab);`;

function timed(fn) {
  const t0 = b.nowNs();
  fn();
  return Number(b.nowNs() - t0) / 1e6;
}

async function inPage(app, body, args = []) {
  await app.run(
    `const args = arguments; window.__bench = { done: false };
     (async () => { ${body} })().then((value) => { window.__bench = { done: true, value }; },
       (e) => { window.__bench = { done: true, error: String((e && e.message) || e) }; });`,
    args
  );
  const r = await app.waitFor('return window.__bench.done && window.__bench', { timeout: 600000 });
  if (r.error) throw new Error(r.error);
  return r.value;
}

// A File made from bytes sends them to WebKit's store of files after the constructor returns, and
// a picture the page holds has long arrived there: a byte read back from each File comes only once
// its bytes are in, so the insert is timed from there and not while the Files are still being made.
const SETTLED = 'await Promise.all(files.map((f) => f.slice(0, 1).arrayBuffer()));';

// Each paste from its event to its reference put into the editor, the ten added up: the keys
// between them are no wait of the program's.
const WATCH_PASTES = `window.__pastes = [];
  if (!window.__watching) {
    window.__watching = true;
    window.addEventListener('paste', (e) => window.__pastes.push({ from: e.timeStamp }), true);
    const put = placeImages;
    placeImages = (...a) => {
      put(...a);
      const last = window.__pastes[window.__pastes.length - 1];
      if (last && last.to === undefined) last.to = performance.now();
    };
  }`;

async function pasteShots(app) {
  await app.run(`${FRESH} state.settings.imageCompress = 'off'; ${WATCH_PASTES} editorEl().focus();`);
  for (let k = 1; k <= SHOTS; k++) {
    await app.keys([Keys.CTRL, 'v']);
    await app.waitFor(`return window.__pastes.length === ${k} && window.__pastes[${k - 1}].to !== undefined`, { timeout: 60000 });
  }
  return app.run('return window.__pastes.reduce((sum, p) => sum + p.to - p.from, 0)');
}

// The outside tool's read of the same clipboard, each into a file of its own.
function xclipReads(app) {
  return timed(() => {
    for (let k = 0; k < SHOTS; k++) {
      const out = fs.openSync(app.path(`xclip${k}.png`), 'w');
      try {
        execFileSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], { env: app.env, stdio: ['ignore', out, 'ignore'] });
      } finally {
        fs.closeSync(out);
      }
    }
  });
}

function ownClipboard(app, png) {
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i', png], { env: app.env, stdio: 'ignore' });
  app.procs.push(owner);
  for (let i = 0; i < 200; i++) {
    try {
      const targets = execFileSync('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'], { env: app.env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      if (targets.includes('image/png')) return;
    } catch {
      // not owned yet
    }
    execFileSync('sleep', ['0.05']);
  }
  throw new Error('the clipboard never offered the picture');
}

async function main() {
  const app = await launch({ files: { 'notes/doc.md': START }, args: ['notes/doc.md'] });
  try {
    await started(app);
    const big = app.path('big.png');
    execFileSync('convert', ['-size', '4000x3000', 'plasma:fractal', big]);
    const shot = app.path('shot.png');
    // Noise: about 1 MB that no encoder shrinks.
    execFileSync('convert', ['-size', '580x580', 'xc:', '+noise', 'Random', '-depth', '8', shot]);
    await inPage(app, 'window.__big = new File([await window.api.readBinary(args[0])], "big.png", { type: "image/png" }); window.__shot = await window.api.readBinary(args[1]);', [big, shot]);

    for (const [mode, peer] of [
      ['webp', () => execFileSync('cwebp', ['-quiet', '-q', '85', '-resize', '1920', '0', big, '-o', app.path('peer.webp')])],
      ['jpeg', () => execFileSync('convert', [big, '-resize', '1920x', '-quality', '85', app.path('peer.jpg')])],
    ]) {
      const page = [];
      const native = [];
      for (let i = 0; i < RUNS; i++) {
        page.push(await inPage(app, `Object.assign(state.settings, { imageCompress: args[0], imageMaxWidth: 1920, imageQuality: 0.85 });
          const t0 = performance.now(); const out = await compressImage(window.__big);
          if (out === window.__big) throw new Error('not re-encoded'); return performance.now() - t0;`, [mode]));
        native.push(timed(peer));
      }
      console.log(`12 MP PNG to ${mode} at 1920 px, page vs peer: ${b.ms(b.median(page))} vs ${b.ms(b.median(native))} = ${b.ratio(b.median(page), b.median(native), 2)}`);
    }

    ownClipboard(app, shot);
    const pasted = [];
    const xclip = [];
    const inserted = [];
    const direct = [];
    for (let i = 0; i < RUNS; i++) {
      pasted.push(await pasteShots(app));
      xclip.push(xclipReads(app));
      inserted.push(await inPage(app, `${FRESH} state.settings.imageCompress = 'off';
        const files = Array.from({ length: ${SHOTS} }, (_, k) => new File([window.__shot], 'shot' + k + '.png', { type: 'image/png' }));
        ${SETTLED}
        const t0 = performance.now(); await insertImages(files); return performance.now() - t0;`));
      direct.push(await inPage(app, `const t0 = performance.now();
        for (let k = 0; k < ${SHOTS}; k++) await window.api.saveImage({ docPath: state.filePath, name: 'direct' + k + '.png', data: window.__shot, upload: false });
        return performance.now() - t0;`));
    }
    console.log(`ten 1 MB screenshots pasted vs ten xclip reads of the clipboard into files: ${b.ms(b.median(pasted))} vs ${b.ms(b.median(xclip))} = ${b.ratio(b.median(pasted), b.median(xclip), 1.5)}`);
    console.log(`ten 1 MB screenshots pasted vs ten save_image calls (no clipboard transfer): ${b.ms(b.median(pasted))} vs ${b.ms(b.median(direct))} = ${b.ratio(b.median(pasted), b.median(direct), 1.5)}`);
    console.log(`ten 1 MB pictures the page holds inserted vs ten save_image calls: ${b.ms(b.median(inserted))} vs ${b.ms(b.median(direct))} = ${b.ratio(b.median(inserted), b.median(direct), 1.5)}`);

    const files = Array.from({ length: 10 }, (_, k) => {
      const file = app.path(`drop/shot${k}.png`);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.copyFileSync(shot, file);
      return file;
    });
    const dropped = [];
    for (let i = 0; i < RUNS; i++) {
      dropped.push(await inPage(app, `${FRESH} state.settings.imageCompress = 'off';
        const t0 = performance.now(); await tbOnDrop({ paths: args[0], position: null }); return performance.now() - t0;`, [files]));
    }
    console.log(`ten 1 MB picture files dropped vs ten save_image calls: ${b.ms(b.median(dropped))} vs ${b.ms(b.median(direct))} = ${b.ratio(b.median(dropped), b.median(direct), 1.5)}`);
    fs.rmSync(path.join(app.root, 'notes', 'assets'), { recursive: true, force: true });
  } finally {
    await app.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
