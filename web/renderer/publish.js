'use strict';
// Exports (PDF, Word, HTML, long PNG) of the active document, and the conversions Word needs:
// formulas as self-contained SVG, diagrams as PNG pictures, inline styles it understands.

/* ---------- formulas and diagrams ---------- */

const MATHJAX_SRC = VDITOR_CDN + '/dist/js/mathjax/tex-svg-full.js';
let mathJaxReady = null;

// Loaded on first need only: the script is large. A failed load may be tried again later.
function loadMathJax() {
  if (mathJaxReady) return mathJaxReady;
  window.MathJax = {
    startup: { typeset: false },
    svg: { fontCache: 'none' },
    options: { enableAssistiveMml: false, enableMenu: false },
    loader: { load: [] },
  };
  mathJaxReady = new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = MATHJAX_SRC;
    script.onload = () => Promise.resolve(window.MathJax.startup && window.MathJax.startup.promise).then(resolve, reject);
    script.onerror = () => reject(new Error('公式组件加载失败'));
    document.head.appendChild(script);
  }).catch((e) => {
    mathJaxReady = null;
    throw e instanceof Error ? e : new Error('公式组件加载失败');
  });
  return mathJaxReady;
}

function texOf(el) {
  const annotation = el.querySelector('annotation[encoding="application/x-tex"]');
  const text = annotation ? annotation.textContent : el.getAttribute('data-math') || el.textContent;
  return (text || '').trim();
}

function typesetSVG(el, display) {
  try {
    const out = window.MathJax.tex2svg(texOf(el), { display });
    return out ? out.querySelector('svg') : null;
  } catch {
    return null;
  }
}

async function mathToSVG(root) {
  const formulas = Array.from(root.querySelectorAll('.language-math'));
  if (!formulas.length) return 0;
  try {
    await loadMathJax();
  } catch {
    return 0;
  }
  for (const el of formulas) {
    const display = el.tagName === 'DIV';
    const svg = typesetSVG(el, display);
    if (!svg) continue;
    svg.removeAttribute('focusable');
    svg.setAttribute('role', 'img');
    svg.setAttribute('data-mjx', '1');
    const lead = display ? 'display:block;margin:1em auto;' : 'display:inline-block;';
    svg.setAttribute('style', lead + (svg.getAttribute('style') || '') + ';max-width:100%;overflow:visible');
    if (display) {
      const section = document.createElement('section');
      section.setAttribute('style', 'text-align:center;overflow-x:auto;margin:1em 0');
      section.appendChild(svg);
      el.replaceWith(section);
    } else {
      el.replaceWith(svg);
    }
  }
  return formulas.length;
}

function svgSize(svg) {
  const box = svg.getBoundingClientRect();
  const attr = (name) => parseFloat(svg.getAttribute(name)) || 0;
  return { w: box.width || attr('width') || 600, h: box.height || attr('height') || 300 };
}

// Drawn alone, the svg is its own page: a margin it keeps from the layout would push the
// formula's lower part (a fraction's denominator, a sum's limits) out of the picture.
function standaloneSVG(svg, w, h) {
  const copy = svg.cloneNode(true);
  copy.setAttribute('width', w);
  copy.setAttribute('height', h);
  copy.style.margin = '0';
  copy.style.verticalAlign = '';
  return new XMLSerializer().serializeToString(copy);
}

async function svgToImg(svg) {
  const { w, h } = svgSize(svg);
  const xml = standaloneSVG(svg, w, h);
  const src = await window.api.svgToPng(xml, w, h);
  if (!src) return null;
  const img = document.createElement('img');
  const width = Math.round(w);
  const height = Math.round(h);
  img.src = src;
  img.setAttribute('width', width);
  img.setAttribute('height', height);
  img.setAttribute('style', `width:${width}px;height:${height}px`);
  return img;
}

const WORD_HEADING_SIZES = { H1: '22pt', H2: '17pt', H3: '14pt', H4: '12pt', H5: '11pt', H6: '11pt' };
const WORD_CODE_LINE = "font-family:Consolas,'Courier New',monospace;font-size:10pt;margin:0;line-height:1.35";

function codeLineHTML(line) {
  if (!line) return '&nbsp;';
  return esc(line).replace(/ /g, '&nbsp;').replace(/\t/g, '&nbsp;&nbsp;&nbsp;&nbsp;');
}

function codeLinesHTML(pre, style) {
  let text = pre.textContent;
  if (text.endsWith('\n')) text = text.slice(0, -1);
  return text.split('\n').map((line) => `<p style="${style}">${codeLineHTML(line)}</p>`).join('');
}

// The converter drops a table inside a list item: there the lines stay plain paragraphs.
function codeParagraphs(pre) {
  const box = document.createElement('div');
  box.innerHTML = codeLinesHTML(pre, WORD_CODE_LINE + ';background-color:#f6f8fa');
  return Array.from(box.childNodes);
}

// The converter loses line breaks and indentation in a pre: one paragraph per line in a cell.
function codeTable(pre) {
  const lines = codeLinesHTML(pre, WORD_CODE_LINE);
  const table = document.createElement('table');
  table.setAttribute('style', 'width:100%;border-collapse:collapse');
  table.innerHTML =
    '<tbody><tr><td style="background-color:#f6f8fa;border:1px solid #e1e4e8;padding:6px 10px">' + lines + '</td></tr></tbody>';
  return table;
}

