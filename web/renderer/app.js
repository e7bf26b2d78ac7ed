'use strict';
// Editor core: the tab model around the one editor instance, opening and saving, drafts, the
// session, the close road, and the command registry with its key map.

/* ---------- page state ---------- */

// Absolute: a document's <base> must never decide where the kit loads its renderers from.
const VDITOR_CDN = new URL('../vendor/vditor', location.href).href;
const VDITOR_ABS = new URL(VDITOR_CDN, location.href).href;
const LARGE_TEXT_CHARS = 400000;
const LARGE_NOTICE = '文件较大，已用源代码模式打开（编辑更流畅），按 Ctrl+/ 可切回实时预览';
const CLOSED_TABS_KEPT = 20;

let vditor = null;
let tabs = [];
let activeTab = null;
let tabSeq = 0;
let untitledSeq = 0;
const closedTabs = [];
// Filled by the start-up script from platform_info; decides how paths compare.
let platformInfo = { platform: '' };

const state = {
  folder: null,
  settings: null,
  words: 0,
  get filePath() { return activeTab ? activeTab.filePath : null; },
  set filePath(v) { if (activeTab) activeTab.filePath = v; },
  get baseUrl() { return activeTab ? activeTab.baseUrl : null; },
  set baseUrl(v) { if (activeTab) activeTab.baseUrl = v; },
  get saved() { return activeTab ? activeTab.saved : ''; },
  set saved(v) { if (activeTab) activeTab.saved = v; },
  get dirty() { return activeTab ? activeTab.dirty : false; },
  set dirty(v) { if (activeTab) activeTab.dirty = v; },
};

function setting(key, fallback) {
  const s = state.settings;
  return s && s[key] !== undefined && s[key] !== null ? s[key] : fallback;
}

// Windows paths name one file in any letter case; elsewhere the exact text does.
function samePath(a, b) {
  if (!a || !b) return false;
  if (platformInfo.platform === 'win32') return a.toLowerCase() === b.toLowerCase();
  return a === b;
}

function findTab(path) {
  return tabs.find((t) => samePath(t.filePath, path)) || null;
}

/* ---------- tab records ---------- */

function makeTab(doc) {
  const d = doc || {};
  const filePath = d.path || null;
  let id = d.draftId;
  if (!id) id = 't' + Date.now().toString(36) + (tabSeq++).toString(36);
  const content = typeof d.content === 'string' ? d.content : '';
  const tab = {
    id,
    filePath,
    baseUrl: d.baseUrl || '',
    content,
    saved: typeof d.saved === 'string' ? d.saved : content,
    normalized: !!d.normalized,
    dirty: !!d.dirty,
    forceDirty: false,
    encoding: d.encoding || 'utf8',
    eol: d.eol || 'lf',
    bom: !!d.bom,
    size: d.size || 0,
    scrollTop: d.scrollTop || 0,
    untitled: filePath ? 0 : ++untitledSeq,
    external: null,
    deleted: false,
    recovered: !!d.recovered,
    textIn: null,
  };
  if (typeof d.laterText === 'function') holdText(tab, d.laterText);
  return tab;
}

/* ---------- texts that come after the first paint ---------- */

// A document dropped with others but not shown gets its text once the shown one is painted.
// Until then it looks as a clean tab (no text and none saved) and waits: to be shown, saved or
// closed, and for an outside change of its file. `textIn` settles when the text is in.
const textWait = { wanted: null, commands: [] };

function holdText(tab, laterText) {
  let start;
  const asked = new Promise((resolve) => { start = resolve; });
  const arrival = asked.then(laterText).then(
    (text) => {
      if (tab.textIn !== arrival) return;
      tab.content = text;
      tab.saved = text;
      tab.textIn = null;
    },
    (e) => {
      if (tab.textIn !== arrival) return;
      tab.textIn = null;
      dropUnreadTab(tab, e);
    }
  );
  tab.textIn = arrival;
  tab.askText = start;
}

// Resolves once the tab's text is in (at once for a tab that has it); asks for it now.
function whenTextIn(tab) {
  if (!tab || !tab.textIn) return Promise.resolve();
  tab.askText();
  return tab.textIn;
}

function textsIn() {
  return Promise.all(tabs.map(whenTextIn));
}

// A text that never came: the tab goes as if it had not opened, and the user hears why.
function dropUnreadTab(tab, e) {
  const i = tabs.indexOf(tab);
  if (i >= 0) {
    tabs.splice(i, 1);
    renderTabs();
    sessionChanged();
  }
  window.api.alertBox('打开失败', String(e));
}

// A tab asked to be shown before its text came is shown when it comes, unless another was asked for.
function showWhenTextIn(tab) {
  textWait.wanted = tab;
  whenTextIn(tab).then(() => {
    if (textWait.wanted !== tab) return;
    textWait.wanted = null;
    if (tabs.includes(tab)) activateTab(tab);
    else runWaitingCommands();
  });
}

// Commands given while a tab waited to be shown run on the tab shown in the end.
function runWaitingCommands() {
  for (const run of textWait.commands.splice(0)) run();
}

const WELCOME_TAB_NAME = '欢迎使用';

function tabName(tab) {
  if (!tab.filePath && tab.isHelp) return WELCOME_TAB_NAME;
  if (tab.filePath) return tab.filePath.slice(Math.max(tab.filePath.lastIndexOf('/'), tab.filePath.lastIndexOf('\\')) + 1);
  return tab.untitled === 1 ? '未命名' : '未命名-' + tab.untitled;
}

function docName() {
  return activeTab ? tabName(activeTab) : '未命名';
}

/* ---------- the editor ---------- */

function editorMaxWidth() {
  const w = setting('editorWidth', 860);
  return w === 0 ? 100000 : w;
}

function initEditor(dark) {
  const s = state.settings || {};
  const endCapture = captureSourceArea();
  return new Promise((resolve) => {
    vditor = new Vditor('vditor', {
      mode: 'ir',
      lang: 'zh_CN',
      cdn: VDITOR_CDN,
      // The kit's toolbar is hidden, so its icon sprite, fetched with a blocking request, is not.
      icon: '',
      height: '100%',
      cache: { enable: false },
      theme: dark ? 'dark' : 'classic',
      placeholder: '开始写作…',
      undoDelay: 400,
      tab: '    ',
      toolbar: ['headings', 'bold', 'italic', 'strike', 'link', 'list', 'ordered-list', 'check', 'quote', 'line',
        'code', 'inline-code', 'table', 'undo', 'redo', 'edit-mode'],
      toolbarConfig: { pin: false },
      counter: { enable: false },
      outline: { enable: false },
      preview: {
        maxWidth: editorMaxWidth(),
        mode: 'editor',
        delay: 300,
        theme: { current: dark ? 'dark' : 'light', path: VDITOR_CDN + '/dist/css/content-theme' },
        hljs: { enable: true, style: dark ? 'github-dark' : 'github', lineNumber: !!s.codeLineNumbers },
        math: { engine: 'KaTeX', inlineDigit: true },
        markdown: {
          toc: true, mark: true, footnotes: true, autoSpace: false, fixTermTypo: false,
          paragraphBeginningSpace: false, linkBase: '',
        },
      },
      upload: {
        accept: 'image/*',
        multiple: true,
        handler(files) {
          insertImages(Array.from(files));
          return null;
        },
      },
      input: onInput,
      after() {
        endCapture();
        routeSourceHistory(vditor.vditor);
        routeSourceInput(vditor.vditor, onSourceEdit);
        watchRichEdits(vditor.vditor);
        kitOutlineForTocOnly(vditor.vditor);
        const lute = vditor.vditor.lute;
        if (lute && lute.SetChinesePunct) lute.SetChinesePunct(false);
        guardKitInput(vditor);
        holdUndoBaseline(vditor);
        vditor.vditor.ir.element.addEventListener('scroll', layOutPastHead, { passive: true });
        resolve(vditor);
      },
    });
  });
}

