#!/usr/bin/env node
'use strict';
// Markdown nobody here wrote, as npm packages bring it (READMEs, changelogs, docs), through the
// real window: each document opened in the rich view and saved unedited must keep its bytes; then
// Ctrl+End, one key and a save must give the same CommonMark HTML less that key, with the key
// after all of the document's text. A manual run, too long for the suite; it prints each document
// that fails and the counts.
//
//   node tools/real-docs-round-trip.js [--only <path part>] [--limit <n>] [--source] [--out <dir>]
//
// --source runs the same in the source view (there the saved text is the file and the key, exactly).
// --out keeps each failing document's original and saved text in <dir>.
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const commonmark = require('commonmark');
const { launch, Keys, ROOT } = require('../tests/e2e/harness');
const { started, inPage, caretAtStart } = require('../tests/e2e/editor_support');

const MAX_BYTES = 200 * 1024;
const END = '\uE010';
// A plain key: a wider one is padded by its width in a table's cells, which a CommonMark reader
// keeps as text.
const KEY = 'Q';

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i < 0 ? fallback : process.argv[i + 1];
}

const html = (md) => new commonmark.HtmlRenderer().render(new commonmark.Parser().parse(md));

// Every distinct .md file under node_modules up to the size bound, in path order.
function realDocuments() {
  const seen = new Set();
  const found = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      const stat = fs.statSync(p, { throwIfNoEntry: false });
      if (!stat) continue;
      if (stat.isDirectory()) walk(p);
      else if (stat.isFile() && /\.md$/i.test(e.name) && stat.size > 0 && stat.size <= MAX_BYTES) {
        const text = fs.readFileSync(p);
        const hash = crypto.createHash('sha1').update(text).digest('hex');
        if (seen.has(hash)) continue;
        seen.add(hash);
        found.push({ from: path.relative(path.join(ROOT, 'node_modules'), p), text });
      }
    }
  };
  walk(fs.realpathSync(path.join(ROOT, 'node_modules')));
  return found.sort((a, b) => (a.from < b.from ? -1 : 1));
}

const OPEN_CLOSING_BEFORE = `
  const before = activeTab;
  const tab = await cmdOpenPath(args[0]);
  if (before && before !== tab) await closeTab(before, { skipConfirm: true });
  if (args[1] && !isSV()) toggleSource();
  return !!tab;`;

// Where the key went: the place in the saved text that, left out, gives the original's HTML,
// looked for first where the saved text stops being the original; -1 when there is none.
function keyPlace(saved, text, want) {
  let head = 0;
  while (head < text.length && saved[head] === text[head]) head++;
  const places = [];
  for (let at = saved.indexOf(KEY); at >= 0; at = saved.indexOf(KEY, at + 1)) places.push(at);
  places.sort((a, b) => Math.abs(a - head) - Math.abs(b - head));
  return places.find((at) => html(saved.slice(0, at) + saved.slice(at + 1)) === want) ?? -1;
}

// The key is at the end when nothing but white space follows it, in the text or in its HTML
// (a fence's closing line, a heading's underline), or only the rest of its line: a table cell's
// padding and bar, a definition's title (which the view does not show).
function atEnd(saved, at) {
  const rest = saved.slice(at + 1);
  const nl = rest.indexOf('\n');
  const line = nl < 0 ? rest : rest.slice(0, nl);
  if (!rest.slice(line.length).trim() && /^(?:[ \t]*\|?|[ \t]+(?:"[^"]*"|'[^']*'|\([^)]*\)))[ \t\r]*$/.test(line)) return true;
  const marked = saved.slice(0, at) + '\uE000' + saved.slice(at + 1);
  const shown = html(marked);
  return shown.includes('\uE000') && !shown.slice(shown.indexOf('\uE000') + 1).replace(/<[^>]*>/g, '').trim();
}

async function main() {
  const source = process.argv.includes('--source');
  const only = option('--only', '');
  const limit = Number(option('--limit', Infinity));
  const out = option('--out', null);
  const docs = realDocuments().filter((d) => d.from.includes(only)).slice(0, limit);
  docs.forEach((d, i) => (d.rel = `docs/${String(i).padStart(3, '0')}-${d.from.replace(/[^\w.-]+/g, '_')}`));
  const files = {};
  for (const d of docs) files['unedited/' + d.rel] = files['edited/' + d.rel] = d.text;
  console.log(`${docs.length} documents, ${source ? 'source' : 'rich'} view`);

  const app = await launch({ settings: { recent: ['x'], session: { tabs: [], active: 0 } }, files });
  const faults = { rewritten: [], meaning: [], keyLost: [], notAtEnd: [], failed: [] };
  const keep = (kind, d, saved, extra) => {
    faults[kind].push({ doc: d.from, ...extra });
    console.log(`${kind}: ${d.from}${extra ? ' ' + JSON.stringify(extra) : ''}`);
    if (out) {
      const base = path.join(out, kind, path.basename(d.rel));
      fs.mkdirSync(path.dirname(base), { recursive: true });
      fs.writeFileSync(base + '.orig', d.text);
      fs.writeFileSync(base + '.saved', saved);
    }
  };
  try {
    await started(app);
    for (const d of docs) {
      const file = app.path('unedited/' + d.rel);
      const r = await inPage(app, OPEN_CLOSING_BEFORE + 'await saveDoc(false, true, activeTab); return true;', [file, source]);
      if (r.error) keep('failed', d, '', { step: 'unedited', error: r.error });
      else if (!fs.readFileSync(file).equals(d.text)) keep('rewritten', d, fs.readFileSync(file));
    }
    for (const d of docs) {
      const text = d.text.toString('utf8');
      const file = app.path('edited/' + d.rel);
      let r = await inPage(app, OPEN_CLOSING_BEFORE, [file, source]);
      if (r.error) {
        keep('failed', d, '', { step: 'open', error: r.error });
        continue;
      }
      await caretAtStart(app);
      await app.keys([Keys.CTRL, END]);
      await app.keys([KEY]);
      const typed = await app.waitFor('return activeTab.dirty', { timeout: 15000 }).catch(() => false);
      r = await inPage(app, 'return !!(await saveDoc(false, true, activeTab));');
      const saved = fs.readFileSync(file, 'utf8');
      if (r.error || !typed) {
        keep('keyLost', d, saved, r.error ? { error: r.error } : undefined);
        continue;
      }
      if (source) {
        if (saved !== text + KEY) keep('meaning', d, saved);
        continue;
      }
      const at = keyPlace(saved, text, html(text));
      if (at < 0) keep('meaning', d, saved);
      else if (!atEnd(saved, at)) keep('notAtEnd', d, saved, { after: saved.slice(at, at + 80) });
    }
  } finally {
    await app.close();
  }
  console.log(Object.entries(faults).map(([k, v]) => `${k} ${v.length}`).join(', ') + ` of ${docs.length}`);
  process.exitCode = Object.values(faults).some((v) => v.length) ? 1 : 0;
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 2;
});