function centredParagraphs(div) {
  for (const section of Array.from(div.querySelectorAll('section'))) {
    const p = document.createElement('p');
    p.setAttribute('style', 'text-align:center');
    while (section.firstChild) p.appendChild(section.firstChild);
    const next = section.nextElementSibling;
    section.replaceWith(p);
    if (next && /^(PRE|TABLE|DIV)$/.test(next.tagName)) {
      const gap = document.createElement('p');
      gap.innerHTML = '&nbsp;';
      p.after(gap);
    }
  }
}

async function docxPrepare(div) {
  await mathToSVG(div);
  const outer = Array.from(div.querySelectorAll('svg')).filter((svg) => !svg.parentElement.closest('svg'));
  // Drawn side by side: each waits on its own picture's decoding.
  const pictures = await Promise.all(outer.map(svgToImg));
  outer.forEach((svg, i) => (pictures[i] ? svg.replaceWith(pictures[i]) : svg.remove()));
  div.querySelectorAll('.vditor-toc span[data-target-id]').forEach((s) => s.removeAttribute('data-target-id'));
  centredParagraphs(div);
  div.querySelectorAll('h1, h2, h3, h4, h5, h6').forEach((h) => {
    h.setAttribute('style', 'font-size:' + WORD_HEADING_SIZES[h.tagName] + ';font-weight:bold;color:#222');
    if (h.querySelector('strong')) return;
    const strong = document.createElement('strong');
    while (h.firstChild) strong.appendChild(h.firstChild);
    h.appendChild(strong);
  });
  div.querySelectorAll('table').forEach((t) => {
    t.setAttribute('border', '1');
    t.setAttribute('style', 'border-collapse:collapse;width:100%;border:1px solid #bfbfbf');
  });
  div.querySelectorAll('td, th').forEach((cell) => {
    const base = 'border:1px solid #bfbfbf;padding:4px 8px';
    cell.setAttribute('style', cell.tagName === 'TH' ? base + ';font-weight:bold;background-color:#f2f2f2' : base);
  });
  div.querySelectorAll('blockquote').forEach((q) => {
    q.setAttribute('style', 'color:#666;border-left:3px solid #ccc;padding-left:10px;margin-left:0');
  });
  for (const pre of Array.from(div.querySelectorAll('pre'))) {
    if (pre.querySelector('img')) continue;
    if (pre.closest('li')) pre.replaceWith(...codeParagraphs(pre));
    else pre.replaceWith(codeTable(pre));
  }
}

/* ---------- the export document ---------- */

const EXPORT_NOTICE_NAMES = { pdf: 'PDF', docx: 'Word', html: 'HTML', png: '长图' };
const THEME_VARIABLES = ['--bg', '--fg', '--muted', '--line', '--link', '--code-bg', '--code-border', '--quote-bar',
  '--quote-fg', '--table-border', '--table-stripe'];
const LIGHT_VALUES = ['#ffffff', '#333333', '#8b8f96', '#ececec', '#4183c4', '#f6f8fa', '#e7eaed', '#dfe2e5', '#777777',
  '#dfe2e5', '#f8f8f8'];
const KATEX_CDN_FONTS = 'https://cdn.jsdelivr.net/npm/katex@0.16.9/dist/fonts/';
const DIAGRAM_SETTLE_MS = 600;
const DIAGRAM_WAIT_MS = 8000;
const NAME_LIMIT = 60;

const exportPause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The kit's preview replaces the page's own content and code style sheets; the editor keeps its own.
function keepPageStyles() {
  const ids = ['vditorContentTheme', 'vditorHljsStyle'];
  const hrefs = ids.map((id) => document.getElementById(id)).map((l) => (l ? l.getAttribute('href') : null));
  return () =>
    ids.forEach((id, i) => {
      const link = document.getElementById(id);
      if (link && hrefs[i] && link.getAttribute('href') !== hrefs[i]) link.setAttribute('href', hrefs[i]);
    });
}

// The kit answers before its highlighting, formula and diagram scripts have run; each code block,
// formula and diagram marks itself when drawn.
const KIT_DIAGRAMS = ['mermaid', 'flowchart', 'echarts', 'mindmap', 'plantuml', 'smiles', 'abc', 'graphviz', 'markmap',
  'wavedrom'];
const KIT_UNHIGHLIGHTED = 'pre > code:not(.hljs)' + KIT_DIAGRAMS.concat('math').map((kind) => `:not(.language-${kind})`).join('');
const KIT_UNDRAWN_MATH = '.language-math:not([data-math])';
const KIT_UNDRAWN_DIAGRAM = '.language-mermaid:not([data-processed="true"])';
// Mermaid is waited for until drawn; the other kinds mark nothing when done.
const KIT_UNWATCHED_DIAGRAM = KIT_DIAGRAMS.filter((kind) => kind !== 'mermaid').map((kind) => '.language-' + kind).join(',');