function editorEl() {
  if (!vditor || !vditor.vditor) return null;
  const v = vditor.vditor;
  return v.currentMode === 'sv' ? v.sv.element : v.ir.element;
}

function isSV() {
  return !!(vditor && vditor.vditor && vditor.vditor.currentMode === 'sv');
}

function isDark() {
  return document.body.classList.contains('dark');
}

function setLinkBase(baseUrl) {
  try {
    vditor.vditor.lute.SetLinkBase(baseUrl || '');
    vditor.vditor.options.preview.markdown.linkBase = baseUrl || '';
  } catch (e) {
    // An engine that refuses the base only loses relative links.
  }
}

/* ---------- the active tab's text ---------- */

// Converting the rich view to Markdown takes up to seconds in a large document, so the text last
// read, or handed over by the kit, is kept with the edit count it belongs to and serves every
// reader until the next edit.
const knownText = { tab: null, sv: false, edits: -1, text: '' };
let richEdits = 0;
let richWatch = null;

// Previews (formulas, diagrams, highlighted code) are drawn after the text changed: not edits.
function isTextEdit(record) {
  const node = record.target.nodeType === 1 ? record.target : record.target.parentElement;
  return !(node && node.closest('.vditor-ir__preview'));
}

function countRichEdits() {
  if (richWatch && richWatch.takeRecords().some(isTextEdit)) richEdits++;
  return richEdits;
}

function watchRichEdits(kit) {
  richWatch = new MutationObserver((records) => {
    if (records.some(isTextEdit)) richEdits++;
  });
  richWatch.observe(kit.ir.element, { childList: true, characterData: true, subtree: true });
  for (const type of ['keydown', 'beforeinput', 'paste', 'cut', 'drop', 'compositionstart']) {
    kit.ir.element.addEventListener(type, readRichLoadBeforeChange, true);
  }
  // The kit's history marks the caret in the text for a moment, right after it hands the text over.
  const record = kit.undo.addToUndoStack;
  kit.undo.addToUndoStack = (v) => {
    countRichEdits();
    record(v);
    richWatch.takeRecords();
  };
}

function editCount() {
  return isSV() ? editorEl().changeCount : countRichEdits();
}

function rememberText(text) {
  Object.assign(knownText, { tab: activeTab, sv: isSV(), edits: editCount(), text });
  return text;
}

function editorValue() {
  if (!vditor) return '';
  // Never the text of a view that holds only the head of its load.
  if (!isSV()) layOutWholeView();
  const k = knownText;
  if (k.tab === activeTab && k.sv === isSV() && k.edits === editCount()) return k.text;
  // The source view's text is the document as written: nothing is added and no space is changed.
  return rememberText(isSV() ? editorEl().value : vditor.getValue());
}

// In source mode a key compares no text: the view keeps the text of the last load or save as its
// clean mark and answers whether it holds it again. The whole text is compared only when the mark
// belongs to another tab or to an older baseline.
const sourceMark = { tab: null, saved: null };

function sourceClean(tab) {
  const area = editorEl();
  if (sourceMark.tab === tab && sourceMark.saved === tab.saved) return area.isClean();
  const clean = editorValue() === tab.saved;
  if (clean) area.markClean();
  else area.markCleanText(tab.saved);
  Object.assign(sourceMark, { tab, saved: tab.saved });
  return clean;
}

// The rich view's text as the kit writes it, and what of it the tab's own source keeps: the
// rich mode's load, and the kit's text that stands for the tab's baseline (null when unknown).
let richLoad = null;
const richBaseline = { tab: null, text: null, pending: false };
const documentCache = { blocks: null, text: null, doc: '' };

// Every text the rich view is given goes through the guard that keeps the engine's rewrite
// faithful, and so does every view the engine reads back or builds; the source view takes text
// as it is.
function guardKitInput(editor) {
  const kitSetValue = editor.setValue.bind(editor);
  editor.setValue = (md, clearStack) => kitSetValue(isSV() ? md : guardForEngine(md), clearStack);
  const lute = editor.vditor.lute;
  const renderAlone = lute.Md2VditorIRDOM.bind(lute);
  for (const name of ['VditorIRDOM2Md', 'SpinVditorIRDOM']) {
    const read = lute[name].bind(lute);
    lute[name] = (html) => read(guardViewForEngine(html));
  }
  for (const name of ['Md2VditorIRDOM', 'SpinVditorIRDOM', 'HTML2VditorIRDOM']) {
    const build = lute[name].bind(lute);
    lute[name] = (input) => guardViewFromEngine(build(input), renderAlone);
  }
}

// The kit's rewrite of a piece of Markdown, as a load into the rich view makes it.
function kitNormalise(md) {
  const lute = vditor.vditor.lute;
  return lute.VditorIRDOM2Md(lute.Md2VditorIRDOM(guardForEngine(md))).replace(/\u00a0/g, ' ');
}

// The kit's text of a block it took a key in: on every key it builds that block's view anew.
function kitAfterKey(md) {
  const lute = vditor.vditor.lute;
  return lute.VditorIRDOM2Md(lute.SpinVditorIRDOM(lute.Md2VditorIRDOM(guardForEngine(md)))).replace(/\u00a0/g, ' ');
}

// After the rich view took `source`. The kit's text of it costs as much as the load itself, so it
// is read only when first needed: before the first key or other change (while the view still
// shows the load), or when the text is asked for.
function keepRichLoad(tab, source) {
  richLoad = { tab, source, blocks: null, edits: editCount() };
  Object.assign(richBaseline, { tab, text: null, pending: source === tab.saved });
}

function richLoadUnchanged() {
  return !!richLoad && richLoad.tab === activeTab && !isSV() && editCount() === richLoad.edits;
}

// The load's blocks against the kit's text of them: read from the view while it still shows the
// load, else the engine's rewrite of the source, which is what the load gave.
function richLoadBlocks() {
  const load = richLoad;
  if (!load.blocks) {
    const text = richLoadUnchanged() ? editorValue() : kitNormalise(load.source);
    load.blocks = keepBlocks(load.source, text);
    if (richBaseline.tab === load.tab && richBaseline.pending) Object.assign(richBaseline, { text, pending: false });
  }
  return load.blocks;
}

