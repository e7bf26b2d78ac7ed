// Copies from node_modules what the page loads into web/vendor/, and bundles the one library
// that ships only as modules. A file is copied only when its size or mtime differs from the copy,
// the bundle is rebuilt only when its inputs are newer, and files that are no longer wanted are
// removed, so running it twice changes nothing and costs a directory walk.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const modules = path.join(root, 'node_modules');
const vendor = path.join(root, 'web', 'vendor');

// Source folder or file in node_modules -> destination under web/vendor, with what to leave out.
const SOURCES = [
  {
    from: 'vditor/dist',
    to: 'vditor/dist',
    // Type declarations, TypeScript sources and the unminified bundles are never loaded.
    skip: (rel) => rel === 'ts' || rel === 'types' || rel.endsWith('.d.ts') || rel === 'index.js' || rel === 'method.js',
  },
  { from: 'vditor/LICENSE', to: 'vditor/LICENSE' },
  { from: '@turbodocx/html-to-docx/dist/html-to-docx.browser.js', to: 'html-to-docx/html-to-docx.browser.js' },
  { from: '@turbodocx/html-to-docx/LICENSE', to: 'html-to-docx/LICENSE' },
  { from: '@codemirror/view/LICENSE', to: 'codemirror/LICENSE' },
];

// The kit reads chart and WaveDrom options by running the document's text as script; the page's
// policy forbids that, so they are read as JSON.
const PATCHES = {
  'vditor/dist/index.min.js': [[`Function('"use strict";return ('.concat(e,")"))()`, 'JSON.parse(e)']],
  // The Word converter's browser build bundles a byte buffer but calls it as the global Buffer,
  // and asks Node's `global` for Buffer and Blob; a page has neither global.
  'html-to-docx/html-to-docx.browser.js': [
    ['v.poolSize=8192,', 'globalThis.Buffer=globalThis.Buffer||v,v.poolSize=8192,'],
    ['Object.prototype.hasOwnProperty.call(global,"Buffer")', 'Object.prototype.hasOwnProperty.call(globalThis,"Buffer")'],
    ['Object.prototype.hasOwnProperty.call(global,"Blob")', 'Object.prototype.hasOwnProperty.call(globalThis,"Blob")'],
    // Its zip stores every part as is: a document's text parts shrink tenfold deflated.
    ['i.generateAsync({type:"arraybuffer"})', 'i.generateAsync({type:"arraybuffer",compression:"DEFLATE",compressionOptions:{level:6}})'],
  ],
};

function patched(src, replacements) {
  let text = fs.readFileSync(src, 'utf8');
  for (const [from, to] of replacements) {
    if (!text.includes(from)) throw new Error(`${src} no longer holds ${from}`);
    text = text.replace(from, to);
  }
  return text;
}

// CodeMirror ships ES modules; the page runs classic scripts, so it gets one script of its own.
const BUNDLE = {
  entry: path.join(root, 'tools', 'source-view-entry.mjs'),
  out: path.join(vendor, 'codemirror', 'codemirror.min.js'),
  globalName: 'CodeMirror',
};

// Rebuilt when the entry or the installed versions (the lock file) are newer than the bundle.
async function bundle(b) {
  const newest = Math.max(...[b.entry, path.join(root, 'package-lock.json')].map((f) => fs.statSync(f).mtimeMs));
  let built = 0;
  try {
    built = fs.statSync(b.out).mtimeMs;
  } catch {
    // Not built yet.
  }
  if (built >= newest) return false;
  const esbuild = await import('esbuild');
  await esbuild.build({
    entryPoints: [b.entry],
    outfile: b.out,
    bundle: true,
    minify: true,
    format: 'iife',
    globalName: b.globalName,
    target: 'safari16',
    logLevel: 'error',
  });
  return true;
}

function listFiles(src, skip, rel = '', out = []) {
  const st = fs.statSync(src);
  if (!st.isDirectory()) {
    out.push({ rel, src, st });
    return out;
  }
  for (const name of fs.readdirSync(src).sort()) {
    const r = rel ? rel + '/' + name : name;
    if (skip && skip(r)) continue;
    listFiles(path.join(src, name), skip, r, out);
  }
  return out;
}

function sameFile(dest, st) {
  try {
    const d = fs.statSync(dest);
    // Setting a time keeps only about a millisecond of it.
    return d.size === st.size && Math.abs(d.mtimeMs - st.mtimeMs) < 1;
  } catch {
    return false;
  }
}

function removeUnwanted(dir, wanted) {
  let entries;
  try {
    entries = fs.readdirSync(dir, { withFileTypes: true });
  } catch {
    return;
  }
  for (const e of entries) {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) {
      removeUnwanted(full, wanted);
      if (fs.readdirSync(full).length === 0) fs.rmdirSync(full);
    } else if (!wanted.has(full)) {
      fs.rmSync(full, { force: true });
    }
  }
}

export async function vendorPage() {
  const wanted = new Set();
  let copied = 0;
  for (const s of SOURCES) {
    const src = path.join(modules, s.from);
    if (!fs.existsSync(src)) throw new Error(`missing ${src}: run npm ci first`);
    for (const f of listFiles(src, s.skip)) {
      const dest = path.join(vendor, s.to, f.rel);
      wanted.add(dest);
      const patch = PATCHES[path.posix.join(s.to, f.rel)];
      if (patch) {
        const text = patched(f.src, patch);
        if (fs.existsSync(dest) && fs.readFileSync(dest, 'utf8') === text) continue;
        fs.mkdirSync(path.dirname(dest), { recursive: true });
        fs.writeFileSync(dest, text);
        copied++;
        continue;
      }
      if (sameFile(dest, f.st)) continue;
      fs.mkdirSync(path.dirname(dest), { recursive: true });
      fs.copyFileSync(f.src, dest);
      fs.utimesSync(dest, f.st.atime, f.st.mtime);
      copied++;
    }
  }
  wanted.add(BUNDLE.out);
  if (await bundle(BUNDLE)) copied++;
  removeUnwanted(vendor, wanted);
  return { files: wanted.size, copied };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    const { files, copied } = await vendorPage();
    if (copied) console.log(`vendor: ${copied} of ${files} files copied to web/vendor`);
  } catch (e) {
    console.error('vendor: ' + e.message);
    process.exit(1);
  }
}