function kitDrawn(box, forWord) {
  const undrawn = forWord ? KIT_UNDRAWN_DIAGRAM : [KIT_UNHIGHLIGHTED, KIT_UNDRAWN_MATH, KIT_UNDRAWN_DIAGRAM].join(',');
  const pending = () => box.querySelector(undrawn);
  if (!pending()) return Promise.resolve();
  return new Promise((resolve) => {
    const watch = new MutationObserver(() => {
      if (!pending()) finish();
    });
    const timer = setTimeout(() => finish(), DIAGRAM_WAIT_MS);
    function finish() {
      watch.disconnect();
      clearTimeout(timer);
      resolve();
    }
    watch.observe(box, { subtree: true, attributes: true, attributeFilter: ['class', 'data-math', 'data-processed'] });
  });
}

function kitOptions(dark, highlight) {
  return {
    cdn: VDITOR_CDN,
    mode: dark ? 'dark' : 'light',
    lang: 'zh_CN',
    theme: { current: dark ? 'dark' : 'light', path: VDITOR_CDN + '/dist/css/content-theme' },
    hljs: { enable: highlight, style: dark ? 'github-dark' : 'github', lineNumber: false },
    math: { engine: 'KaTeX', inlineDigit: true },
    markdown: { toc: true, mark: true, footnotes: true, autoSpace: false, linkBase: state.baseUrl || '' },
  };
}

async function kitPreview(box, md, options) {
  const restore = keepPageStyles();
  try {
    await new Promise((resolve) => Vditor.preview(box, md, { ...options, after: resolve }));
  } finally {
    restore();
  }
}

// The preview without its code decoration: a copy button per code block, each reading its block's
// laid-out text, costs half a second on a long document, and Word keeps only the text. Nor are its
// formulas drawn: Word typesets them again from their source, which the undrawn element holds.
async function kitPlainPreview(box, md, options) {
  box.innerHTML = await Vditor.md2html(md, options);
  box.classList.add('vditor-reset');
  const { cdn, mode } = options;
  Vditor.mermaidRender(box, cdn, mode);
  Vditor.SMILESRender(box, cdn, mode);
  Vditor.markmapRender(box, cdn);
  Vditor.flowchartRender(box, cdn);
  Vditor.graphvizRender(box, cdn);
  Vditor.wavedromRender(box, cdn);
  Vditor.chartRender(box, cdn, mode);
  Vditor.mindmapRender(box, cdn, mode);
  Vditor.plantumlRender(box, cdn);
  Vditor.abcRender(box, cdn);
  Vditor.mediaRender(box);
}

/* ---------- where the export is drawn ---------- */

// Each diagram brings a style sheet, which restyles the whole document it is drawn in. The
// export is drawn in a hidden frame of the page's origin and its diagrams in a second, empty
// one, both with the page's style sheets: neither the editor nor the export's long document is
// restyled per diagram. The frames hold the page's script policy, so nothing drawn in them runs;
// they are not sandboxed, as a sandboxed document sends no events (a style sheet's load among them).
const exportFrames = { box: null, diagrams: null };

const pageSheets = () => Array.from(document.head.querySelectorAll('link[rel~="stylesheet"], style'));

function copyAttributes(from, to) {
  for (const attr of Array.from(to.attributes)) to.removeAttribute(attr.name);
  for (const attr of Array.from(from.attributes)) to.setAttribute(attr.name, attr.value);
}

function sheetCopy(doc, el) {
  const copy = doc.createElement(el.localName);
  if (el.media) copy.media = el.media;
  if (el.localName === 'style') {
    copy.textContent = el.textContent;
    return { copy, loaded: null };
  }
  copy.rel = 'stylesheet';
  const loaded = new Promise((done) => {
    copy.addEventListener('load', done, { once: true });
    copy.addEventListener('error', done, { once: true });
  });
  copy.href = el.href;
  return { copy, loaded };
}

// A frame follows the page's sheets and its root's and body's classes and variables, so what is
// drawn there lays out as it did in the page.
async function followPageLook(held) {
  const doc = held.frame.contentDocument;
  const sheets = pageSheets();
  const look = [document.documentElement.getAttribute('style'), document.documentElement.className, document.body.className]
    .concat(sheets.map((el) => el.media + ' ' + (el.localName === 'style' ? el.textContent : el.href))).join('\n\u0000');
  if (look === held.look) return;
  held.look = look;
  copyAttributes(document.documentElement, doc.documentElement);
  copyAttributes(document.body, doc.body);
  const copies = sheets.map((el) => sheetCopy(doc, el));
  doc.head.replaceChildren(...copies.map((c) => c.copy));
  await Promise.all(copies.map((c) => c.loaded));
}

async function exportFrame(role) {
  let held = exportFrames[role];
  if (!held || !held.frame.isConnected) {
    const frame = document.createElement('iframe');
    frame.setAttribute('aria-hidden', 'true');
    frame.tabIndex = -1;
    frame.style.cssText = 'position:fixed;left:-20000px;top:0;width:100vw;height:100vh;border:0;pointer-events:none';
    document.body.appendChild(frame);
    held = exportFrames[role] = { frame, look: '', renderer: null };
  }
  await followPageLook(held);
  return held;
}

