'use strict';
// The source-mode text area. WebKit lays out a <textarea>'s whole text again on every key, which
// takes seconds at a few megabytes, so the source text lives in a view that draws only the lines
// on screen. The element offers the surface of a <textarea>, so the editor kit's source mode and
// the page's tools read and write it as they would the kit's own text area.

const SOURCE_AREA_TAG = 'penlume-source';
// The kit marks drags that start inside the editor with this type.
const KIT_DRAG_TYPE = 'application/editor';

const KIT_DISABLED_CLASS = 'vditor-menu--disabled';
// Scroll places kept for texts set again later, as a tab switch does: one per recent text.
const REMEMBERED_PLACES = 8;

const sourceScripted = CodeMirror.Annotation.define();

function clampOffset(n, length) {
  const v = Math.trunc(Number(n)) || 0;
  return Math.min(Math.max(v, 0), length);
}

// Line breaks as a <textarea> keeps them: CR LF and CR become LF.
function textAreaText(v) {
  return String(v === null || v === undefined ? '' : v).replace(/\r\n?/g, '\n');
}

// The one change that turns `from` into `to`: common head and tail kept, the middle replaced.
function sourceChange(from, to) {
  const max = Math.min(from.length, to.length);
  let head = 0;
  while (head < max && from.charCodeAt(head) === to.charCodeAt(head)) head++;
  let tail = 0;
  while (tail < max - head && from.charCodeAt(from.length - 1 - tail) === to.charCodeAt(to.length - 1 - tail)) tail++;
  return { from: head, to: from.length - tail, insert: to.slice(head, to.length - tail) };
}

class SourceArea extends HTMLElement {
  constructor() {
    super();
    this.editableConf = new CodeMirror.Compartment();
    this.placeholderConf = new CodeMirror.Compartment();
    this.historyConf = new CodeMirror.Compartment();
    this.flags = { disabled: false, readOnly: false, placeholder: '', undoDelay: 500 };
    this.cache = { doc: null, text: '' };
    this.places = [];
    this.changes = 0;
    this.cleanDoc = null;
    // Set by the page: `before` runs ahead of the input event's listeners, `after` behind them all.
    this.editHooks = null;
    // Set by the page: runs after every change of the text, whoever made it.
    this.onHistoryChange = null;
    this.view = new CodeMirror.EditorView({ state: this.freshState('') });
    this.view.scrollDOM.addEventListener('scroll', () => this.dispatchEvent(new Event('scroll')));
    // The browser's own input event of the editable lines goes no further: the element raises its
    // own, one per change, as a text area does.
    this.view.contentDOM.addEventListener('input', (e) => e.stopPropagation());
    this.view.contentDOM.addEventListener('focus', () => this.dispatchEvent(new FocusEvent('focus')));
    this.view.contentDOM.addEventListener('blur', () => this.dispatchEvent(new FocusEvent('blur')));
  }

  extensions() {
    const { EditorView, keymap, insertNewline, standardKeymap } = CodeMirror;
    return [
      EditorView.lineWrapping,
      EditorView.contentAttributes.of({ spellcheck: 'false', autocorrect: 'off', autocapitalize: 'off' }),
      // A text area's Enter starts a bare line; the other keys are a text area's own.
      keymap.of([{ key: 'Enter', run: insertNewline, shift: insertNewline }, ...standardKeymap]),
      // Pastes and drops from outside belong to the kit, which turns HTML and files into Markdown.
      EditorView.domEventHandlers({
        paste: () => true,
        drop: (e) => {
          const dt = e.dataTransfer;
          if (!dt || dt.getData(KIT_DRAG_TYPE)) return false;
          return dt.types.includes('Files') || dt.types.includes('text/html');
        },
      }),
      EditorView.updateListener.of((u) => this.afterUpdate(u)),
      this.editableConf.of(this.editabilityExtensions()),
      this.placeholderConf.of(this.placeholderExtension()),
      this.historyConf.of(this.historyExtension()),
    ];
  }

  historyExtension() {
    return CodeMirror.history({ newGroupDelay: this.flags.undoDelay });
  }

  // Edits this many milliseconds apart or closer undo as one step.
  get undoDelay() {
    return this.flags.undoDelay;
  }

