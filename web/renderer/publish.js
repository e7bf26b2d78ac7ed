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

async function svgToImg(svg) {
  const { w, h } = svgSize(svg);
  const xml = new XMLSerializer().serializeToString(svg);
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

// The converter loses line breaks and indentation in a pre: one paragraph per line in a cell.
function codeTable(pre) {
  let text = pre.textContent;
  if (text.endsWith('\n')) text = text.slice(0, -1);
  const lines = text.split('\n').map((line) => `<p style="${WORD_CODE_LINE}">${codeLineHTML(line)}</p>`).join('');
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
    if (!pre.querySelector('img')) pre.replaceWith(codeTable(pre));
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

// The kit answers before its diagram script has loaded; each diagram marks itself when drawn.
function diagramsDrawn(box) {
  const pending = () => box.querySelector('.language-mermaid:not([data-processed="true"])');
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
    watch.observe(box, { subtree: true, attributes: true, attributeFilter: ['data-processed'] });
  });
}

async function renderMarkdown(md, dark) {
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;left:-20000px;top:0;width:860px';
  document.body.appendChild(box);
  const restore = keepPageStyles();
  try {
    await new Promise((resolve) => {
      Vditor.preview(box, md, {
        cdn: VDITOR_CDN,
        mode: dark ? 'dark' : 'light',
        lang: 'zh_CN',
        theme: { current: dark ? 'dark' : 'light', path: VDITOR_CDN + '/dist/css/content-theme' },
        hljs: { style: dark ? 'github-dark' : 'github', lineNumber: false },
        math: { engine: 'KaTeX', inlineDigit: true },
        markdown: { toc: true, mark: true, footnotes: true, autoSpace: false, linkBase: state.baseUrl || '' },
        after: resolve,
      });
    });
  } catch (e) {
    box.remove();
    throw e;
  } finally {
    restore();
  }
  await diagramsDrawn(box);
  await exportPause(DIAGRAM_SETTLE_MS);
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

async function buildExportHTML(type) {
  const forcedLight = type === 'pdf' || type === 'docx';
  const wantLight = forcedLight || setting('exportTheme', 'current') === 'light';
  const dark = !wantLight && isDark();
  const md = activeMarkdown();
  const box = await renderMarkdown(md, dark);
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
    const html = await buildExportHTML(type);
    const md = activeMarkdown();
    const defaultName = exportName(firstHeading(md), docName());
    const docPath = activeTab && activeTab.filePath ? activeTab.filePath : null;
    const files = await window.api.exportDoc({ type, html, defaultName, docPath });
    if (files === null) {
      document.querySelectorAll('.toast').forEach((t) => t.remove());
    } else if (files.length > 1) {
      toast('导出完成：共 ' + files.length + ' 张图片（太长自动分段）', 3000);
    } else if (files.length === 1) {
      toast('导出完成：' + basename(files[0]), 3000);
    }
  } catch (e) {
    toast('导出失败：' + errorText(e), 4000);
  }
}

Object.assign(commands, { export: (type) => exportDoc(type) });