// Keys that only move the caret or hold a modifier change no text.
const MOVING_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'Escape', 'ArrowUp', 'ArrowDown',
  'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown', 'Home', 'End']);

function readRichLoadBeforeChange(e) {
  if (e.type === 'keydown' && MOVING_KEYS.has(e.key)) return;
  if (richLoad && !richLoad.blocks && richLoadUnchanged()) richLoadBlocks();
}

function richClean(tab, text) {
  if (richBaseline.tab === tab && richBaseline.pending && richLoad && richLoad.tab === tab) richLoadBlocks();
  return richBaseline.tab === tab && richBaseline.text !== null && text === richBaseline.text;
}

// The active document's text: in the rich view the source of every block the user left alone.
function documentValue() {
  if (isSV() || !richLoad || richLoad.tab !== activeTab) return editorValue();
  if (richLoadUnchanged()) return richLoad.source;
  const blocks = richLoadBlocks();
  const text = editorValue();
  const c = documentCache;
  if (c.blocks !== blocks || c.text !== text) {
    Object.assign(c, { blocks, text, doc: sourceOfBlocks(blocks, text, kitNormalise, kitAfterKey) });
  }
  return c.doc;
}

// The active tab's text lives in the editor; every other tab holds its own.
function vditorValueOf(tab) {
  return tab === activeTab && vditor ? documentValue() : tab.content;
}

// A tab that became clean loses its draft at once; answers whether the state changed.
function setDirty(tab, dirty) {
  const was = tab.dirty;
  tab.dirty = dirty;
  if (was && !dirty) removeDraft(tab);
  if (!was && dirty) draftSoon();
  return dirty !== was;
}

// Recomputes a tab's unsaved state from its text at this moment, not from the last input callback.
function refreshDirty(tab, text) {
  return setDirty(tab, (text === undefined ? vditorValueOf(tab) : text) !== tab.saved || tab.forceDirty);
}

function focusEditor() {
  if (vditor) vditor.focus();
}

// Mode changes go through the kit's own edit-mode buttons, which carry the kit's text across:
// the source view gets the document's own text instead, and the rich view keeps it as its load.
function setEditMode(mode) {
  const panel = vditor && vditor.vditor.toolbar.elements['edit-mode'];
  const btn = panel && panel.querySelector('button[data-mode="' + mode + '"]');
  if (!btn) return;
  const area = vditor.vditor.sv.element;
  // The kit carries the rich view's text across: the whole of it.
  layOutWholeView();
  takeUndoBaseline();
  if (mode === 'sv' && !isSV()) {
    const text = documentValue();
    btn.click();
    if (area.value !== text) {
      area.value = text;
      vditor.clearStack();
    }
    return;
  }
  const text = isSV() ? area.value : null;
  if (text !== null) area.value = guardForEngine(text);
  btn.click();
  if (text !== null && activeTab && !isSV()) keepRichLoad(activeTab, text);
}

// Markdown text handed to the editor must stay text: the rich mode parses inserted text as HTML.
// In the rich mode the kit hands the whole new text to onInput once its input delay has passed;
// until then the insert alone marks the tab unsaved, without reading the document a second time.
function insertMarkdown(text) {
  if (!vditor) return;
  if (isSV()) {
    vditor.insertValue(text);
    onInput();
    return;
  }
  vditor.insertValue(text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;'));
  if (activeTab && text) afterEdit(activeTab, true);
}

function isLarge(tab) {
  const kb = setting('largeFileKB', 512);
  return tab.size > kb * 1024 || tab.content.length > LARGE_TEXT_CHARS;
}

// The kit's setValue converts the text back to Markdown for callbacks that are off here, while the
// page reads the text once itself: that conversion is cancelled in rich mode, and in source mode
// the view takes the text directly. A load may draw the head of a long text first (loadRest).
function putEditorText(content, headFirst = false) {
  const kit = vditor.vditor;
  // A whole new text is no edit the counts see: the remembered text is stale from here.
  knownText.tab = null;
  loadRest.text = null;
  if (isSV() && content) {
    kit.sv.element.value = content;
    vditor.clearStack();
    return;
  }
  undoBaselineDue = false;
  const long = headFirst && content.length > WHOLE_AT_ONCE_CHARS && !measuresPreviewsIn(content);
  const cut = long ? headCut(content, headLength(content)) : -1;
  if (cut < 0) vditor.setValue(content);
  else Object.assign(loadRest, { text: content, head: putHead(content.slice(0, cut)) });
  clearTimeout(kit.ir.processTimeoutId);
  kit.undo.clearStack(kit);
  undoBaselineAfterPaint();
}

// A long text is drawn first as its head, more than a window holds, and whole right after that
// paint, or at once when anything is about to read or change the view. The head is cut only where
// the engine draws it alike alone and within the whole (headCut), so the view keeps its head, with
// the caret in it, and takes the rest after it. The head's markup is kept from its own drawing to
// be found again at the start of the whole's.
const loadRest = { text: null, head: null };
// A text this short is drawn whole at once: drawing it again whole would cost more than it spares.
const WHOLE_AT_ONCE_CHARS = 8000;

// Characters as wide as the text is high: the East Asian scripts, their punctuation, full-width forms.
const WIDE_CHARS = /[\u1100-\u115F\u2E80-\uA4CF\uAC00-\uD7A3\uF900-\uFAFF\uFE30-\uFE4F\uFF01-\uFF60\uFFE0-\uFFE6]/g;

// What the window can show at the text's size, as rows of text: each line of the text takes a row,
// or as many as it wraps to with wide characters as wide as high and the others half as wide.
// Blank lines, margins, headings and a view narrower than the window only take more room.
function headLength(text) {
  const s = state.settings || {};
  const px = Number(s.fontSize) || 16;
  const rows = Math.ceil(window.innerHeight / (px * (Number(s.lineHeight) || 1.75)));
  const rowWidth = Math.ceil(Math.min(window.innerWidth, editorMaxWidth()) / (px / 2));
  let shown = 0;
  for (let at = 0; at < text.length; ) {
    let end = text.indexOf('\n', at);
    if (end < 0) end = text.length;
    const line = text.slice(at, end);
    if (line.trim()) shown += Math.ceil((2 * line.length - line.replace(WIDE_CHARS, '').length) / rowWidth);
    if (shown >= rows) return end;
    at = end + 1;
  }
  return text.length;
}

// The kit draws the head as any text; what the engine made of it is kept on the way.
function putHead(head) {
  const lute = vditor.vditor.lute;
  const convert = lute.Md2VditorIRDOM;
  let markup = null;
  lute.Md2VditorIRDOM = (md) => {
    const out = convert(md);
    if (markup === null) markup = out;
    return out;
  };
  try {
    vditor.setValue(head);
  } finally {
    lute.Md2VditorIRDOM = convert;
  }
  return markup;
}

function putRestOfLoad() {
  const { text, head } = loadRest;
  if (text === null) return;
  Object.assign(loadRest, { text: null, head: null });
  const view = vditor.vditor.lute.Md2VditorIRDOM(guardForEngine(text));
  const whole = head === null || !view.startsWith(head);
  // Edits before count as edits; what comes in is the load.
  countRichEdits();
  kitDrawsInto(whole ? view : view.slice(head.length), whole);
  richWatch.takeRecords();
}

// The kit draws the markup (previews, captions) into a box of its own, moved into the view after
// the head or in place of it.
function kitDrawsInto(markup, replace) {
  const kit = vditor.vditor;
  const el = kit.ir.element;
  const convert = kit.lute.Md2VditorIRDOM;
  const box = document.createElement('div');
  kit.ir.element = box;
  kit.lute.Md2VditorIRDOM = () => markup;
  try {
    Vditor.prototype.setValue.call(vditor, markup);
  } finally {
    kit.ir.element = el;
    kit.lute.Md2VditorIRDOM = convert;
    clearTimeout(kit.ir.processTimeoutId);
  }
  const range = document.createRange();
  range.selectNodeContents(box);
  if (replace) el.replaceChildren(range.extractContents());
  else el.appendChild(range.extractContents());
}

// The kit's undo history starts from a copy of the whole rich view, which costs as much as
// drawing a large document: after a load it is taken once the document has been painted, or
// at once when something is about to change the view before then.
let undoBaselineDue = false;

// Taken without the caret, as at the load: the kit marks a caret by splitting the text there,
// which must not happen under a key about to be handled.
function takeUndoBaseline() {
  if (!undoBaselineDue || !vditor) return;
  layOutWholeView();
  undoBaselineDue = false;
  if (isSV()) return;
  const sel = getSelection();
  const ranges = Array.from({ length: sel.rangeCount }, (_, i) => sel.getRangeAt(i));
  sel.removeAllRanges();
  try {
    vditor.vditor.undo.addToUndoStack(vditor.vditor);
  } finally {
    for (const r of ranges) sel.addRange(r);
  }
}

function undoBaselineAfterPaint() {
  undoBaselineDue = true;
  afterFirstPaint(takeUndoBaseline);
}

// Once the load's first paint is on screen: what follows the first sight of it (a key, a press,
// a look) comes before the work that can wait.
function afterFirstPaint(fn) {
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(fn, 0)));
}

