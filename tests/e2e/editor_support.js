'use strict';
// What the editor's end-to-end tests share: waiting for the page's start, typing into the
// editor as a user does, answering the page's own message boxes, and the editor's process.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Every notice the page shows, in order: on a loaded machine one can come and go between two looks.
const TOAST_LOG = `if (!window.__toastsSeen) {
  window.__toastsSeen = [];
  new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) {
      if (n.classList && n.classList.contains('toast')) window.__toastsSeen.push(n.firstChild.textContent);
    }
  }).observe(document.body, { childList: true });
}`;

// The start-up sequence has loaded a tab and asked for the window.
async function started(app) {
  const ready = await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab && !!vditor', { timeout: 20000 });
  await app.run(TOAST_LOG);
  return ready;
}

// Puts the caret at the end of the text and sends the text as key presses, as a user types.
async function typeText(app, text) {
  await app.run(`const el = editorEl();
    el.focus();
    if (isSV()) {
      el.selectionStart = el.selectionEnd = el.value.length;
    } else {
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      let last = null;
      for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.data.trim()) last = n;
      const r = document.createRange();
      let end = last ? last.data.length : 0;
      while (end && last.data.charCodeAt(end - 1) === 10) end--;
      if (last) r.setStart(last, end);
      else r.selectNodeContents(el);
      r.collapse(true);
      getSelection().removeAllRanges();
      getSelection().addRange(r);
    }`);
  await typeAtCaret(app, text);
}

// Sends the text as key presses to where the focus is, as a user's keys go.
async function typeAtCaret(app, text) {
  const el = await app.run('return document.activeElement');
  await app.type(el[ELEMENT], text);
}

// The kit reports input only after its own delay; wait until the tab's state follows the text.
function settled(app) {
  return app.waitFor('return activeTab.dirty === (vditorValueOf(activeTab) !== activeTab.saved || activeTab.forceDirty)');
}

async function windowTitle(app) {
  return (await app.invoke('plugin:window|title')).value;
}

// The page's own dialog that is on top: its title and button labels.
function modalShown(app) {
  return app.run(`const m = [...document.querySelectorAll('.modal-mask')].pop();
    return m ? { title: m.querySelector('.modal-title').textContent,
                 buttons: [...m.querySelectorAll('.modal-actions button')].map((b) => b.textContent) } : null;`);
}

async function clickButton(app, label) {
  const el = await app.run(`const m = [...document.querySelectorAll('.modal-mask')].pop();
    return [...m.querySelectorAll('.modal-actions button')].find((b) => b.textContent === arguments[0]);`, [label]);
  await app.click(el[ELEMENT]);
}

// Waits for a notice that may still be on its way (the recovery notice follows the ready call).
// A notice seen since the last one waited for counts too: it may have gone by already.
function waitToast(app, text) {
  return app.waitFor(
    `${TOAST_LOG}
     const t = document.querySelector('.toast');
     const seen = window.__toastsSeen.lastIndexOf(arguments[0]);
     if (seen >= 0) window.__toastsSeen.splice(0, seen + 1);
     return seen >= 0 || (!!t && t.firstChild.textContent === arguments[0]);`,
    { args: [text] }
  );
}

function toastText(app) {
  return app.run('const t = document.querySelector(".toast"); return t ? t.firstChild.textContent : null;');
}

// The editor runs as the driver's child.
function editorPid(app) {
  const driver = app.procs[app.procs.length - 1].pid;
  for (const task of fs.readdirSync(`/proc/${driver}/task`)) {
    const kids = fs.readFileSync(`/proc/${driver}/task/${task}/children`, 'utf8').trim();
    if (kids) return Number(kids.split(' ')[0]);
  }
  throw new Error('no editor process');
}

async function waitGone(pid, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (!fs.existsSync(`/proc/${pid}`) || /\) Z /.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'))) return true;
    await sleep(50);
  }
  return false;
}

// The data folder of a finished run, as files for the next launch with the same HOME layout.
function carriedData(app) {
  const out = {};
  const walk = (dir, rel) => {
    if (!fs.existsSync(dir)) return;
    for (const name of fs.readdirSync(dir)) {
      const p = path.join(dir, name);
      if (fs.statSync(p).isDirectory()) walk(p, rel + name + '/');
      else out['home/.config/Penlume/' + rel + name] = fs.readFileSync(p);
    }
  };
  walk(app.dataDir, '');
  return out;
}

function drafts(dataDir) {
  const dir = path.join(dataDir, 'drafts');
  return fs.existsSync(dir) ? fs.readdirSync(dir).filter((n) => n.endsWith('.json')) : [];
}

// Documents that outlive one run of the editor.
function docFolder() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-docs-'));
}

// Runs the body of an async function in the page, `args` being its arguments; answers {value}
// or {error} with the error's text.
function inPage(app, body, args = []) {
  return app.runAsync(
    `const done = arguments[arguments.length - 1];
     const args = Array.from(arguments).slice(0, -1);
     (async () => { ${body} })().then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    args
  );
}

// Polls a check in this process (files, the X server, a server's log) until it answers truthy.
async function until(what, check, ms) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await sleep(50);
  }
  throw new Error('timed out waiting for ' + what + ' (last: ' + JSON.stringify(last) + ')');
}

// The caret at the start of the text, far from its end, in either mode.
function caretAtStart(app) {
  return app.run(`const el = editorEl();
    el.focus();
    if (isSV()) {
      el.setSelectionRange(0, 0);
    } else {
      const r = document.createRange();
      r.selectNodeContents(el.firstElementChild || el);
      r.collapse(true);
      getSelection().removeAllRanges();
      getSelection().addRange(r);
    }`);
}

module.exports = {
  until, inPage, sleep, started, typeText, typeAtCaret, settled, windowTitle, modalShown, clickButton, toastText, waitToast,
  editorPid, waitGone, carriedData, drafts, docFolder, caretAtStart,
};