  set undoDelay(ms) {
    this.flags.undoDelay = ms;
    this.view.dispatch({ effects: this.historyConf.reconfigure(this.historyExtension()) });
  }

  // Undo and redo act like the user's own edits: they raise `input`.
  undo() {
    return CodeMirror.undo(this.view);
  }

  redo() {
    return CodeMirror.redo(this.view);
  }

  canUndo() {
    return CodeMirror.undoDepth(this.view.state) > 0;
  }

  canRedo() {
    return CodeMirror.redoDepth(this.view.state) > 0;
  }

  clearHistory() {
    this.view.dispatch({ effects: this.historyConf.reconfigure([]) });
    this.view.dispatch({ effects: this.historyConf.reconfigure(this.historyExtension()) });
  }

  freshState(text) {
    return CodeMirror.EditorState.create({ doc: text, selection: { anchor: text.length }, extensions: this.extensions() });
  }

  placeholderExtension() {
    return this.flags.placeholder ? CodeMirror.placeholder(this.flags.placeholder) : [];
  }

  editabilityExtensions() {
    const locked = this.flags.disabled || this.flags.readOnly;
    return [CodeMirror.EditorView.editable.of(!this.flags.disabled), CodeMirror.EditorState.readOnly.of(locked)];
  }

  // Like a text area, only what the user does raises `input`; changes through this surface do not.
  afterUpdate(u) {
    if (!u.docChanged) return;
    this.changes++;
    if (this.onHistoryChange) this.onHistoryChange();
    if (u.transactions.every((tr) => tr.annotation(sourceScripted))) return;
    const event = new InputEvent('input', { bubbles: true, isComposing: u.view.composing });
    const hooks = this.editHooks;
    if (hooks) hooks.before(event);
    try {
      this.dispatchEvent(event);
    } finally {
      if (hooks) hooks.after(event);
    }
  }

  // Counts every change of the text, by the user or through this surface.
  get changeCount() {
    return this.changes;
  }

  // Remembers the text shown now, or the given text, as clean: `isClean` then answers whether the
  // view holds it again, without reading the whole text after an edit.
  markClean() {
    this.cleanDoc = this.view.state.doc;
  }

  markCleanText(text) {
    this.cleanDoc = this.view.state.toText(text);
  }

  isClean() {
    const doc = this.view.state.doc;
    const clean = this.cleanDoc;
    return !!clean && (clean === doc || clean.eq(doc));
  }

  connectedCallback() {
    if (this.view.dom.parentNode !== this) this.appendChild(this.view.dom);
  }

  dispatchScripted(spec, reveal, annotations = []) {
    this.view.dispatch({ ...spec, annotations: [sourceScripted.of(true), ...annotations], scrollIntoView: !!reveal && this.view.hasFocus });
  }

  get value() {
    const doc = this.view.state.doc;
    // Joined from the lines at once: a flat text, where concatenation would leave one to flatten later.
    if (this.cache.doc !== doc) this.cache = { doc, text: doc.toJSON().join('\n') };
    return this.cache.text;
  }

  // Keeps the unchanged head and tail, so the view keeps its place; the caret goes to the end.
  // A view that has not measured itself since it was hidden would draw every line a change
  // touches, so it starts over with the new text instead.
  set value(v) {
    const text = textAreaText(v);
    const old = this.value;
    if (text === old) return;
    if (!this.view.inView) {
      this.changes++;
      this.view.setState(this.freshState(text));
      return;
    }
    // A whole new text is its own undo step, never joined to typing just before it.
    this.dispatchScripted({ changes: sourceChange(old, text), selection: { anchor: text.length } }, false,
      [CodeMirror.isolateHistory.of('full')]);
  }

  get textLength() {
    return this.view.state.doc.length;
  }

  get selectionStart() {
    return this.view.state.selection.main.from;
  }

  set selectionStart(n) {
    const start = clampOffset(n, this.textLength);
    this.setSelectionRange(start, Math.max(start, this.selectionEnd), this.selectionDirection);
  }

  get selectionEnd() {
    return this.view.state.selection.main.to;
  }