function holdUndoBaseline(editor) {
  const kit = editor.vditor;
  for (const name of ['insertValue', 'setValue', 'deleteValue', 'updateValue', 'insertEmptyBlock']) {
    const change = editor[name].bind(editor);
    editor[name] = (...args) => {
      layOutWholeView();
      takeUndoBaseline();
      return change(...args);
    };
  }
  const exec = document.execCommand.bind(document);
  document.execCommand = (...args) => {
    layOutWholeView();
    takeUndoBaseline();
    return exec(...args);
  };
  for (const type of ['keydown', 'beforeinput', 'paste', 'cut', 'drop', 'compositionstart']) {
    kit.ir.element.addEventListener(type, takeUndoBaseline, true);
  }
  // Whoever records a state first records the baseline, of the whole load.
  const record = kit.undo.addToUndoStack.bind(kit.undo);
  kit.undo.addToUndoStack = (v) => {
    layOutWholeView();
    undoBaselineDue = false;
    record(v);
  };
}

// A load lays out and paints only its first blocks (the style sheet leaves the others out while
// the view carries this class), and holds only the head of a long text; the whole text is put in
// and laid out a frame after that first paint, or at once when something needs it first: a reader
// of the text, a scroll position to restore or a scroll towards the head's end, a change to the
// view, a command, a jump to a heading or a match, a key, a press.
const IN_VIEW_FIRST = 'in-view-first';
const wholeLayout = { due: false, load: 0 };
const MEASURED_LANGS = ['echarts', 'mindmap', 'markmap', 'flowchart', 'abc', 'smiles', 'graphviz', 'wavedrom', 'mermaid'];
const MEASURED_PREVIEWS = MEASURED_LANGS.map((lang) => `.vditor-ir__preview > .language-${lang}`).join(', ');

// Numbered code lines are measured too.
function measuresPreviews(el) {
  const numbered = vditor.vditor.options.preview.hljs.lineNumber;
  return !!el.querySelector(numbered ? MEASURED_PREVIEWS + ', pre.vditor-ir__preview' : MEASURED_PREVIEWS);
}

// The same in a text, whose fences name the previews' languages: such a load is drawn whole at once.
const MEASURED_FENCE = new RegExp('^ {0,3}(?:`{3,}|~{3,})[ \\t]*(?:' + MEASURED_LANGS.join('|') + ')\\b', 'im');

