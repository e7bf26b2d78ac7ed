// Copies from node_modules what the page loads into web/vendor/, and bundles the one library
// that ships only as modules. A file is copied only when its size or mtime differs from the copy,
// the bundle is rebuilt only when its inputs are newer, and files that are no longer wanted are
// removed, so running it twice changes nothing and costs a directory walk.
import crypto from 'node:crypto';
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

// The Word converter's list numbering, written as text; `nk`, `ek`... are its namespace constants.
const NUMBERING_AS_TEXT = "generateNumberingXML(){const x=e=>String(e).replace(/&/g,\"&amp;\").replace(/</g,\"&lt;\").replace(/>/g,\"&gt;\").replace(/\"/g,\"&quot;\"),t=[],n=[];return this.numberingObjects.forEach((({numberingId:e,type:r,properties:i})=>{let a=1;i.attributes&&i.attributes[\"data-start\"]?a=i.attributes[\"data-start\"]:i.start&&(a=i.start);const o=\"ol\"===r?x(a):\"1\",s=x(\"ol\"===r?this.ListStyleBuilder.getListStyleType(i.style&&i.style[\"list-style-type\"]):\"bullet\"),l=\"ul\"===r?'<w:rPr><w:rFonts w:ascii=\"Symbol\" w:hAnsi=\"Symbol\" w:hint=\"default\"/></w:rPr>':\"\";t.push(`<w:abstractNum w:abstractNumId=\"${e}\">`);for(let c=0;c<9;c++){const u=720*(c+1),p=x(\"ol\"===r?this.ListStyleBuilder.getListPrefixSuffix(i.style,c):this.ListStyleBuilder.getUnorderedListPrefixSuffix(i.style));t.push(`<w:lvl w:ilvl=\"${c}\"><w:start w:val=\"${o}\"/><w:numFmt w:val=\"${s}\"/><w:lvlText w:val=\"${p}\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:tabs><w:tab w:val=\"num\" w:pos=\"${u}\"/></w:tabs><w:ind w:left=\"${u}\" w:hanging=\"360\"/></w:pPr>${l}</w:lvl>`)}t.push(\"</w:abstractNum>\"),n.push(`<w:num w:numId=\"${e}\"><w:abstractNumId w:val=\"${e}\"/></w:num>`)})),`<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\\n<w:numbering xmlns:w=\"${nk}\" xmlns:ve=\"${ek}\" xmlns:o=\"${YO}\" xmlns:r=\"${QO}\" xmlns:v=\"${JO}\" xmlns:wp=\"${ik}\" xmlns:w10=\"${rk}\" xmlns:wne=\"${ok}\">${t.join(\"\")}${n.join(\"\")}</w:numbering>`}";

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
    // It hands back its zip copied byte by byte into the bundled buffer; the zip's own bytes do.
    ['Object.prototype.hasOwnProperty.call(globalThis,"Buffer"))return Buffer.from(new Uint8Array(c))',
      'Object.prototype.hasOwnProperty.call(globalThis,"Buffer"))return new Uint8Array(c)'],
    // Every picture comes as base64 and is decoded three times, each time by the bundled buffer in
    // script, twice over (once to size the buffer) and then copied byte by byte: most of a picture's
    // time. The platform decodes well-formed base64 at once into the buffer's own bytes; anything
    // else it refuses still goes the old way, which also skips stray characters.
    ['"string"==typeof t?function(e,t,n){"string"==typeof n&&""!==n||(n="utf8");',
      '"string"==typeof t?function(e,t,n){"string"==typeof n&&""!==n||(n="utf8");' +
        'if("base64"===n&&v.TYPED_ARRAY_SUPPORT){const r=J(t);return r.__proto__=v.prototype,r}'],
    ['function J(e){return function(e){var t,n,r,i,c,u;s||l();',
      'function J(e){try{return Uint8Array.fromBase64(e)}catch{}return function(e){var t,n,r,i,c,u;s||l();'],
    // A picture's whole data address is searched for a web address before anything else (a
    // millisecond each), though base64 holds no colon; one that starts as data is none.
    ['const DF=e=>Boolean(', 'const DF=e=>!/^data:/i.test(e)&&Boolean('],
    // Each picture's data address is URL-decoded twice, copied whole for nothing when it holds no
    // escape, as base64 never does.
    ['const a=decodeURIComponent(e.properties.src);', 'const a=e.properties.src.includes("%")?decodeURIComponent(e.properties.src):e.properties.src;'],
    ['const o=Buffer.from(decodeURIComponent(i),"base64");', 'const o=Buffer.from(i.includes("%")?decodeURIComponent(i):i,"base64");'],
    ['else o=decodeURIComponent(t.properties.src);', 'else o=t.properties.src.includes("%")?decodeURIComponent(t.properties.src):t.properties.src;'],
    // Its markup minifier spent nine tenths of its time on the pictures' data addresses, which it
    // leaves as they are: it sees a short stand-in instead, a word absent from the markup, and the
    // addresses are put back after. They hold no space, markup or reference the minifier would touch.
    ['const GL=async e=>{try{if("string"==typeof e||e instanceof String){const t=await async function(e,t){',
      'const GL=async e=>{try{if("string"==typeof e||e instanceof String){const D=[];let k;' +
        'do{k="picture"+Math.random().toString(36).slice(2)}while(e.includes(k));' +
        'e=String(e).replace(/(\\ssrc=")(data:[\\w+\\/=;,:.-]+)(?=")/g,(m,a,b)=>(D.push(b),a+k+(D.length-1)+"x"));' +
        'const t=(await async function(e,t){'],
    ['(e,{collapseWhitespace:!0,removeComments:!0});return t}throw new Error("invalid html string")',
      '(e,{collapseWhitespace:!0,removeComments:!0})).replace(new RegExp(k+"(\\\\d+)x","g"),(m,i)=>D[i]);return t}' +
        'throw new Error("invalid html string")'],
    // Its zip reads each part in pieces of 16 KB with a trip through the event loop between two:
    // ten megabytes of pictures made hundreds of trips. Pieces of a megabyte give the same parts.
    ['t=Math.min(this.max,this.index+16384)', 't=Math.min(this.max,this.index+1048576)'],
    // Its zip stores every part as is: a document's text parts shrink tenfold deflated.
    ['i.generateAsync({type:"arraybuffer"})', 'i.generateAsync({type:"arraybuffer",compression:"DEFLATE",compressionOptions:{level:6}})'],
    // Pictures come compressed already: deflating them again costs time and saves nothing, so
    // they are stored. A picture in a run was decoded once more to be measured: the stored bytes are.
    ['folder("media").file(o.fileNameWithExtension,Buffer.from(o.fileContent,"base64"),{createFolders:!1})',
      'folder("media").file(o.fileNameWithExtension,o.bytes=Buffer.from(o.fileContent,"base64"),{createFolders:!1,compression:"STORE"})'],
    ['`media/${o.fileNameWithExtension}`,Cy),s=Buffer.from(o.fileContent,"base64");',
      '`media/${o.fileNameWithExtension}`,Cy),s=o.bytes;'],
    ['folder("media").file(i.fileNameWithExtension,r,{createFolders:!1})',
      'folder("media").file(i.fileNameWithExtension,r,{createFolders:!1,compression:"STORE"})'],
    // Its zip encodes each part's text byte by byte through the bundled buffer, a tenth of a second
    // for a long document; the page's own encoder gives the same bytes.
    ['n.utf8encode=function(e){return i.nodebuffer?o.newBufferFrom(e,"utf-8"):',
      'n.utf8encode=function(e){return"undefined"!=typeof TextEncoder?(new TextEncoder).encode(e):i.nodebuffer?o.newBufferFrom(e,"utf-8"):'],
    // The finished body is put into the document once: moved, not deep-copied.
    ['e.root().first().import(this.documentXML)',
      '((t,n)=>{for(const r of Array.from(n.node.childNodes))t.node.appendChild(r)})(e.root().first(),this.documentXML)'],
    // Each small fragment it builds merges the builder's default options anew; equal options give
    // the same merged object, which nothing writes to. The key is written by hand, every name and
    // text with its length before it: a JSON replacer cost a tenth of the conversion.
    ['function c(n={}){const r=t.applyDefaults(n,e.DefaultBuilderOptions);',
      'function c(n={}){const k=c.k(n);if(void 0!==k&&c.m.has(k))return c.m.get(k);const r=c0(n);return void 0!==k&&c.m.set(k,r),r}' +
        'c.k=function(n){let s="{";for(const x in n){if(!Object.prototype.hasOwnProperty.call(n,x))return;const v=n[x],y=typeof v;let w;' +
        'if("string"===y)w="s"+v.length+":"+v;else if("boolean"===y||"number"===y&&isFinite(v))w=y[0]+v+";";else if(null===v)w="z";' +
        'else if("object"!==y||Object.getPrototypeOf(v)!==Object.prototype||void 0===(w=c.k(v)))return;' +
        's+=x.length+":"+x+w}return s+"}"};' +
        'c.m=new Map;c.d=new WeakMap;function c0(n={}){const r=t.applyDefaults(n,e.DefaultBuilderOptions);'],
    // Fragments with the same options share one owner document: a document per fragment cost more
    // than the fragment, and a node moved between fragments of one document is not walked again.
    ['Jy.fragment=function(n,o){const a=c(void 0===n||l(n)?n:e.DefaultBuilderOptions),s=l(n)?o:n;let p;if(void 0===s){const e=i.createDocument();',
      'Jy.fragment=function(n,o){const a=c(void 0===n||l(n)?n:e.DefaultBuilderOptions),s=l(n)?o:n;let p;if(void 0===s){' +
        'let e=c.d.get(a);e||(e=i.createDocument(),c.d.set(a,e));'],
    // A fragment it builds is put into its parent once and never used again (watched over documents
    // of every block kind, with and without a footer): its nodes are moved, not deep-copied.
    ['import(e){const t=this._domNode,n=this._doc,r=e.node;',
      'import(e){const t=this._domNode,n=this._doc,r=e.node;let f=r;for(;f._parent;)f=f._parent;' +
        'if(i.Guard.isDocumentFragmentNode(f)&&f._nodeDocument._isFragment){let g=t;for(;g._parent;)g=g._parent;' +
        'if(g!==f){if(f===r)for(const e of Array.from(r.childNodes))t.appendChild(e);else t.appendChild(r);return this}}'],
    // It checks every element and attribute name against the XML name grammar, the same few
    // names each time; a name found valid is remembered.
    ['function r(t){if(!n.xml_isName(t))throw new e.InvalidCharacterError(`Invalid XML name: ${t}`);' +
      'if(!n.xml_isQName(t))throw new e.InvalidCharacterError(`Invalid XML qualified name: ${t}.`)}return PT.namespace_validate=r',
    'function r(t){if(r.v.has(t))return;if(!n.xml_isName(t))throw new e.InvalidCharacterError(`Invalid XML name: ${t}`);' +
      'if(!n.xml_isQName(t))throw new e.InvalidCharacterError(`Invalid XML qualified name: ${t}.`);r.v.add(t)}r.v=new Set;' +
      'return PT.namespace_validate=r'],
    // Its serializer copies the namespace prefixes in scope for every element written, and nearly
    // no element declares one: the copy shares them until either side adds one.
    ['copy(){const t=new e;for(const e in this._items)t._items[e]=this._items[e].slice(0);return t._nullItems=this._nullItems.slice(0),t}',
      'copy(){const t=new e;return t._items=this._items,t._nullItems=this._nullItems,t._shared=this._shared=!0,t}'],
    ['set(e,t){const n=null===t?this._nullItems:this._items[t]||null;',
      'set(e,t){if(this._shared){const n={};for(const e in this._items)n[e]=this._items[e].slice(0);' +
        'this._items=n,this._nullItems=this._nullItems.slice(0),this._shared=!1}const n=null===t?this._nullItems:this._items[t]||null;'],
    // Each qualified name is split and checked again for every element and attribute; the parts of
    // one already split are taken from the last time.
    ['PT.namespace_validateAndExtract=function(n,i){n||(n=null),r(i);const o=i.split(":")',
      'PT.namespace_validateAndExtract=function(n,i){n||(n=null);let q=PT.v.get(n);q||PT.v.set(n,q=new Map);const w=q.get(i);' +
        'if(w)return w;const z=PT.w(n,i);return q.set(i,z),z},PT.v=new Map,PT.w=function(n,i){r(i);const o=i.split(":")'],
    ['PT.namespace_extractQName=function(e){r(e);const t=e.split(":");return[2===t.length?t[0]:null,2===t.length?t[1]:e]}',
      'PT.namespace_extractQName=function(e){let q=PT.q.get(e);if(q)return q;r(e);const t=e.split(":");' +
        'return q=[2===t.length?t[0]:null,2===t.length?t[1]:e],PT.q.set(e,q),q},PT.q=new Map'],
    // Its plain-object test compares constructors by their source text, on every fragment.
    { every: ['"function"==typeof n&&n instanceof n&&Function.prototype.toString.call(n)===Function.prototype.toString.call(Object)',
      '"function"==typeof n&&n instanceof n&&(n===Object||Function.prototype.toString.call(n)===Function.prototype.toString.call(Object))'] },
    // Every list gets nine levels; built node by node and copied twice they cost a third of the
    // conversion, written as text they cost nothing. Same elements and attributes as before.
    {
      between: ['generateNumberingXML(){', 'appendRelationships(e,t){'],
      sha256: 'c212d645a71102344f510e86f9e96aef60a727e4a2c9e9769b8220eebc3ba012',
      to: NUMBERING_AS_TEXT,
    },
  ],
};

// A pair replaces one text, `every` each place it stands; a region from one anchor up to the next
// is replaced whole, and only while it hashes as it did when the replacement was written.
function patched(src, replacements) {
  let text = fs.readFileSync(src, 'utf8');
  for (const r of replacements) {
    if (Array.isArray(r)) {
      const [from, to] = r;
      if (!text.includes(from)) throw new Error(`${src} no longer holds ${from}`);
      text = text.replace(from, () => to);
      continue;
    }
    if (r.every) {
      const [from, to] = r.every;
      if (!text.includes(from)) throw new Error(`${src} no longer holds ${from}`);
      text = text.split(from).join(to);
      continue;
    }
    const [first, next] = r.between;
    const start = text.indexOf(first);
    const end = start < 0 ? -1 : text.indexOf(next, start);
    if (end < 0) throw new Error(`${src} no longer holds ${first}...${next}`);
    const region = text.slice(start, end);
    if (crypto.createHash('sha256').update(region).digest('hex') !== r.sha256) {
      throw new Error(`${src} changed between ${first} and ${next}`);
    }
    text = text.slice(0, start) + r.to + text.slice(end);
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