  set selectionEnd(n) {
    const end = clampOffset(n, this.textLength);
    this.setSelectionRange(Math.min(this.selectionStart, end), end, this.selectionDirection);
  }

  get selectionDirection() {
    const main = this.view.state.selection.main;
    return main.head < main.anchor ? 'backward' : 'forward';
  }

  set selectionDirection(d) {
    this.setSelectionRange(this.selectionStart, this.selectionEnd, d);
  }

  setSelectionRange(start, end, direction) {
    const length = this.textLength;
    const to = clampOffset(end, length);
    const from = Math.min(clampOffset(start, length), to);
    const selection = direction === 'backward' ? { anchor: to, head: from } : { anchor: from, head: to };
    this.dispatchScripted({ selection }, true);
  }

  select() {
    this.setSelectionRange(0, this.textLength);
  }

  // The text area's own rules: no bounds means the selection; the mode says where it goes after.
  setRangeText(replacement, start, end, mode) {
    const length = this.textLength;
    const selStart = this.selectionStart;
    const selEnd = this.selectionEnd;
    let from = selStart;
    let to = selEnd;
    if (start !== undefined) {
      if (Number(end) < Number(start)) throw new DOMException('The end is before the start.', 'IndexSizeError');
      from = clampOffset(start, length);
      to = clampOffset(end, length);
    }
    const insert = textAreaText(replacement);
    const grow = insert.length - (to - from);
    const newEnd = from + insert.length;
    let selection;
    if (mode === 'select') selection = { anchor: from, head: newEnd };
    else if (mode === 'start') selection = { anchor: from };
    else if (mode === 'end') selection = { anchor: newEnd };
    else {
      selection = {
        anchor: selStart > to ? selStart + grow : selStart > from ? from : selStart,
        head: selEnd > to ? selEnd + grow : selEnd > from ? newEnd : selEnd,
      };
    }
    this.dispatchScripted({ changes: { from, to, insert }, selection }, true);
  }

  // Focus keeps the view where it is, as the kit's text area did.
  focus() {
    this.view.focus();
  }

  blur() {
    this.view.contentDOM.blur();
  }

  // The view knows the height only of lines it has drawn, so the same pixel offset can show other
  // lines once the text is set again. An offset read here is remembered with the place it showed,
  // and setting it back on the same text returns to that place.
  get scrollTop() {
    const top = this.view.scrollDOM.scrollTop;
    const doc = this.view.state.doc;
    const place = { top, doc, snapshot: this.view.scrollSnapshot() };
    this.places = [place, ...this.places.filter((p) => p.doc !== doc)].slice(0, REMEMBERED_PLACES);
    return top;
  }

  set scrollTop(v) {
    const doc = this.view.state.doc;
    const place = this.places.find((p) => p.top === v && p.doc.length === doc.length && p.doc.eq(doc));
    this.view.scrollDOM.scrollTop = v;
    // The view reaches a place at its next measure; a place set earlier must not win over this one.
    this.view.dispatch({ effects: place ? place.snapshot : this.view.scrollSnapshot() });
  }

  // Puts a line (counted from 0), at a column of it, `top` pixels below the top of the view. The
  // view estimates the height of lines it has not drawn, so a pixel offset worked out from line
  // counts misses; here the view measures the place itself.
  scrollLineTo(line, top, column = 0) {
    const doc = this.view.state.doc;
    const info = doc.line(clampOffset(line, doc.lines - 1) + 1);
    const pos = info.from + clampOffset(column, info.length);
    const margin = Math.max(0, Number(top) || 0);
    this.view.dispatch({ effects: CodeMirror.EditorView.scrollIntoView(pos, { y: 'start', yMargin: margin }) });
  }

  get scrollLeft() {
    return this.view.scrollDOM.scrollLeft;
  }

  set scrollLeft(v) {
    this.view.scrollDOM.scrollLeft = v;
  }

  get scrollHeight() {
    return this.view.scrollDOM.scrollHeight;
  }

  get clientHeight() {
    return this.view.scrollDOM.clientHeight;
  }

  get disabled() {
    return this.flags.disabled;
  }