function measuresPreviewsIn(text) {
  if (vditor.vditor.options.preview.hljs.lineNumber) return /^ {0,3}(?:`{3,}|~{3,})/m.test(text);
  return MEASURED_FENCE.test(text);
}

function layOutInViewFirst() {
  const el = vditor.vditor.ir.element;
  el.classList.add(IN_VIEW_FIRST);
  wholeLayout.due = true;
  const load = ++wholeLayout.load;
  afterFirstPaint(() => {
    if (load === wholeLayout.load) layOutWholeView();
  });
}

function layOutWholeView() {
  if (!vditor) return;
  if (wholeLayout.due) {
    wholeLayout.due = false;
    vditor.vditor.ir.element.classList.remove(IN_VIEW_FIRST);
  }
  if (loadRest.text === null) return;
  putRestOfLoad();
  // The outline, find and colours showed the head.
  refreshOutline();
  refreshFindSoon();
  paintTextColorsSoon();
}

// A scroll towards the end of the head brings the rest before it is reached.
function layOutPastHead(e) {
  const el = e.currentTarget;
  if (loadRest.text !== null && el.scrollTop + 2 * el.clientHeight >= el.scrollHeight) layOutWholeView();
}

function loadTab(tab) {
  sourceMark.tab = null;
  setLinkBase(tab.baseUrl);
  const toSource = isLarge(tab) && !isSV();
  if (toSource) {
    // Clear first so the switch does not convert the outgoing document once more.
    vditor.setValue('', true);
    setEditMode('sv');
  }
  // The rich view is put at its top while it still holds its old layout: put there after the new
  // text is in, the position would lay that text out at once, before the frame does.
  if (!isSV() && !tab.scrollTop) editorEl().scrollTop = 0;
  putEditorText(tab.content, true);
  if (!isSV()) layOutInViewFirst();
  // Shown once the text is in, so its time counts from when the document can be seen.
  if (toSource) toast(LARGE_NOTICE, 4000);
  if (!isSV()) keepRichLoad(tab, tab.content);
  const text = documentValue();
  if (!tab.normalized) {
    if (!tab.dirty) tab.saved = text;
    tab.normalized = true;
  }
  tab.dirty = text !== tab.saved || tab.forceDirty;
  if (isSV()) sourceClean(tab);
  updateTitle();
  countAfterPaint();
  paintTextColorsSoon();
  renderTabs();
  focusEditor();
  const el = editorEl();
  if (tab.scrollTop || (el && !isSV() && measuresPreviews(el))) layOutWholeView();
  if (el && (isSV() || tab.scrollTop)) el.scrollTop = tab.scrollTop || 0;
  // The outline marks its heading from the position just restored.
  refreshOutline();
  if (tab.external) showExternalBanner(tab);
  else hideBanner();
  refreshFindSoon();
  if (typeof window.updateStartPage === 'function') window.updateStartPage();
}

function stashActive() {
  if (!activeTab || !vditor) return;
  activeTab.content = documentValue();
  const el = editorEl();
  if (el) activeTab.scrollTop = el.scrollTop;
  if (refreshDirty(activeTab, activeTab.content)) {
    updateTitle();
    renderTabs();
  }
}

function activateTab(tab) {
  if (!tab) return;
  if (tab.textIn) {
    showWhenTextIn(tab);
    return;
  }
  textWait.wanted = null;
  if (tab === activeTab) {
    focusEditor();
    runWaitingCommands();
    return;
  }
  closeCtx();
  stashActive();
  activeTab = tab;
  loadTab(tab);
  sessionChanged();
  runWaitingCommands();
}

function insertionIndex() {
  return activeTab ? tabs.indexOf(activeTab) + 1 : tabs.length;
}

function isPristine(tab) {
  return !tab.filePath && !tab.dirty && vditorValueOf(tab).trim() === '';
}

// Documents that arrive before the start-up has put in its tabs (a second launch, a key)
// wait for those tabs, so that one already among them is activated rather than opened again.
const heldDocs = [];

function openHeldDocs() {
  openDocs(heldDocs.splice(0));
}

// `opts.before` makes the tabs that stand just before the one shown, put in before it is drawn.
function openDoc(doc, opts) {
  if (!doc) return null;
  if (!activeTab) {
    heldDocs.push(doc);
    return null;
  }
  const background = !!(opts && opts.background);
  const before = () => (opts && opts.before ? opts.before() : []);
  const open = doc.path ? findTab(doc.path) : null;
  if (open) {
    const others = before();
    tabs.splice(tabs.indexOf(open), 0, ...others);
    const loads = !background && open !== activeTab && !open.textIn;
    if (!background) activateTab(open);
    if (!loads && others.length) {
      renderTabs();
      sessionChanged();
    }
    return open;
  }
  if (!background && activeTab && !activeTab.recovered && isPristine(activeTab)) {
    const tab = makeTab(doc);
    tab.id = activeTab.id;
    tabs.splice(tabs.indexOf(activeTab), 1, ...before(), tab);
    activeTab = tab;
    loadTab(tab);
    sessionChanged();
    return tab;
  }
  const tab = makeTab(doc);
  tabs.splice(insertionIndex(), 0, ...before(), tab);
  if (background) {
    renderTabs();
  } else {
    stashActive();
    activeTab = tab;
    loadTab(tab);
  }
  sessionChanged();
  return tab;
}

// Several documents at once (a drop, those held during the start): only the last is shown and
// drawn; the others take their places before it in their order, drawn when first shown, and the
// tab bar is drawn once with all of them. One already open stays where it is.
function openDocs(docs) {
  // A document read only as a name must be open already: its text is the tab's.
  const list = docs.filter((d) => d && (hasText(d) || (d.path && findTab(d.path))));
  const last = list.pop();
  if (!last) return null;
  if (!activeTab) {
    heldDocs.push(...list, last);
    return null;
  }
  const before = () => {
    const made = [];
    const placed = (p) => samePath(p, last.path) || findTab(p) || made.some((t) => samePath(t.filePath, p));
    for (const doc of list) {
      if (hasText(doc) && !(doc.path && placed(doc.path))) made.push(makeTab(doc));
    }
    later.push(...made.filter((t) => t.textIn));
    return made;
  };
  // Asked for before the shown tab's own work after its paint (its whole layout) begins, so the
  // texts travel meanwhile.
  const later = [];
  if (list.some((d) => typeof d.laterText === 'function')) afterFirstPaint(() => later.forEach(whenTextIn));
  return openDoc(last, { before });
}

// Its text, or the text to come after the first paint.
function hasText(doc) {
  return typeof doc.content === 'string' || typeof doc.laterText === 'function';
}

function newTab(content) {
  stashActive();
  const tab = makeTab({ content: content || '' });
  tabs.splice(insertionIndex(), 0, tab);
  activeTab = tab;
  loadTab(tab);
  sessionChanged();
  return tab;
}

function cmdNew() {
  return newTab();
}

async function closeTab(tab, opts) {
  const target = tab || activeTab;
  if (!target) return false;
  // The tab that takes the closed one's place may be one whose text is still to come.
  if (tabs.some((t) => t.textIn)) await textsIn();
  stashActive();
  refreshDirty(target);
  if (target.dirty && !(opts && opts.skipConfirm)) {
    activateTab(target);
    const answer = await window.api.confirmDiscard(tabName(target));
    if (answer === 'cancel') return false;
    if (answer === 'save' && !(await saveDoc(false, false, target))) return false;
  }
  const index = tabs.indexOf(target);
  if (index < 0) return true;
  if (target.filePath) {
    closedTabs.push(target.filePath);
    if (closedTabs.length > CLOSED_TABS_KEPT) closedTabs.shift();
  }
  removeDraft(target);
  tabs.splice(index, 1);
  const wasActive = target === activeTab;
  if (wasActive) activeTab = null;
  if (!tabs.length) {
    newTab();
    return true;
  }
  if (wasActive) activateTab(tabs[index] || tabs[tabs.length - 1]);
  else renderTabs();
  sessionChanged();
  return true;
}

async function closeTabs(list) {
  for (const tab of list) {
    if (!(await closeTab(tab))) return false;
  }
  return true;
}

async function reopenClosedTab() {
  while (closedTabs.length) {
    const doc = await window.api.openPath(closedTabs.pop());
    if (doc) {
      openDoc(doc);
      return;
    }
  }
  toast('没有可以重新打开的标签页');
}

function cycleTab(step) {
  if (tabs.length < 2) return;
  const i = tabs.indexOf(activeTab);
  activateTab(tabs[(i + step + tabs.length) % tabs.length]);
}

/* ---------- input, title and counts ---------- */

// The kit hands over the Markdown it has just produced; tools that change the text call this
// without it, and the text is then read from the editor.
function onInput(md) {
  const tab = activeTab;
  if (!tab) return;
  const text = typeof md === 'string' ? rememberText(md) : editorValue();
  const clean = isSV() ? sourceClean(tab) : richClean(tab, text);
  afterEdit(tab, !clean || tab.forceDirty, text);
}

// A key in the source view: the kit built no Markdown for it, and nothing here reads the text.
function onSourceEdit() {
  const tab = activeTab;
  if (tab) afterEdit(tab, !sourceClean(tab) || tab.forceDirty);
}

function afterEdit(tab, dirty, text) {
  if (setDirty(tab, dirty)) {
    updateTitle();
    renderTabs();
  }
  refreshOutlineDebounced();
  updateCountDebounced(text);
  paintTextColorsSoon();
  refreshFindSoon();
  if (setting('autoSave', false) && tab.filePath && tab.dirty) autoSaveDebounced();
  if (tab.dirty) draftSoon();
  if (typeof window.updateStartPage === 'function') window.updateStartPage();
}

function clockText(ms) {
  const d = new Date(ms);
  return String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
}

function setText(selector, text) {
  const el = document.querySelector(selector);
  if (el) el.textContent = text;
}

function updateTitle() {
  const dirty = !!(activeTab && activeTab.dirty);
  window.api.setTitle((dirty ? '● ' : '') + docName() + ' - Penlume');
  setText('#tb-name', docName());
  const title = document.querySelector('#tb-title');
  if (title) title.title = (activeTab && activeTab.filePath) || '';
  document.body.classList.toggle('dirty', dirty);
  let saved = '';
  if (dirty) saved = '未保存';
  else if (activeTab && activeTab.autoSavedAt) saved = '已自动保存 ' + clockText(activeTab.autoSavedAt);
  else if (activeTab && activeTab.quietSaved) saved = '已保存';
  setText('#sb-saved', saved);
  updateEncodingBadge();
  highlightTreeFile(activeTab && activeTab.filePath);
}

const EAST_ASIAN = /[\u3400-\u9FFF\uF900-\uFAFF\u3040-\u30FF\uAC00-\uD7AF]/g;

function lineBreaks(text) {
  let n = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) n++;
  return n;
}

// Counted without a list of every match, which in a large document holds millions of strings.
function textStats(raw) {
  const text = raw || '';
  const clean = text
    .replace(/```[\s\S]*?```/g, ' ')
    .replace(/!\[[^\]]*\]\([^)]*\)/g, ' ')
    .replace(/<[^>]*>/g, ' ')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/[#>*_~\-|=`]+/g, ' ');
  // Each East Asian character is one UTF-16 unit, so the characters removed are the count.
  const east = clean.length - clean.replace(EAST_ASIAN, '').length;
  const spaced = clean.replace(EAST_ASIAN, ' ');
  let latin = 0;
  const word = /[A-Za-z0-9\u00C0-\u024F']+/g;
  while (word.exec(spaced)) latin++;
  return {
    words: east + latin,
    chars: clean.replace(/\s/g, '').length,
    lines: text ? lineBreaks(text) + 1 : 0,
  };
}