function loadedRenderer(doc, src) {
  const script = doc.createElement('script');
  const loaded = new Promise((resolve, reject) => {
    script.addEventListener('load', () => resolve(doc.defaultView), { once: true });
    script.addEventListener('error', () => reject(new Error('diagram renderer')), { once: true });
  });
  script.src = src;
  doc.documentElement.appendChild(script);
  return loaded;
}

// The diagram frame's window with its own renderer, loaded from where the kit loaded the page's.
async function diagramWindow() {
  const kitScript = document.getElementById('vditorMermaidScript');
  if (!kitScript) return null;
  const held = await exportFrame('diagrams');
  if (!held.renderer) {
    held.renderer = loadedRenderer(held.frame.contentDocument, kitScript.src);
    held.renderer.catch(() => (held.renderer = null));
  }
  return held.renderer;
}

// Word takes a code block's text only: there the code is neither highlighted nor decorated.
async function renderMarkdown(md, dark, forWord = false) {
  const { body } = (await exportFrame('box')).frame.contentDocument;
  const box = body.ownerDocument.createElement('div');
  // Contained: a block of the document pinned to the window stays in the hidden box.
  box.style.cssText = 'position:fixed;left:-20000px;top:0;width:860px;contain:paint';
  body.appendChild(box);
  const options = kitOptions(dark, !forWord);
  drawDiagramsIn(diagramWindow);
  try {
    await (forWord ? kitPlainPreview : kitPreview)(box, md, options);
    await kitDrawn(box, forWord);
  } catch (e) {
    box.remove();
    throw e;
  } finally {
    drawDiagramsIn(null);
  }
  // Diagrams go on laying themselves out after they are drawn; a drawn mermaid one is finished.
  if (box.querySelector(KIT_UNWATCHED_DIAGRAM)) await exportPause(DIAGRAM_SETTLE_MS);
  withoutActiveContent(box);
  box.querySelectorAll('.vditor-copy').forEach((el) => el.remove());
  box.querySelectorAll('pre > span').forEach((span) => {
    if (!span.textContent.replace(/[\s\u200b]/g, '')) span.remove();
  });
  return box;
}

function editorWidthPx() {
  const w = Number(setting('editorWidth', 0));
  return w ? Math.min(1200, w) : 860;
}

function themeCSS(forceLight) {
  const body = getComputedStyle(document.body);
  const current = (name) => body.getPropertyValue(name).trim();
  const light = forceLight && isDark();
  const palette = THEME_VARIABLES.map((name, i) => name + ':' + (light ? LIGHT_VALUES[i] : current(name))).join(';');
  const font = setting('fontFamily', '') || current('--font-body');
  const headingFont = current('--font-heading') || font;
  const lineHeight = current('--line-height') || '1.75';
  return [
    `:root{${palette}}`,
    'body{margin:0;background:var(--bg);color:var(--fg)}',
    `.vditor-reset{max-width:${editorWidthPx()}px;margin:0 auto;padding:48px 40px;font-family:${font};font-size:16px;` +
      `line-height:${lineHeight};color:var(--fg);word-wrap:break-word}`,
    `.vditor-reset h1,.vditor-reset h2,.vditor-reset h3,.vditor-reset h4,.vditor-reset h5,.vditor-reset h6{font-family:${headingFont};` +
      'color:var(--fg);line-height:1.4;margin:1.2em 0 .6em}',
    '.vditor-reset h1{font-size:2.1em;border-bottom:1px solid var(--line);padding-bottom:.3em}',
    '.vditor-reset h2{font-size:1.65em;border-bottom:1px solid var(--line);padding-bottom:.3em}',
    '.vditor-reset a{color:var(--link);text-decoration:none}',
    '.vditor-reset img{max-width:100%;border-radius:4px}',
    '.vditor-reset blockquote{border-left:4px solid var(--quote-bar);color:var(--quote-fg);padding:0 15px;margin:1em 0}',
    '.vditor-reset code:not(.hljs){background:var(--code-bg);border:1px solid var(--code-border);border-radius:4px;padding:1px 5px;font-size:.88em}',
    '.vditor-reset pre>code{display:block;padding:14px 16px;background:var(--code-bg)!important;border:1px solid var(--code-border);' +
      'border-radius:6px;overflow:auto;font-size:.88em;line-height:1.6}',
    '.vditor-reset table{border-collapse:collapse;display:table;width:auto}',
    '.vditor-reset td,.vditor-reset th{border:1px solid var(--table-border);padding:6px 13px}',
    '.vditor-reset tr:nth-child(2n),.vditor-reset thead tr{background:var(--table-stripe)}',
    '.vditor-reset hr{height:2px;background:var(--line);border:0}',
    '.vditor-reset mark{background:#fff3a3;color:inherit}',
    '.vditor-copy{display:none!important}',
    '.callout{margin:1em 0;padding:8px 16px;border-left:4px solid #4183c4;background:rgba(65,131,196,.08);border-radius:0 6px 6px 0}',
    '.callout-info{font-weight:600;margin:.2em 0}',
    '.callout[data-subtype=TIP]{border-color:#3a9a62;background:rgba(58,154,98,.08)}',
    '.callout[data-subtype=IMPORTANT]{border-color:#8b5cc6;background:rgba(139,92,198,.08)}',
    '.callout[data-subtype=WARNING]{border-color:#e0782f;background:rgba(224,120,47,.08)}',
    '.callout[data-subtype=CAUTION]{border-color:#d9483b;background:rgba(217,72,59,.08)}',
    '@media print{.vditor-reset{padding:0;max-width:none}pre,table,img,svg{page-break-inside:avoid}h1,h2,h3{page-break-after:avoid}}',
  ].join('\n');
}