  set disabled(v) {
    this.flags.disabled = !!v;
    this.view.dispatch({ effects: this.editableConf.reconfigure(this.editabilityExtensions()) });
  }

  get readOnly() {
    return this.flags.readOnly;
  }

  set readOnly(v) {
    this.flags.readOnly = !!v;
    this.view.dispatch({ effects: this.editableConf.reconfigure(this.editabilityExtensions()) });
  }

  get placeholder() {
    return this.flags.placeholder;
  }

  set placeholder(v) {
    this.flags.placeholder = String(v);
    this.view.dispatch({ effects: this.placeholderConf.reconfigure(this.placeholderExtension()) });
  }

  // Spelling marks stay off, whatever is asked.
  get spellcheck() {
    return false;
  }

  set spellcheck(v) {}
}

customElements.define(SOURCE_AREA_TAG, SourceArea);

// The kit builds its source text area with document.createElement while it starts; the first
// text area it asks for becomes a SourceArea, so all the kit's source-mode code drives this view.
// Answers the function that ends the capture.
function captureSourceArea() {
  const create = Document.prototype.createElement;
  const end = () => {
    if (Object.prototype.hasOwnProperty.call(document, 'createElement')) delete document.createElement;
  };
  document.createElement = function createElement(name, options) {
    if (String(name).toLowerCase() !== 'textarea') return create.call(this, name, options);
    end();
    return create.call(this, SOURCE_AREA_TAG);
  };
  return end;
}

// The kit's history keeps the text with the caret marked in it and diffs the whole of it after each
// pause, which takes seconds in a large file once the caret has moved far. In source mode the
// view's own history serves the kit's undo and redo buttons and keys instead.
function routeSourceHistory(kit) {
  const area = kit.sv.element;
  const history = kit.undo;
  const own = {
    undo: history.undo.bind(history),
    redo: history.redo.bind(history),
    addToUndoStack: history.addToUndoStack.bind(history),
    recordFirstPosition: history.recordFirstPosition.bind(history),
    resetIcon: history.resetIcon.bind(history),
    clearStack: history.clearStack.bind(history),
  };
  area.undoDelay = kit.options.undoDelay;
  const inSource = (v) => v.currentMode === 'sv';
  const paintButtons = () => {
    const mark = (name, on) => {
      const item = kit.toolbar.elements[name];
      if (item && item.children[0]) item.children[0].classList.toggle(KIT_DISABLED_CLASS, !on);
    };
    mark('undo', area.canUndo());
    mark('redo', area.canRedo());
  };
  // Every change, undo and redo and a whole text put in by a tool included, repaints the buttons.
  area.onHistoryChange = paintButtons;
  history.undo = (v) => (inSource(v) ? !area.disabled && area.undo() : own.undo(v));
  history.redo = (v) => (inSource(v) ? !area.disabled && area.redo() : own.redo(v));
  history.addToUndoStack = (v) => (inSource(v) ? paintButtons() : own.addToUndoStack(v));
  history.recordFirstPosition = (v, e) => (inSource(v) ? undefined : own.recordFirstPosition(v, e));
  history.resetIcon = (v) => (inSource(v) ? paintButtons() : own.resetIcon(v));
  history.clearStack = (v) => {
    own.clearStack(v);
    area.clearHistory();
    if (inSource(v)) paintButtons();
  };
}

// Per key the kit would build the whole Markdown text for its input callback; the page reads from
// the view what it needs instead. The kit's handler skips its work while it believes the user is
// composing, so it is told so around each input event the page takes over.
function routeSourceInput(kit, onEdit) {
  // Where the kit changes the view itself (its toolbar, Tab, a paste) it hands its input callback
  // its own Markdown of the view, with a line break added at the end and no-break spaces made
  // plain; the page keeps the view's text as written instead.
  const input = kit.options.input;
  kit.options.input = (md) => (kit.currentMode === 'sv' ? onEdit() : input(md));
  let composing = false;
  kit.sv.element.editHooks = {
    before: () => {
      composing = kit.sv.composingLock;
      kit.sv.composingLock = true;
    },
    after: (event) => {
      kit.sv.composingLock = composing;
      if (!composing && !event.isComposing) onEdit();
    },
  };
}