// The worker runs the page's own counting code, so the two can never count differently.
function countWorkerSource() {
  return `'use strict';\nconst EAST_ASIAN = ${EAST_ASIAN};\n${lineBreaks}\n${textStats}\n` +
    'self.onmessage = (e) => self.postMessage({ id: e.data.id, stats: textStats(e.data.text) });\n';
}

// Counting takes a good part of a second in a large document, so a worker does it off the page's
// thread; only the answer to the newest request is shown.
const counting = { worker: undefined, seq: 0, text: '' };

function countWorker() {
  if (counting.worker !== undefined) return counting.worker;
  counting.worker = null;
  if (typeof Worker !== 'function') return null;
  try {
    const worker = new Worker(URL.createObjectURL(new Blob([countWorkerSource()], { type: 'text/javascript' })));
    worker.onmessage = (e) => {
      if (e.data.id !== counting.seq) return;
      counting.text = '';
      showCount(e.data.stats);
    };
    // A worker that cannot start leaves the counting to the page.
    worker.onerror = () => {
      counting.worker = null;
      showCount(textStats(counting.text));
    };
    counting.worker = worker;
  } catch (e) {
    console.error(e);
  }
  return counting.worker;
}

function updateCount(text) {
  const raw = typeof text === 'string' ? text : activeTab ? vditorValueOf(activeTab) : '';
  const worker = countWorker();
  if (!worker) {
    showCount(textStats(raw));
    return;
  }
  counting.text = raw;
  worker.postMessage({ id: ++counting.seq, text: raw });
}

// After a load the count waits until the text's first paint is on screen.
function countAfterPaint() {
  afterFirstPaint(() => updateCount());
}

function showCount(s) {
  state.words = s.words;
  setText('#sb-count', s.words.toLocaleString('zh-CN') + ' 字');
  setText('#cp-words', s.words.toLocaleString('zh-CN'));
  setText('#cp-chars', s.chars.toLocaleString('zh-CN'));
  setText('#cp-lines', s.lines.toLocaleString('zh-CN'));
  setText('#cp-read', String(Math.max(1, Math.ceil(s.words / 400))));
  if (typeof window.renderGoal === 'function') window.renderGoal();
}

// A trailing-edge timer: every call restarts it, the action runs once the calls stop.
function trailing(fn, ms) {
  let timer = 0;
  return (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => fn(...args), ms);
  };
}

const updateCountDebounced = trailing(updateCount, 400);

/* ---------- opening ---------- */

async function cmdOpen() {
  const docs = await window.api.openDialog();
  docs.forEach((doc, i) => openDoc(doc, { background: i < docs.length - 1 }));
}

async function cmdOpenPath(path) {
  const open = findTab(path);
  if (open) {
    activateTab(open);
    return open;
  }
  const doc = await window.api.openPath(path);
  return doc ? openDoc(doc) : null;
}

/* ---------- saving ---------- */

