'use strict';
// Loads the page's classic scripts into a node vm context, the way the page shares one
// global scope, with the shell's page library and the DOM replaced by small stand-ins.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const RENDERER = path.resolve(__dirname, '..', '..', '..', 'web', 'renderer');

// Just enough of an element for the scripts' own bookkeeping: classes, children, listeners.
class FakeElement {
  constructor(tag) {
    this.tagName = String(tag).toUpperCase();
    this.children = [];
    this.parent = null;
    this.className = '';
    this.hidden = false;
    this.title = '';
    this.textContent = '';
    this.style = {};
    this.dataset = {};
    this.listeners = {};
    this.html = '';
    this.width = 0;
    this.height = 0;
  }
  set innerHTML(v) {
    this.html = String(v);
    for (const c of this.children) c.parent = null;
    this.children = [];
  }
  get innerHTML() {
    return this.html;
  }
  get classList() {
    const el = this;
    const list = () => el.className.split(/\s+/).filter(Boolean);
    return {
      contains: (c) => list().includes(c),
      add: (c) => { if (!list().includes(c)) el.className = [...list(), c].join(' '); },
      remove: (c) => { el.className = list().filter((x) => x !== c).join(' '); },
      toggle: (c, on) => (on ?? !list().includes(c) ? el.classList.add(c) : el.classList.remove(c)),
    };
  }
  appendChild(c) {
    c.remove();
    c.parent = this;
    this.children.push(c);
    return c;
  }
  remove() {
    if (!this.parent) return;
    this.parent.children = this.parent.children.filter((x) => x !== this);
    this.parent = null;
  }
  get lastElementChild() {
    return this.children[this.children.length - 1] || null;
  }
  addEventListener(type, fn) {
    (this.listeners[type] = this.listeners[type] || []).push(fn);
  }
  fire(type) {
    for (const fn of this.listeners[type] || []) fn({ target: this, preventDefault() {}, stopPropagation() {} });
  }
  closest() {
    return null;
  }
  querySelector() {
    return null;
  }
  querySelectorAll() {
    return [];
  }
  get offsetWidth() {
    return this.width;
  }
  get offsetHeight() {
    return this.height;
  }
  getBoundingClientRect() {
    return { left: 0, top: 0, right: this.width, bottom: this.height };
  }
}

function withClass(el, cls, out = []) {
  for (const c of el.children) {
    if (c.classList.contains(cls)) out.push(c);
    withClass(c, cls, out);
  }
  return out;
}

function fakeDocument() {
  const body = new FakeElement('body');
  const byId = { 'ctx-menu': new FakeElement('div') };
  return {
    body,
    createElement: (tag) => new FakeElement(tag),
    getElementById: (id) => byId[id] || null,
    querySelector: () => null,
    // Plain ".class" selectors find the elements the scripts appended, in document order.
    querySelectorAll: (selector) => (/^\.[\w-]+$/.test(selector) ? withClass(body, selector.slice(1)) : []),
    addEventListener() {},
  };
}

// A shell whose commands answer from `answers` (name -> value or function of the args; a
// function may throw to reject) and whose dialogs answer from a queue (a function there is
// called with the options and may throw too).
function fakeShell(answers = {}) {
  const calls = [];
  const dialogs = [];
  const dialogAnswers = [];
  const invoke = async (cmd, args, options) => {
    calls.push({ cmd, args, headers: (options && options.headers) || {} });
    if (!(cmd in answers)) throw `Command ${cmd} not found`;
    const a = answers[cmd];
    return typeof a === 'function' ? a(args, options) : a;
  };
  const dialog = (kind) => async (options) => {
    dialogs.push({ kind, options });
    if (!dialogAnswers.length) return null;
    const a = dialogAnswers.shift();
    return typeof a === 'function' ? a(options) : a;
  };
  const listeners = {};
  return {
    calls,
    dialogs,
    dialogAnswers,
    listeners,
    lib: {
      invoke,
      listen: async (event, handler) => {
        (listeners[event] = listeners[event] || []).push(handler);
        return () => {};
      },
      assetPrefix: 'asset://localhost/',
      convertFileSrc: (p) => 'asset://localhost/' + encodeURIComponent(p),
      dialog: { open: dialog('open'), save: dialog('save'), message: dialog('message') },
      window: {
        setTitle: async () => {},
        setFullscreen: async () => {},
        isFullscreen: async () => false,
        isMaximized: async () => false,
      },
    },
    // What the native side does when it sends an event: the payload is the argument list.
    emit(event, payload) {
      for (const h of listeners[event] || []) h({ event, payload });
    },
  };
}

function loadPage(scripts, { shell = fakeShell(), window: extra = {} } = {}) {
  const document = fakeDocument();
  const context = {
    console,
    document,
    navigator: { platform: 'Linux x86_64' },
    location: { href: 'penlume://app/renderer/index.html' },
    setTimeout,
    clearTimeout,
    URL,
    TextEncoder,
    TextDecoder,
    Uint8Array,
    ArrayBuffer,
    DataView,
    innerWidth: 1200,
    innerHeight: 800,
    windowListeners: {},
    addEventListener(type, fn) {
      (context.windowListeners[type] = context.windowListeners[type] || []).push(fn);
    },
    removeEventListener(type, fn) {
      context.windowListeners[type] = (context.windowListeners[type] || []).filter((f) => f !== fn);
    },
    __PENLUME__: shell.lib,
    ...extra,
  };
  context.window = context;
  vm.createContext(context);
  for (const name of scripts) {
    const file = path.join(RENDERER, name);
    vm.runInContext(fs.readFileSync(file, 'utf8'), context, { filename: file });
  }
  return { window: context, document, shell, run: (code) => vm.runInContext(code, context) };
}

module.exports = { loadPage, fakeShell, FakeElement };
