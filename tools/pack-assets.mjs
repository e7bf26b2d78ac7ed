// Packs the page folders into one table the binary embeds:
//   "PLA1" u32 count, then per entry: u32 pathLen, path, u64 offset, u32 packedLen, u32 rawLen,
//   then the Brotli streams. Little-endian. Offsets count from the start of the data area.
// Compressed files are cached by path, size and mtime, so a rebuild recompresses only what changed.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import crypto from 'node:crypto';

const [webDir, outFile, cacheDir, ...defineArgs] = process.argv.slice(2);
if (!webDir || !outFile || !cacheDir) {
  console.error('usage: pack-assets.mjs <web dir> <out file> <cache dir> [NAME=value ...]');
  process.exit(2);
}
// Build settings the page shares with the native side (the maker's address): each @NAME@ in
// the page's own scripts becomes its value.
const defines = defineArgs.map((d) => [d.slice(0, d.indexOf('=')), d.slice(d.indexOf('=') + 1)]);
const takesDefines = (file) => defines.length > 0 && file.rel.startsWith('/renderer/') && file.rel.endsWith('.js');
const defined = (file, raw) => {
  if (!takesDefines(file)) return raw;
  let text = raw.toString('utf8');
  for (const [name, value] of defines) text = text.split('@' + name + '@').join(value);
  return Buffer.from(text, 'utf8');
};
const TOP = ['renderer', 'vendor', 'build'];

function walk(dir, rel, out) {
  let entries;
  try { entries = fs.readdirSync(dir, { withFileTypes: true }); } catch { return; }
  for (const e of entries) {
    const full = path.join(dir, e.name);
    const r = rel + '/' + e.name;
    if (e.isDirectory()) walk(full, r, out);
    else if (e.isFile()) out.push({ full, rel: r });
  }
}

function compressed(file) {
  const st = fs.statSync(file.full);
  const key = crypto.createHash('sha1').update(`${file.rel}\0${st.size}\0${st.mtimeMs}` + (takesDefines(file) ? `\0${defineArgs.join('\0')}` : '')).digest('hex');
  const cached = path.join(cacheDir, key + '.br');
  const raw = defined(file, fs.readFileSync(file.full));
  if (fs.existsSync(cached)) return { raw: raw.length, packed: fs.readFileSync(cached) };
  // Large vendor bundles get a lower quality: the table is built on every clean build.
  const quality = raw.length > 512 * 1024 ? 7 : 11;
  const packed = zlib.brotliCompressSync(raw, {
    params: { [zlib.constants.BROTLI_PARAM_QUALITY]: quality, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: raw.length },
  });
  fs.writeFileSync(cached, packed);
  return { raw: raw.length, packed };
}

fs.mkdirSync(cacheDir, { recursive: true });
fs.mkdirSync(path.dirname(outFile), { recursive: true });
const files = [];
for (const top of TOP) walk(path.join(webDir, top), '/' + top, files);
files.sort((a, b) => (a.rel < b.rel ? -1 : a.rel > b.rel ? 1 : 0));

const items = files.map((f) => ({ rel: f.rel, ...compressed(f) }));
const head = [Buffer.from('PLA1'), u32(items.length)];
let offset = 0n;
for (const it of items) {
  const p = Buffer.from(it.rel, 'utf8');
  head.push(u32(p.length), p, u64(offset), u32(it.packed.length), u32(it.raw));
  offset += BigInt(it.packed.length);
}
const tmp = outFile + '.tmp';
fs.writeFileSync(tmp, Buffer.concat([...head, ...items.map((i) => i.packed)]));
fs.renameSync(tmp, outFile);

function u32(n) { const b = Buffer.alloc(4); b.writeUInt32LE(n); return b; }
function u64(n) { const b = Buffer.alloc(8); b.writeBigUInt64LE(n); return b; }