// The first heading without its marks, else the start of the first line.
function firstHeading(text) {
  for (const line of text.split('\n')) {
    const m = /^\s*#{1,6}\s+(\S.*)$/.exec(line);
    if (m) return m[1].replace(/[*_`#]/g, '').trim();
  }
  return null;
}

function suggestName(text) {
  const heading = firstHeading(text);
  if (heading !== null) return heading;
  return text.trim().split('\n')[0].slice(0, 30);
}

async function saveDoc(saveAs, silent, tab) {
  const target = tab || activeTab;
  if (!target) return null;
  if (target.textIn) {
    await whenTextIn(target);
    if (!tabs.includes(target)) return null;
  }
  // Whichever text wins, the outside one stays in the history.
  if (target.external) await keepOutsideVersion(target);
  const text = vditorValueOf(target);
  // The kit's text that stands for what is saved, for the rich view's clean state: the load's
  // own while the view still shows it.
  const rich = target === activeTab && vditor && !isSV() && !!richLoad && richLoad.tab === target;
  const kitText = rich && !richLoadUnchanged() ? editorValue() : null;
  const request = {
    filePath: target.filePath,
    content: text,
    saveAs: !!saveAs,
    encoding: target.encoding,
    eol: target.eol,
    bom: target.bom,
    manual: !silent,
    // Only a save that asks for a name reads it; scanning a large text costs every save otherwise.
    suggestName: saveAs || !target.filePath ? suggestName(text) : '',
  };
  // The bridge reports its own failures; one from asking for the default folder still ends here.
  const reply = await window.api.save(request).catch((e) => window.api.alertBox('保存失败', String(e)).then(() => null));
  if (!reply) return null;
  const pathChanged = reply.path !== target.filePath;
  target.filePath = reply.path;
  target.saved = text;
  target.normalized = true;
  target.forceDirty = false;
  target.external = null;
  target.deleted = false;
  target.restoredVersion = false;
  target.recovered = false;
  // Typing while the save was under way keeps the tab unsaved.
  target.dirty = vditorValueOf(target) !== target.saved;
  if (target === activeTab && isSV()) sourceClean(target);
  if (rich && richLoad.tab === target) {
    if (kitText !== null) Object.assign(richBaseline, { tab: target, text: kitText, pending: false });
    else if (richBaseline.text === null) Object.assign(richBaseline, { tab: target, pending: true });
  }
  if (pathChanged && reply.baseUrl !== target.baseUrl) {
    target.baseUrl = reply.baseUrl;
    if (target === activeTab) setLinkBase(target.baseUrl);
  }
  window.api.draftRemove(target.id).catch(() => {});
  if (target === activeTab) {
    updateTitle();
    hideBanner();
  }
  renderTabs();
  if (pathChanged) {
    await reloadFolder();
    highlightTreeFile(target.filePath);
    sessionChanged();
  }
  if (silent) markAutoSaved(target, silent === 'auto');
  else toast('已保存');
  if (typeof window.onDocSaved === 'function') window.onDocSaved(target);
  return reply;
}

async function saveAll() {
  stashActive();
  let saved = 0;
  for (const tab of tabs.slice()) {
    refreshDirty(tab);
    if (!tab.dirty) continue;
    if (!tab.filePath && tab !== activeTab) activateTab(tab);
    if (await saveDoc(false, true, tab)) saved++;
  }
  toast(saved ? '已保存 ' + saved + ' 个文档' : '没有需要保存的文档');
}

// A save nobody asked for must not re-create a trashed file, override a pending outside change or
// write a restored version: all wait for the user's choice.
function silentSaveAllowed(tab) {
  return !!(tab && tab.filePath && !tab.external && !tab.deleted && !tab.restoredVersion);
}

async function saveAllQuiet() {
  stashActive();
  for (const tab of tabs.slice()) {
    if (silentSaveAllowed(tab) && vditorValueOf(tab) !== tab.saved) await saveDoc(false, true, tab);
  }
}

// Only autosave says it saved on its own; a save-all, a sync or an export saved it quietly.
function markAutoSaved(tab, auto) {
  tab.autoSavedAt = auto ? Date.now() : 0;
  tab.quietSaved = !auto;
  if (tab === activeTab) updateTitle();
}

const autoSaveDebounced = trailing(() => {
  const tab = activeTab;
  if (!silentSaveAllowed(tab)) return;
  refreshDirty(tab);
  if (tab.dirty) saveDoc(false, 'auto', tab);
}, 1500);

function setAutoSave(on) {
  state.settings.autoSave = !!on;
  window.api.setSettings({ autoSave: !!on }).catch(() => {});
}

/* ---------- drafts and session ---------- */

function draftItem(tab, order) {
  return {
    id: tab.id,
    filePath: tab.filePath,
    content: tab.content,
    saved: tab.saved,
    encoding: tab.encoding,
    eol: tab.eol,
    bom: tab.bom,
    order,
  };
}

// Every unsaved tab as a draft item, with the active tab's text taken from the editor now.
function dirtyDraftItems() {
  stashActive();
  const list = [];
  tabs.forEach((tab, i) => {
    tab.dirty = tab.content !== tab.saved || tab.forceDirty;
    if (tab.dirty) list.push(draftItem(tab, i));
  });
  return list;
}

function removeDraft(tab) {
  window.api.draftRemove(tab.id).catch(() => {});
}

const draftSoon = trailing(() => {
  const list = dirtyDraftItems();
  if (list.length) window.api.draftSave(list).catch(() => {});
}, 2000);

function sessionRecord(withDirty) {
  const listed = tabs.filter((t) => t.filePath || (withDirty && t.dirty));
  const el = editorEl();
  return {
    tabs: listed.map((t) => ({
      path: t.filePath,
      draftId: t.dirty ? t.id : null,
      scrollTop: t === activeTab && el ? el.scrollTop : t.scrollTop || 0,
    })),
    active: Math.max(0, listed.indexOf(activeTab)),
  };
}

const sessionChanged = trailing(() => {
  if (!state.settings) return;
  stashActive();
  window.api.watchFiles(tabs.filter((t) => t.filePath).map((t) => t.filePath)).catch(() => {});
  window.api.saveSession(sessionRecord(true)).catch(() => {});
  if (tabs.some((t) => t.dirty)) draftSoon();
}, 400);

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

async function flushSession() {
  await window.api.saveSession(sessionRecord(setting('hotExit', false) === true)).catch(() => {});
  await pause(60);
}

/* ---------- closing the window ---------- */

let closeRunning = false;

// Writes the unsaved tabs as drafts and leaves; false when the drafts could not be written.
async function hotExitClose(dirty) {
  if (dirty.length) {
    const list = dirty.map((t) => draftItem(t, tabs.indexOf(t)));
    const written = await window.api.draftSave(list).then(() => true, () => false);
    if (!written) return false;
  }
  await flushSession();
  await window.api.draftClear(dirty.map((t) => t.id)).catch(() => {});
  await window.api.confirmClose();
  return true;
}

// Asks about the unsaved tabs; true when the window may close.
async function askBeforeClose(dirty) {
  if (dirty.length === 1) {
    const tab = dirty[0];
    activateTab(tab);
    const answer = await window.api.confirmDiscard(tabName(tab));
    if (answer === 'cancel') return false;
    return answer === 'discard' || !!(await saveDoc(false, false, tab));
  }
  const answer = await window.api.confirmDiscard(null, dirty.length, dirty.map(tabName));
  if (answer === 'cancel') return false;
  if (answer === 'save') {
    for (const tab of dirty) {
      activateTab(tab);
      if (!(await saveDoc(false, true, tab))) return false;
    }
  }
  return true;
}

async function handleClose() {
  if (closeRunning) return;
  closeRunning = true;
  try {
    await textsIn();
    stashActive();
    tabs.forEach((t) => { t.dirty = t.content !== t.saved || t.forceDirty; });
    const dirty = tabs.filter((t) => t.dirty);
    // A draft that cannot be written must not vanish with the window: ask instead.
    if (setting('hotExit', false) === true && (await hotExitClose(dirty))) return;
    if (dirty.length && !(await askBeforeClose(dirty))) return;
    tabs.forEach((t) => { t.dirty = false; });
    await flushSession();
    await window.api.draftClear([]).catch(() => {});
    await window.api.confirmClose();
  } finally {
    closeRunning = false;
  }
}

/* ---------- command registry and keys ---------- */

const commands = {
  new: () => cmdNew(),
  open: () => cmdOpen(),
  'open-path': (path, inNewTab) => cmdOpenPath(path, inNewTab),
  save: () => saveDoc(),
  'save-as': () => saveDoc(true),
  'save-all': () => saveAll(),
  'close-tab': () => closeTab(),
  'reopen-tab': () => reopenClosedTab(),
  'next-tab': (step) => cycleTab(step),
  'toggle-source': () => toggleSource(),
  'auto-save': (on) => setAutoSave(on),
  reveal: () => {
    if (activeTab && activeTab.filePath) window.api.showInFolder(activeTab.filePath).catch(() => {});
    else toast('文档尚未保存');
  },
};

// The features' own scripts load after the window shows (boot.js); a command of theirs asked
// for before then runs once they are in and the editor is there.
const laterScripts = { in: false, waiting: [] };

function runCommand(name, ...args) {
  // A command meant for the tab about to be shown waits for it.
  if (textWait.wanted) {
    textWait.commands.push(() => runCommand(name, ...args));
    return;
  }
  layOutWholeView();
  const handler = commands[name];
  if (typeof handler === 'function') handler(...args);
  else if (!laterScripts.in) laterScripts.waiting.push(() => runCommand(name, ...args));
}

function laterScriptsIn() {
  laterScripts.in = true;
  for (const run of laterScripts.waiting.splice(0)) run();
}

// A menu entry's action: the command is looked up when it runs, so a later script may bring it.
// The command a menu item runs stays readable on it, so the palette can search the menu's words.
const runs = (name, ...args) => Object.assign(() => runCommand(name, ...args), { command: [name, ...args] });

const KEY_NAMES = {
  Equal: '=', Minus: '-', Slash: '/', Comma: ',', BracketLeft: '[', BracketRight: ']',
  Backquote: '`', Tab: 'Tab', Period: '.',
};

// Shortcuts follow physical key positions, so they do not depend on the layout or on Shift.
function keyOfCode(code) {
  if (KEY_NAMES[code]) return KEY_NAMES[code];
  let m = /^Key([A-Z])$/.exec(code) || /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  m = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  return m ? code : '';
}

function joinKey(ctrl, alt, shift, key) {
  return [ctrl && 'Ctrl', alt && 'Alt', shift && 'Shift', key].filter(Boolean).join('+');
}

function combo(e) {
  const key = keyOfCode(e.code || '');
  return key ? joinKey(e.ctrlKey || e.metaKey, e.altKey, e.shiftKey, key) : '';
}

function normalizeKey(text) {
  const parts = String(text).split('+');
  let key = parts.pop();
  const mods = new Set(parts.map((p) => p.trim().toLowerCase()));
  if (key.length === 1) key = key.toUpperCase();
  return joinKey(mods.has('ctrl') || mods.has('cmd') || mods.has('meta'), mods.has('alt'), mods.has('shift'), key);
}

function buildKeyMap(menus) {
  const map = new Map();
  const walk = (items) => {
    for (const item of items || []) {
      if (!item || item === '-') continue;
      if (item.key && !item.native) map.set(normalizeKey(item.key), item);
      if (Array.isArray(item.sub)) walk(item.sub);
    }
  };
  for (const menu of menus) walk(menu.items);
  return map;
}

let keyMap = null;

// Rebuilt from the title bar's menu model on the first key after each 5 s discard, so it follows
// the model; before that script has loaded there are no menu keys.
function currentKeyMap() {
  if (!keyMap) {
    keyMap = buildKeyMap(typeof template === 'function' ? template() : []);
    setTimeout(() => { keyMap = null; }, 5000);
  }
  return keyMap;
}

const RELOAD_KEYS = new Set(['F5', 'Ctrl+R', 'Ctrl+Shift+R', 'Ctrl+Shift+F5']);
// The colour key is the web view's in the menu model, yet taken before the editor, which
// would insert a rule with it.
const COLOR_KEY = 'Ctrl+Shift+H';
// Renaming the active document has a key but no entry in the menus.
const RENAME_KEY = 'F2';
const FIELD_KEYS = new Set(['Ctrl+S', 'Ctrl+N', 'Ctrl+O', 'Ctrl+P', 'Ctrl+W', 'Ctrl+,', 'Ctrl+Tab', 'Ctrl+Shift+P',
  'Ctrl+Shift+S', 'Ctrl+Shift+T', 'Ctrl+Shift+F', 'Ctrl+Shift+A', 'Ctrl+Shift+O', 'Ctrl+Shift+L', 'F8', 'F9', 'F11']);

function inTextField(el) {
  if (!el || !el.tagName) return false;
  return el.tagName === 'INPUT' || el.tagName === 'SELECT' || el.tagName === 'TEXTAREA';
}

function modalOpen() {
  return !!document.querySelector('.modal-mask');
}

function onGlobalKey(e) {
  if (!e.isTrusted || e.isComposing || e.keyCode === 229) return;
  const key = combo(e);
  if (RELOAD_KEYS.has(key)) {
    e.preventDefault();
    return;
  }
  if (key === COLOR_KEY && !inTextField(e.target)) {
    e.preventDefault();
    e.stopPropagation();
    if (!modalOpen()) runCommand('color-last');
    return;
  }
  if (key === RENAME_KEY && !inTextField(e.target)) {
    e.preventDefault();
    e.stopPropagation();
    if (!modalOpen()) runCommand('rename-path');
    return;
  }
  const entry = key && currentKeyMap().get(key);
  if (!entry || entry.edit) return;
  if (inTextField(e.target) && !FIELD_KEYS.has(key)) return;
  e.preventDefault();
  e.stopPropagation();
  // Under a dialog the other shortcuts do nothing, not even what the editor beneath would do.
  if (modalOpen() && key !== 'Ctrl+S') return;
  entry.run();
}

// A shortcut pressed before the editor was there, run as its key would have been then.
function runEarlyShortcut(key) {
  if (RELOAD_KEYS.has(key)) return;
  if (key === COLOR_KEY) {
    if (!modalOpen()) runCommand('color-last');
    return;
  }
  const entry = currentKeyMap().get(key);
  if (entry && (!modalOpen() || key === 'Ctrl+S')) entry.run();
}

// Editing keys run only when the editor left them alone.
function onEditingKey(e) {
  if (!e.isTrusted || e.defaultPrevented || e.isComposing || inTextField(e.target)) return;
  const entry = currentKeyMap().get(combo(e));
  if (!entry || !entry.edit) return;
  const mount = document.getElementById('vditor');
  if (!mount || !mount.contains(document.activeElement)) return;
  e.preventDefault();
  entry.run();
}

function onMenuEvent(id, ...args) {
  if (typeof commands[id] === 'function' || !laterScripts.in) runCommand(id, ...args);
  else console.warn('未知命令 ' + id);
}

function wireAppEvents() {
  for (const type of ['keydown', 'mousedown']) document.addEventListener(type, layOutWholeView, true);
  document.addEventListener('keydown', onGlobalKey, true);
  document.addEventListener('keydown', onEditingKey);
  const sourceButton = document.getElementById('sb-source');
  if (sourceButton) sourceButton.addEventListener('click', () => runCommand('toggle-source'));
  window.api.on('open-file', (...docs) => docs.forEach((doc) => openDoc(doc)));
  window.api.on('request-close', () => handleClose());
  window.api.on('fullscreen', (on) => document.body.classList.toggle('fullscreen', !!on));
  window.api.on('menu', onMenuEvent);
}

/* ---------- filled in by later work: each does nothing until then ---------- */


if (window.api) wireAppEvents();