function withoutExtension(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// The file name offered for an export: portable characters, at most 60 UTF-16 units, and never
// half a surrogate pair (half a character is no valid name).
function exportName(heading, tabName) {
  let name = (heading || withoutExtension(tabName || '') || '未命名').replace(/[\\/:*?"<>|]/g, '_');
  if (name.length > NAME_LIMIT) name = name.slice(0, /[\uD800-\uDBFF]/.test(name[NAME_LIMIT - 1]) ? NAME_LIMIT - 1 : NAME_LIMIT);
  return name;
}

function activeMarkdown() {
  return activeTab ? vditorValueOf(activeTab) : '';
}

async function buildExportHTML(type, md = activeMarkdown()) {
  const forcedLight = type === 'pdf' || type === 'docx';
  const wantLight = forcedLight || setting('exportTheme', 'current') === 'light';
  const dark = !wantLight && isDark();
  const box = await renderMarkdown(md, dark, type === 'docx');
  let body;
  try {
    if (type === 'docx') await docxPrepare(box);
    body = box.innerHTML;
  } finally {
    box.remove();
  }
  const title = esc(firstHeading(md) || withoutExtension(docName()));
  if (type === 'docx') {
    return `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${title}</title></head><body>${body}</body></html>`;
  }
  const [highlight, katex] = await Promise.all([
    window.api.readAsset(`vendor/vditor/dist/js/highlight.js/styles/${dark ? 'github-dark' : 'github'}.min.css`),
    window.api.readAsset('vendor/vditor/dist/js/katex/katex.min.css'),
  ]);
  const fontBase = type === 'html' ? KATEX_CDN_FONTS : VDITOR_ABS + '/dist/js/katex/fonts/';
  const styles = [highlight, katex.split('url(fonts/').join('url(' + fontBase), themeCSS(wantLight), setting('customCSS', '')];
  return (
    '<!DOCTYPE html>\n<html lang="zh-CN"><head><meta charset="utf-8">' +
    '<meta name="viewport" content="width=device-width,initial-scale=1">\n' +
    `<meta name="generator" content="Penlume"><title>${title}</title>\n` +
    `<style>${styles.join('\n')}</style></head>\n` +
    `<body><article class="vditor-reset">${body}</article></body></html>`
  );
}

function errorText(e) {
  if (e instanceof Error) return e.message;
  return e === undefined || e === null ? '' : String(e);
}

async function exportDoc(type) {
  toast('正在导出 ' + EXPORT_NOTICE_NAMES[type] + '…', 8000);
  try {
    // Read once: an edited long document costs a conversion each time.
    const md = activeMarkdown();
    const html = await buildExportHTML(type, md);
    const defaultName = exportName(firstHeading(md), docName());
    const docPath = activeTab && activeTab.filePath ? activeTab.filePath : null;
    const files = await window.api.exportDoc({ type, html, defaultName, docPath });
    if (files === null) {
      document.querySelectorAll('.toast').forEach((t) => t.remove());
    } else if (files.length > 1) {
      toast('导出完成：共 ' + files.length + ' 张图片（太长自动分段）', 3000);
    } else if (files.length === 1 && files.unfinished) {
      toast('导出完成：' + basename(files[0]) + '；页码、书签和标题未能加入：' + files.unfinished, 8000);
    } else if (files.length === 1 && files.unfetched && files.unfetched.length) {
      toast('导出完成：' + basename(files[0]) + '；' + files.unfetched.length + ' 张远程图片无法获取，已换成说明文字：' +
        files.unfetched.join('、'), 8000);
    } else if (files.length === 1) {
      toast('导出完成：' + basename(files[0]), 3000);
    }
  } catch (e) {
    toast('导出失败：' + errorText(e), 4000);
  }
}

Object.assign(commands, { export: (type) => exportDoc(type) });

/* ---------- publishing copies ---------- */

const WX_THEMES = {
  orange: { name: '暖橙', main: '#e07a52', soft: '#fdf1ec' },
  green: { name: '微信绿', main: '#07a35a', soft: '#ebf8f1' },
  blue: { name: '科技蓝', main: '#2f7dd1', soft: '#eaf2fc' },
  purple: { name: '优雅紫', main: '#7c5cc4', soft: '#f2eefb' },
  black: { name: '简约黑', main: '#2b2b2b', soft: '#f4f4f4' },
};
const WX_PROPS = ['color', 'background-color', 'font-size', 'font-weight', 'font-style', 'line-height', 'letter-spacing',
  'text-align', 'text-decoration-line', 'margin-top', 'margin-bottom', 'margin-left', 'margin-right', 'padding-top',
  'padding-bottom', 'padding-left', 'padding-right', 'border-top', 'border-bottom', 'border-left', 'border-right',
  'border-radius', 'display', 'white-space', 'word-break', 'overflow-x', 'list-style-type', 'max-width', 'font-family',
  'vertical-align'];
const WX_SKIP = {
  'background-color': 'rgba(0, 0, 0, 0)', 'font-style': 'normal', 'letter-spacing': 'normal', 'white-space': 'normal',
  'word-break': 'normal', 'text-decoration-line': 'none', 'max-width': 'none', 'border-radius': '0px',
  'overflow-x': 'visible', 'vertical-align': 'baseline',
};
// The Official Account editor keeps links to its own articles; every other address becomes a reference.
const WX_ARTICLE_HOST = 'mp.weixin.qq.com';
// Zhihu turns images of its formula service back into formulas when they are pasted.
const ZHIHU_FORMULA_SERVICE = 'https://www.zhihu.com/equation';
// Pasted pictures are named image-<digits>: no caption worth showing.
const WX_AUTO_ALT = /^image[-_\d]*$/i;
const WX_WIDTH_PX = 578;

function wxCSS(t) {
  const m = t.main;
  const s = t.soft;
  return [
    '.wx{font-size:15px;line-height:1.8;letter-spacing:.5px;color:#3f3f3f;word-break:break-word;text-align:left;' +
      'font-family:-apple-system,"PingFang SC","Microsoft YaHei",sans-serif}',
    '.wx p{margin:1em 0;font-size:15px;color:#3f3f3f}',
    `.wx h1{font-size:22px;text-align:center;margin:1.4em 0 1em;font-weight:bold;color:#222;padding-bottom:8px;border-bottom:2px solid ${m}}`,
    `.wx h2{font-size:18px;margin:1.6em 0 .9em;font-weight:bold;color:#fff;background:${m};display:table;padding:3px 12px;border-radius:4px}`,
    `.wx h3{font-size:16px;margin:1.4em 0 .8em;font-weight:bold;color:${m};padding-left:10px;border-left:4px solid ${m};line-height:1.4}`,
    `.wx h4,.wx h5,.wx h6{font-size:15px;margin:1.2em 0 .6em;font-weight:bold;color:${m}}`,
    `.wx strong{color:${m};font-weight:bold}`,
    '.wx em{font-style:italic}',
    '.wx del{color:#999}',
    `.wx mark{background:${s};color:${m};padding:0 3px;border-radius:2px}`,
    `.wx a{color:${m};text-decoration:none;border-bottom:1px solid ${m}}`,
    `.wx sup{color:${m};font-size:12px}`,
    `.wx blockquote{margin:1.2em 0;padding:10px 14px;background:${s};border-left:4px solid ${m};color:#666;border-radius:0 6px 6px 0}`,
    '.wx blockquote p{margin:.3em 0;color:#666;font-size:14px}',
    '.wx ul,.wx ol{margin:.8em 0;padding-left:1.6em;color:#3f3f3f}',
    '.wx li{margin:.3em 0;font-size:15px;line-height:1.8}',
    '.wx ul{list-style-type:disc}',
    '.wx ol{list-style-type:decimal}',
    `.wx code{font-family:Menlo,Consolas,monospace;font-size:13px;color:${m};background:${s};padding:2px 5px;border-radius:3px;margin:0 2px}`,
    '.wx pre{margin:1.2em 0;border-radius:8px;background:#282c34;overflow-x:auto;padding:0}',
    '.wx pre code{display:block;padding:14px 16px;color:#abb2bf;background:#282c34;font-size:12.5px;line-height:1.7;' +
      'white-space:pre;margin:0;border-radius:8px}',
    '.wx [class*="hljs-"]{color:#abb2bf;font-style:normal}',
    '.wx .hljs-keyword,.wx .hljs-selector-tag,.wx .hljs-literal,.wx .hljs-doctag{color:#c678dd}',
    '.wx .hljs-string,.wx .hljs-regexp,.wx .hljs-addition{color:#98c379}',
    '.wx .hljs-number,.wx .hljs-built_in,.wx .hljs-type,.wx .hljs-attr{color:#d19a66}',
    '.wx .hljs-title,.wx .hljs-section,.wx .hljs-function .hljs-title{color:#61afef}',
    '.wx .hljs-comment,.wx .hljs-quote{color:#7f848e;font-style:italic}',
    '.wx .hljs-variable,.wx .hljs-template-variable,.wx .hljs-tag,.wx .hljs-name,.wx .hljs-deletion{color:#e06c75}',
    '.wx .hljs-meta,.wx .hljs-symbol,.wx .hljs-bullet,.wx .hljs-link,.wx .hljs-operator{color:#56b6c2}',
    '.wx .hljs-params,.wx .hljs-subst,.wx .hljs-property{color:#e5c07b}',
    '.wx img{display:block;max-width:100%;margin:1em auto;border-radius:6px}',
    '.wx figcaption{text-align:center;font-size:13px;color:#999;margin-top:-.6em;margin-bottom:1em}',
    '.wx table{border-collapse:collapse;margin:1em 0;font-size:14px;width:100%}',
    `.wx th{background:${s};font-weight:bold;color:#333}`,
    '.wx th,.wx td{border:1px solid #dfdfdf;padding:6px 10px;text-align:left}',
    `.wx hr{border:0;border-top:1px dashed ${m};margin:2em 0;height:0}`,
    `.wx .callout{margin:1.2em 0;padding:10px 14px;background:${s};border-left:4px solid ${m};border-radius:0 6px 6px 0}`,
    `.wx .callout-info{font-weight:bold;color:${m};margin:0 0 4px}`,
    '.wx .callout-content p{margin:.3em 0;font-size:14px}',
    '.wx .wx-refs{font-size:13px;color:#888;margin-top:2em}',
    '.wx .wx-refs p{font-size:13px;color:#888;margin:.3em 0;word-break:break-all}',
    `.wx .wx-refs-title{font-size:15px;font-weight:bold;color:${m};margin:1.6em 0 .6em}`,
  ].join('\n');
}

function wxTheme() {
  const key = setting('wechatTheme', 'orange');
  return Object.prototype.hasOwnProperty.call(WX_THEMES, key) ? WX_THEMES[key] : WX_THEMES.orange;
}

function wxPlatformLink(href) {
  try {
    return new URL(href).hostname === WX_ARTICLE_HOST;
  } catch {
    return false;
  }
}

// The link's own nodes move into the span: its text is never parsed again as markup.
function wxLinksToReferences(box) {
  const refs = [];
  const numbers = new Map();
  for (const a of Array.from(box.querySelectorAll('a[href]'))) {
    const href = a.getAttribute('href');
    if (!/^https?:/i.test(href) || wxPlatformLink(href)) continue;
    if (a.querySelector('img')) {
      a.replaceWith(...a.childNodes);
      continue;
    }
    let n = numbers.get(href);
    if (!n) {
      n = numbers.size + 1;
      numbers.set(href, n);
      refs.push({ n, text: a.textContent, href });
    }
    const span = document.createElement('span');
    while (a.firstChild) span.appendChild(a.firstChild);
    const sup = document.createElement('sup');
    sup.textContent = '[' + n + ']';
    span.appendChild(sup);
    a.replaceWith(span);
  }
  if (!refs.length) return;
  const section = document.createElement('section');
  section.className = 'wx-refs';
  const title = document.createElement('p');
  title.className = 'wx-refs-title';
  title.textContent = '参考资料';
  section.appendChild(title);
  for (const ref of refs) {
    const p = document.createElement('p');
    p.textContent = '[' + ref.n + '] ' + ref.text + '：';
    const em = document.createElement('em');
    em.textContent = ref.href;
    p.appendChild(em);
    section.appendChild(p);
  }
  box.appendChild(section);
}

function wxAloneInParagraph(img) {
  const p = img.parentElement;
  if (!p || p.tagName !== 'P') return false;
  return Array.from(p.childNodes).every((n) => n === img || (n.nodeType === 3 && !n.data.trim()));
}

function wxCaptions(box) {
  for (const img of Array.from(box.querySelectorAll('img'))) {
    const alt = (img.getAttribute('alt') || '').trim();
    if (!alt || WX_AUTO_ALT.test(alt) || img.closest('a')) continue;
    const caption = document.createElement('figcaption');
    caption.textContent = alt;
    (wxAloneInParagraph(img) ? img.parentElement : img).after(caption);
  }
}

async function wxDiagramsToPictures(box) {
  const outer = Array.from(box.querySelectorAll('svg')).filter(
    (svg) => !svg.parentElement.closest('svg') && !svg.hasAttribute('data-mjx'));
  const pictures = await Promise.all(outer.map(svgToImg));
  outer.forEach((svg, i) => {
    const img = pictures[i];
    if (!img) return;
    img.setAttribute('style', 'width:' + img.getAttribute('width') + 'px;max-width:100%;height:auto;display:block;margin:1em auto');
    svg.replaceWith(img);
  });
}

function wxTrimCode(box) {
  for (const code of box.querySelectorAll('pre code')) {
    const walker = code.ownerDocument.createTreeWalker(code, NodeFilter.SHOW_TEXT);
    let last = null;
    while (walker.nextNode()) last = walker.currentNode;
    if (last) last.data = last.data.replace(/[\r\n]+$/, '');
  }
}

function wxDeclarations(el, isRoot) {
  const cs = el.ownerDocument.defaultView.getComputedStyle(el);
  const tag = el.localName;
  const out = [];
  for (const prop of WX_PROPS) {
    const v = cs.getPropertyValue(prop);
    if (!v || WX_SKIP[prop] === v) continue;
    if (/^(margin|padding)-/.test(prop) && v === '0px') continue;
    if (/^border-(top|bottom|left|right)$/.test(prop) && (v.startsWith('0px') || v.includes('none'))) continue;
    if (prop === 'font-family' && !isRoot && tag !== 'code' && tag !== 'pre') continue;
    if (prop === 'display' && !['block', 'table', 'inline-block'].includes(v)) continue;
    if (prop === 'list-style-type' && !['ul', 'ol', 'li'].includes(tag)) continue;
    if (prop === 'overflow-x' && !isRoot && tag !== 'section' && tag !== 'pre') continue;
    out.push(prop + ':' + v.replace(/"/g, "'"));
  }
  return out.join(';');
}

// Everything is computed before anything is written: a written style would change what the
// elements after it compute.
function inlineStyles(root) {
  const els = [root, ...root.querySelectorAll('*')].filter((el) => el === root || !el.parentElement.closest('svg'));
  const styles = els.map((el) => wxDeclarations(el, el === root));
  els.forEach((el, i) => {
    let style = styles[i];
    if (el.localName === 'svg') {
      const before = el.getAttribute('style');
      if (before) style = style ? style + ';' + before : before;
    } else {
      el.removeAttribute('class');
      el.removeAttribute('id');
    }
    el.setAttribute('style', style);
  });
}

function removeAll(root, selector) {
  root.querySelectorAll(selector).forEach((el) => el.remove());
}

function activeDocPath() {
  return activeTab && activeTab.filePath ? activeTab.filePath : null;
}

async function buildWechatHTML() {
  const style = document.createElement('style');
  style.textContent = wxCSS(wxTheme());
  document.head.appendChild(style);
  let box = null;
  let html;
  let maths;
  try {
    box = await renderMarkdown(activeMarkdown(), false);
    box.classList.remove('vditor-reset');
    box.classList.add('wx');
    box.style.width = WX_WIDTH_PX + 'px';
    removeAll(box, '.vditor-toc, .vditor-anchor, .vditor-footnotes__goto-ref');
    if (setting('wechatLinkFootnote', true)) wxLinksToReferences(box);
    wxCaptions(box);
    for (const table of Array.from(box.querySelectorAll('table'))) {
      const wrap = document.createElement('section');
      wrap.setAttribute('style', 'overflow-x:auto');
      table.replaceWith(wrap);
      wrap.appendChild(table);
    }
    maths = await mathToSVG(box);
    await wxDiagramsToPictures(box);
    wxTrimCode(box);
    inlineStyles(box);
    const kept = (box.getAttribute('style') || '').split(';').filter((d) => d && !/^\s*(position|left|top|width)\s*:/i.test(d));
    html = `<section style="${esc(kept.join(';'))}">${box.innerHTML}</section>`;
  } finally {
    if (box) box.remove();
    style.remove();
  }
  html = await window.api.inlineImages(html, activeDocPath());
  return { html, maths };
}

// The web view's own clipboard writer re-serialises the markup; the shell's writes it as given.
function copyRich(html, plain) {
  return window.api.writeClipboardHtml(html, plain === undefined || plain === null ? '' : plain);
}

async function copyWechat() {
  toast('正在生成公众号排版…', 5000);
  try {
    const md = activeMarkdown();
    const theme = wxTheme();
    const { html } = await buildWechatHTML();
    await copyRich(html, md);
    const embedded = /\ssrc="data:image/i.test(html);
    toast('已复制（' + theme.name + '主题），到公众号编辑器里直接粘贴即可' +
      (embedded ? '。如有本地图片没显示，可先「上传本地图片到图床」' : ''), 5000);
  } catch (e) {
    toast('复制失败：' + errorText(e), 4000);
  }
}

// The rendered text is worked on in a document without a window: nothing made there loads
// (formula pictures would each be fetched from the platform) and no handler in it runs.
async function renderedInert(md) {
  const box = await renderMarkdown(md, false);
  try {
    const doc = document.implementation.createHTMLDocument('');
    doc.body.innerHTML = box.innerHTML;
    return doc.body;
  } finally {
    box.remove();
  }
}

function zhihuFormulas(root) {
  for (const el of Array.from(root.querySelectorAll('.language-math'))) {
    const tex = texOf(el);
    const img = root.ownerDocument.createElement('img');
    img.setAttribute('src', ZHIHU_FORMULA_SERVICE + '?tex=' + encodeURIComponent(tex));
    img.setAttribute('alt', tex);
    img.setAttribute('eeimg', '1');
    el.replaceWith(img);
  }
}

async function copyZhihu() {
  toast('正在生成…', 4000);
  try {
    const md = activeMarkdown();
    const root = await renderedInert(md);
    removeAll(root, '.vditor-toc, .vditor-anchor');
    zhihuFormulas(root);
    root.querySelectorAll('pre code').forEach((code) => (code.textContent = code.textContent));
    root.querySelectorAll('[class]').forEach((el) => {
      if (!el.getAttribute('class').startsWith('language-')) el.removeAttribute('class');
    });
    const html = await window.api.inlineImages(root.innerHTML, activeDocPath());
    await copyRich(html, md);
    toast('已复制，到知乎编辑器里直接粘贴即可（公式、代码会自动识别）', 4000);
  } catch {
    // Only the Official Account copy reports failures.
  }
}

async function copyHTMLDoc() {
  try {
    const root = await renderedInert(activeMarkdown());
    removeAll(root, '.vditor-anchor');
    const html = await window.api.inlineImages(root.innerHTML, activeDocPath());
    await copyRich(html, html);
    toast('已复制 HTML（可粘贴到 CSDN、博客园、Word 等富文本编辑器）', 3500);
  } catch {
    // Only the Official Account copy reports failures.
  }
}

Object.assign(commands, {
  'copy-wechat': () => copyWechat(),
  'copy-zhihu': () => copyZhihu(),
  'copy-html-doc': () => copyHTMLDoc(),
});
