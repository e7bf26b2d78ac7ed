'use strict';
// The stages of an export, timed in the page: each stage function is wrapped and its calls are
// kept as intervals; a stage's time is the wall time its intervals cover (diagrams and pictures
// run side by side). The shell's own half is timed as a whole and by what it calls on the page.

// Installed once: the page's stage functions are globals of its classic scripts.
const PROBE = `
  if (window.__stages) return;
  const marks = (window.__stages = []);
  const note = (name, start) => marks.push({ name, start, end: performance.now() });
  const timed = (owner, key, name) => {
    const fn = owner[key];
    if (typeof fn !== 'function' || fn.__timed) return;
    const wrapped = function (...a) {
      const start = performance.now();
      const out = fn.apply(this, a);
      if (out && typeof out.then === 'function') out.then(() => note(name, start), () => note(name, start));
      else note(name, start);
      return out;
    };
    wrapped.__timed = true;
    owner[key] = wrapped;
  };
  for (const [key, name] of [['kitPreview', 'render'], ['kitPlainPreview', 'render'], ['kitDrawn', 'diagrams'],
    ['exportPause', 'settling'], ['mathToSVG', 'formulas'], ['svgToImg', 'pictures'], ['docxPrepare', 'word_prepare'],
    ['buildExportHTML', 'build_html']]) timed(window, key, name);
  // A long picture's bands, drawn and read back in the page.
  if (window.OffscreenCanvasRenderingContext2D) {
    for (const key of ['drawImage', 'getImageData']) timed(OffscreenCanvasRenderingContext2D.prototype, key, 'png_bands');
  }
  timed(window.api, 'exportDoc', 'shell_export');
  const kitScript = () => window.mermaid && timed(window.mermaid, 'render', 'mermaid_render');
  kitScript();
  const NativeWorker = window.Worker;
  window.Worker = function (...a) {
    const w = new NativeWorker(...a);
    const post = w.postMessage.bind(w);
    // A slice's encoding: from its first band to its file.
    let start = 0;
    w.addEventListener('message', (e) => {
      if (e.data && e.data.png) note('png_encode', start);
    });
    w.postMessage = (...m) => {
      if (m[0] && m[0].begin) start = performance.now();
      post(...m);
    };
    return w;
  };
  let converter = window.HTMLToDOCX;
  Object.defineProperty(window, 'HTMLToDOCX', { configurable: true, get: () => converter, set: (f) => {
    converter = f;
    const holder = { f };
    timed(holder, 'f', 'docx_convert');
    converter = holder.f;
  } });
  if (converter) window.HTMLToDOCX = converter;
  // The PDF's print view is in the page from its layout to the printed file's answer.
  let printViewStart = null;
  new MutationObserver(() => {
    const shown = !!document.getElementById('print-view');
    if (shown && printViewStart === null) printViewStart = performance.now();
    if (!shown && printViewStart !== null) {
      note('print_view', printViewStart);
      printViewStart = null;
    }
  }).observe(document.body, { childList: true });
  const toast = window.toast;
  window.toast = (text, ms) => {
    if (/打印/.test(text)) note('print_call', performance.now());
    return toast(text, ms);
  };
  window.__stageHook = kitScript;`;

function covered(intervals) {
  const sorted = intervals.slice().sort((a, b) => a.start - b.start);
  let total = 0;
  let end = -Infinity;
  for (const { start, end: e } of sorted) {
    if (e <= end) continue;
    total += e - Math.max(start, end);
    end = e;
  }
  return total;
}

async function installStages(app) {
  await app.run(PROBE);
}

async function stagesBegin(app) {
  await app.run('window.__stageHook(); window.__stages.length = 0; window.__stageStart = performance.now();');
}

// Stage -> covered ms, and the moment (from the command) the print call was made.
async function stagesEnd(app) {
  const { marks, t0 } = await app.run('return { marks: window.__stages.slice(), t0: window.__stageStart }');
  const byName = new Map();
  for (const m of marks) {
    if (!byName.has(m.name)) byName.set(m.name, []);
    byName.get(m.name).push(m);
  }
  const out = {};
  for (const [name, list] of byName) {
    out[name] = name === 'print_call' ? list[0].start - t0 : covered(list);
    if (name === 'mermaid_render' || name === 'pictures') out[name + '_count'] = list.length;
  }
  return out;
}

module.exports = { installStages, stagesBegin, stagesEnd };
