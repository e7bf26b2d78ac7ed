// Images into the document (paste, drop, picker) and the menu of an image already in it.

const IMG_MD = /!\[([^\]]*)\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)|<img\b[^>]*?src\s*=\s*['"]([^'"]+)['"][^>]*>/g;
const IMAGE_EXT_TYPES = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp',
  bmp: 'image/bmp', svg: 'image/svg+xml', avif: 'image/avif',
};
const RECODED_TYPES = new Set(['image/png', 'image/jpeg', 'image/webp', 'image/bmp']);
const ZOOM_STEPS = [100, 75, 50, 33, 25];
const SAVING_NOTICE_KB = 20;
const PASTE_SLOW_MS = 1000;
const PASTE_LIMIT_MS = 20000;
const PASTE_SLOW_NOTICE = '正在读取剪贴板里的图片…';
const PASTE_LATE_NOTICE = '读取剪贴板图片超时，请重新复制后再粘贴';
const PASTE_EMPTY_NOTICE = '剪贴板里没有图片';

/* ---------- compression ---------- */

function isWebpBytes(b) {
  return b.length > 12 && b[0] === 0x52 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x46 &&
    b[8] === 0x57 && b[9] === 0x45 && b[10] === 0x42 && b[11] === 0x50;
}

function isJpegBytes(b) {
  return b.length > 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff;
}

function canvasBlob(canvas, type, quality) {
  return new Promise((resolve) => canvas.toBlob(resolve, type, quality));
}

// The canvas cannot encode WebP here, so its pixels go to the native encoder; an answer of
// another format counts as nothing, so a file named .webp always holds WebP.
async function encodeCanvas(canvas, mode, quality) {
  if (mode === 'jpeg') {
    const blob = await canvasBlob(canvas, 'image/jpeg', quality);
    if (!blob) return null;
    const bytes = new Uint8Array(await blob.arrayBuffer());
    return isJpegBytes(bytes) ? { bytes, type: 'image/jpeg', ext: '.jpg' } : null;
  }
  const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const bytes = await window.api.encodeWebp(pixels, canvas.width, canvas.height, quality);
  return isWebpBytes(bytes) ? { bytes, type: 'image/webp', ext: '.webp' } : null;
}

function stemOf(name) {
  const text = String(name || '');
  const dot = text.lastIndexOf('.');
  return dot > 0 ? text.slice(0, dot) : text;
}

async function compressImage(file) {
  const mode = setting('imageCompress', 'webp');
  if (mode === 'off' || !RECODED_TYPES.has(file.type)) return file;
  try {
    const bitmap = await createImageBitmap(file, { imageOrientation: 'from-image' });
    const max = Number(setting('imageMaxWidth', 0)) || 0;
    const scale = max > 0 && bitmap.width > max ? max / bitmap.width : 1;
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(bitmap.width * scale));
    canvas.height = Math.max(1, Math.round(bitmap.height * scale));
    const ctx = canvas.getContext('2d');
    if (mode === 'jpeg') {
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
    }
    ctx.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    if (bitmap.close) bitmap.close();
    const out = await encodeCanvas(canvas, mode, Number(setting('imageQuality', 0.85)) || 0.85);
    if (!out || (scale === 1 && out.bytes.length >= file.size)) return file;
    return new File([out.bytes], (file.name ? stemOf(file.name) : 'image') + out.ext, { type: out.type });
  } catch {
    return file;
  }
}

/* ---------- insertion ---------- */

const pad2 = (n) => String(n).padStart(2, '0');

function screenshotName(now) {
  const d = now || new Date();
  return 'image-' + d.getFullYear() + pad2(d.getMonth() + 1) + pad2(d.getDate()) + '-' +
    pad2(d.getHours()) + pad2(d.getMinutes()) + pad2(d.getSeconds()) + '.png';
}

// A Linux name may hold brackets, backslashes and line breaks: escaped or dropped, the
// reference stays one image.
function imageAlt(name) {
  return stemOf(name).replace(/[\r\n]+/g, '').replace(/[\\[\]]/g, (c) => '\\' + c);
}

// Whole-URI encoding, undoing "%25" so an already encoded "file:" URL is not encoded twice;
// parentheses are encoded as well, so no name can end the Markdown target early.
function imageReference(src) {
  return encodeURI(String(src)).replace(/%25/g, '%').replace(/\(/g, '%28').replace(/\)/g, '%29');
}

function pictureOf(name, src) {
  const alt = imageAlt(name);
  const ref = imageReference(src);
  return { alt, ref, md: '![' + alt + '](' + ref + ')' };
}

function imageMarkdown(name, src) {
  return pictureOf(name, src).md;
}

// What one picture becomes before it is stored: its name and bytes, or a file on disk ({path,
// name, type}) left as it is. A file on disk comes into the page only to be re-encoded.
async function prepareImage(given) {
  const named = !given.name || given.name === 'image.png' ? screenshotName() : given.name;
  if (given.path) {
    const image = { ...given, name: named };
    if (setting('imageCompress', 'webp') === 'off' || !RECODED_TYPES.has(image.type)) return { image, saved: 0 };
    let file;
    try {
      file = new File([await window.api.readBinary(image.path)], named, { type: image.type });
    } catch {
      return { image, saved: 0 };
    }
    const packed = await compressImage(file);
    if (packed === file) return { image, saved: 0 };
    return { image: packed, data: new Uint8Array(await packed.arrayBuffer()), saved: file.size - packed.size };
  }
  const file = named === given.name ? given : new File([given], named, { type: given.type });
  const packed = await compressImage(file);
  const data = new Uint8Array(await packed.arrayBuffer());
  return { image: packed, data, saved: packed === file ? 0 : file.size - data.length };
}

function storeImage({ image, data }, upload) {
  const docPath = state.filePath || null;
  if (!data) return window.api.saveImageFile({ docPath, path: image.path, name: image.name, upload });
  return window.api.saveImage({ docPath, name: image.name, data, upload });
}

// Reading a picture from the page costs a round trip to the web engine's store of files, and
// those waits overlap: this many pictures are asked for at once, each held until stored. A
// picture to recode is read alone, as its decoded pixels are large. A size is not asked for
// first: the web engine answers it only once the picture's bytes have reached its store.
const READS_AT_ONCE = 16;

// Admits takers in the order they asked, at most `limit` at a time.
function readSlots(limit) {
  let taken = 0;
  const waiting = [];
  const admit = () => {
    while (waiting.length && taken < limit) {
      taken++;
      waiting.shift()();
    }
  };
  return {
    take: () => new Promise((go) => {
      waiting.push(go);
      admit();
    }),
    give: () => {
      taken--;
      admit();
    },
  };
}

// The native side numbers a name already taken ("a.png", "a-1.png", …) after making it safe:
// two pictures whose stored names could meet are stored one after the other, so each gets the
// name it would get alone in that order. The key is coarser than the native cleaning: letters
// outside ASCII and every other character count alike, and any "-<number>" ending is dropped.
function storedNameKey(name) {
  const file = String(name).slice(String(name).lastIndexOf('/') + 1);
  const dot = file.lastIndexOf('.');
  const plain = file === '.' || file === '..' || dot <= 0;
  const ext = plain ? '.png' : file.slice(dot).toLowerCase();
  let stem = '';
  for (const c of Array.from(plain ? file : file.slice(0, dot)).slice(0, 40)) stem += /[A-Za-z0-9-]/.test(c) ? c.toLowerCase() : '_';
  return ext + '/' + (stem || 'image').replace(/(?:-[0-9]+)+$/, '');
}

// The kit draws an insert again with the block around the caret; a caret between blocks (as a
// document just shown has it) has none, and the kit would draw the whole document again. The
// pictures get a paragraph of their own there instead, the one block drawn.
function caretInOwnBlock() {
  const kit = vditor && vditor.vditor;
  const root = kit && kit.ir && kit.ir.element;
  if (!root || isSV()) return;
  const sel = getSelection();
  const inView = sel.rangeCount && root.contains(sel.getRangeAt(0).startContainer) ? sel.getRangeAt(0) : null;
  const range = inView || kit.ir.range;
  const at = range ? range.startContainer : root;
  if (at !== root) return;
  const block = document.createElement('p');
  block.setAttribute('data-block', '0');
  root.insertBefore(block, range ? root.childNodes[range.startOffset] || null : root.firstChild);
  const caret = document.createRange();
  caret.setStart(block, 0);
  sel.removeAllRanges();
  sel.addRange(caret);
}

// The kit puts an insert in as text and then draws its whole block again from it, which costs
// more than the rest of a paste. Where the block holds nothing but pictures before the caret and
// nothing after it, the new pictures' view is made once, from their Markdown alone, as the kit's
// redraw would make it, and the kit's follow-up (its input call and undo step, after its delay)
// is scheduled as it schedules its own. Anywhere else the kit inserts as usual.
const CARET_MARK = '\u2038';
const BLANK_TEXT = /^[\n\u200b]*$/;
const KIT_NODE = 'vditor-ir__node';
const KIT_NODE_OPEN = 'vditor-ir__node--expand';

function isImageView(node) {
  return node.nodeType === 1 && node.localName === 'span' && node.classList.contains(KIT_NODE) &&
    node.getAttribute('data-type') === 'img';
}

function isBlankNode(node) {
  return node.nodeType === 3 ? BLANK_TEXT.test(node.data) : node.localName === 'br' || node.localName === 'wbr';
}

// The paragraph the caret ends, when it holds only pictures (or nothing); else null.
function pictureParagraph(root, range) {
  let block = range.startContainer;
  while (block && block.parentNode !== root) block = block.parentNode;
  if (!block || block.localName !== 'p' || block.getAttribute('data-block') !== '0') return null;
  if (!Array.from(block.childNodes).every((n) => isImageView(n) || isBlankNode(n))) return null;
  const rest = document.createRange();
  rest.setStart(range.startContainer, range.startOffset);
  rest.setEnd(block, block.childNodes.length);
  return BLANK_TEXT.test(rest.toString()) ? block : null;
}

// The pictures' view as the kit's redraw makes it, the last one open with the caret after its
// Markdown; null when the engine makes anything else of the text.
function engineViews(kit, md, count) {
  if (md.includes(CARET_MARK)) return null;
  const holder = document.createElement('template');
  holder.innerHTML = kit.lute.Md2VditorIRDOM(md + CARET_MARK).replace(CARET_MARK, '<wbr>');
  const made = holder.content.childNodes;
  if (made.length !== 1 || made[0].localName !== 'p') return null;
  const views = Array.from(made[0].childNodes);
  if (views.length !== count || !views.every(isImageView)) return null;
  // A preview inside (an entity in a name) is drawn by the kit after its redraw.
  if (made[0].querySelector('.vditor-ir__preview')) return null;
  return views[count - 1].querySelector('wbr') ? views : null;
}

// The engine takes milliseconds over even one picture. A picture whose alt text and relative
// reference are plain is drawn alike whatever they are: its view is the engine's view of a
// stand-in with the two filled in, made once for each link base.
const STAND_IN_ALT = 'penlumestandinalt';
const STAND_IN_REF = 'penlume-stand-in/penlume-stand-in.png';
const PLAIN_ALT = /^[A-Za-z0-9-]+$/;
const PLAIN_REF = /^[A-Za-z0-9_-]+(?:\.[A-Za-z0-9_-]+)*(?:\/[A-Za-z0-9_-]+(?:\.[A-Za-z0-9_-]+)*)*$/;
let standIn = { lute: null, base: null, closed: null, open: null };

function timesIn(text, part) {
  return text.split(part).length - 1;
}

function standInViews(kit) {
  const base = kit.options.preview.markdown.linkBase;
  if (standIn.lute !== kit.lute || standIn.base !== base) {
    const one = '![' + STAND_IN_ALT + '](' + STAND_IN_REF + ')';
    const views = engineViews(kit, one + one, 2);
    const fits = !!views && views.every((v) => timesIn(v.outerHTML, STAND_IN_ALT) === 2 && timesIn(v.outerHTML, STAND_IN_REF) === 2);
    standIn = { lute: kit.lute, base, closed: fits ? views[0].outerHTML : null, open: fits ? views[1].outerHTML : null };
  }
  return standIn.closed ? standIn : null;
}

function pictureViews(kit, pictures) {
  const plain = pictures.every((p) => PLAIN_ALT.test(p.alt) && PLAIN_REF.test(p.ref));
  const made = plain && standInViews(kit);
  if (!made) return engineViews(kit, pictures.map((p) => p.md).join(''), pictures.length);
  const holder = document.createElement('template');
  holder.innerHTML = pictures.map((p, k) => (k === pictures.length - 1 ? made.open : made.closed)
    .split(STAND_IN_ALT).join(p.alt).split(STAND_IN_REF).join(p.ref)).join('');
  return Array.from(holder.content.childNodes);
}

function kitFollowUp(kit) {
  clearTimeout(kit.ir.processTimeoutId);
  kit.ir.processTimeoutId = setTimeout(() => {
    if (kit.ir.composingLock) return;
    kit.options.input(vditor.getValue());
    kit.undo.addToUndoStack(kit);
  }, kit.options.undoDelay);
}

// Each picture as {alt, ref, md}.
function placePictureViews(pictures) {
  const kit = vditor && vditor.vditor;
  if (!kit || isSV()) return false;
  const root = kit.ir.element;
  const sel = getSelection();
  const range = sel.rangeCount && root.contains(sel.getRangeAt(0).startContainer) ? sel.getRangeAt(0) : kit.ir.range;
  const block = range && pictureParagraph(root, range);
  const views = block && pictureViews(kit, pictures);
  if (!views) return false;
  root.querySelectorAll('.' + KIT_NODE_OPEN).forEach((n) => n.classList.remove(KIT_NODE_OPEN));
  for (const n of Array.from(block.childNodes)) if (!isImageView(n)) n.remove();
  block.append(...views);
  const caret = block.querySelector('wbr');
  const at = document.createRange();
  at.setStartBefore(caret);
  at.collapse(true);
  caret.remove();
  sel.removeAllRanges();
  sel.addRange(at);
  kitFollowUp(kit);
  if (activeTab) afterEdit(activeTab, true);
  return true;
}

// The references go into the editor in one insert: the kit draws each insert's block again and
// later reads the whole document back. Each picture is stored once it and every picture before
// it has been read; stores whose names cannot meet run side by side, uploads one after another.
async function insertImages(files) {
  const given = (files || []).filter((f) => f && String(f.type || '').startsWith('image/'));
  const recode = setting('imageCompress', 'webp') !== 'off';
  const upload = setting('uploadAuto', false) === true;
  const slots = readSlots(recode ? 1 : READS_AT_ONCE);
  // A picture that fails keeps its slot: no picture after it starts to be read.
  const prepared = given.map(async (f) => {
    await slots.take();
    const ready = await prepareImage(f);
    if (recode) slots.give();
    return ready;
  });
  const lastByKey = new Map();
  const stores = [];
  let failed = false;
  for (let i = 0; i < given.length; i++) {
    let ready;
    try {
      ready = await prepared[i];
    } catch {
      failed = true;
      break;
    }
    const key = upload ? '' : storedNameKey(ready.image.name);
    const before = lastByKey.get(key);
    const store = (async () => {
      if (before) await before.catch(() => {});
      try {
        return { ready, reply: await storeImage(ready, upload) };
      } finally {
        if (!recode) slots.give();
      }
    })();
    lastByKey.set(key, store);
    stores.push(store);
  }
  for (const left of prepared.slice(stores.length)) left.catch(() => {});
  const stored = [];
  // Stores run side by side: one that fails leaves out only its own picture, as the files of
  // the others are written.
  for (const outcome of await Promise.allSettled(stores)) {
    if (outcome.status === 'rejected') failed = true;
    else stored.push(outcome.value);
  }
  placeImages(stored, failed);
}

// The stored pictures' references go into the editor in one insert; the notices follow it.
function placeImages(stored, failed) {
  const written = [];
  let savedKB = 0;
  let uploadError = null;
  for (const { ready, reply } of stored) {
    if (ready.saved > 0) savedKB += ready.saved / 1024;
    if (reply.error) uploadError = reply.error;
    written.push(pictureOf(ready.image.name, reply.src));
  }
  if (written.length) {
    caretInOwnBlock();
    if (!placePictureViews(written)) insertMarkdown(written.map((p) => p.md).join(''));
  }
  if (failed || !written.length) return;
  if (uploadError) toast('图床上传失败，已先保存到本地：' + uploadError, 5000);
  else if (savedKB > SAVING_NOTICE_KB) toast('已插入 ' + written.length + ' 张图片，压缩节省 ' + Math.round(savedKB) + ' KB');
  if (!state.filePath) toast('文档尚未保存，图片暂存在临时目录；建议先保存文档再插入图片', 3500);
}

function pickImage() {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = 'image/*';
  input.multiple = true;
  input.addEventListener('change', () => insertImages(Array.from(input.files || [])));
  input.click();
}

function imageTypeOf(path) {
  const m = /\.([^./\\]+)$/.exec(String(path));
  return (m && IMAGE_EXT_TYPES[m[1].toLowerCase()]) || 'image/png';
}

// WebKitGTK lists no types for any paste and gives an image paste no files and no text: only
// then does the async clipboard have to be asked for an image. While the clipboard's owner is slow
// to answer, the key presses wait in the queue and arrive together: a paste that comes while one
// is still being read or saved is the same paste again and is dropped.
let pasteInFlight = false;

function readClipboardImage() {
  return new Promise((resolve, reject) => {
    const late = setTimeout(() => reject(new Error(PASTE_LATE_NOTICE)), PASTE_LIMIT_MS);
    navigator.clipboard.read().then(async (items) => {
      for (const item of items) {
        const type = item.types.find((t) => t.startsWith('image/'));
        // Named as it arrives, so the picture is not wrapped once more to be named.
        if (type) return new File([await item.getType(type)], screenshotName(), { type });
      }
      return null;
    }).then(resolve, reject).finally(() => clearTimeout(late));
  });
}

// A picture kept as it came is a PNG screenshot the native side takes from the clipboard and
// stores itself: its bytes never cross the page. Null when the clipboard holds no PNG, and when
// the picture is to be recoded here; a store that fails leaves the picture out, as in insertImages.
async function storeClipboardImage() {
  if (setting('imageCompress', 'webp') !== 'off') return null;
  const name = screenshotName();
  let reply;
  try {
    reply = await window.api.saveClipboardImage({ name, docPath: state.filePath || null, upload: setting('uploadAuto', false) === true });
  } catch {
    return { stored: [], failed: true };
  }
  if (!reply) return null;
  if (reply.late) throw new Error(PASTE_LATE_NOTICE);
  return { stored: [{ ready: { image: { name }, saved: 0 }, reply }], failed: false };
}

async function pasteClipboardImage() {
  if (pasteInFlight) return;
  pasteInFlight = true;
  const slow = setTimeout(() => toast(PASTE_SLOW_NOTICE, PASTE_LIMIT_MS), PASTE_SLOW_MS);
  try {
    const native = await storeClipboardImage();
    const file = native ? null : await readClipboardImage();
    clearTimeout(slow);
    if (native) placeImages(native.stored, native.failed);
    else if (file) await insertImages([file]);
    else toast(PASTE_EMPTY_NOTICE);
  } catch (e) {
    clearTimeout(slow);
    toast(e && e.message === PASTE_LATE_NOTICE ? PASTE_LATE_NOTICE : '读取剪贴板图片失败：' + ((e && e.message) || e), 3500);
  } finally {
    pasteInFlight = false;
    document.querySelectorAll('.toast').forEach((t) => {
      if (t.textContent === PASTE_SLOW_NOTICE) t.remove();
    });
  }
}

function onEditorPaste(e) {
  const data = e.clipboardData;
  // Each question goes to the clipboard's owner, the cheapest first. The type list names markup
  // whenever there is some, so the markup itself, the slowest answer, is never asked here.
  if (!data || pastedText(data) || pastedFileCount(data) || pastedTypeCount(data)) return;
  const mount = document.getElementById('vditor');
  if (!mount || !mount.contains(e.target)) return;
  e.preventDefault();
  e.stopPropagation();
  pasteClipboardImage();
}

/* ---------- images already in the document ---------- */

function normalizeImageRef(ref) {
  let text = String(ref || '');
  try {
    text = decodeURIComponent(text);
  } catch {
    // a malformed escape compares as written
  }
  text = text.replace(/\\/g, '/');
  return text.startsWith('./') ? text.slice(2) : text;
}

// The reference the element was drawn from: a "file:" image shows under another address.
function imageSrcOf(imgEl) {
  return imgEl.getAttribute('data-file-src') || imgEl.getAttribute('src') || '';
}

function tagAlt(tag) {
  const m = /\balt\s*=\s*(['"])(.*?)\1/i.exec(tag);
  return m ? m[2] : '';
}

function findImageSource(imgEl) {
  if (!imgEl) return null;
  const md = editorValue();
  const target = normalizeImageRef(imageSrcOf(imgEl));
  const host = editorEl();
  const same = host ? Array.from(host.querySelectorAll('img')).filter((el) => normalizeImageRef(imageSrcOf(el)) === target) : [];
  const n = Math.max(0, same.indexOf(imgEl));
  let seen = 0;
  for (const m of md.matchAll(IMG_MD)) {
    const ref = m[2] !== undefined ? m[2] : m[3];
    const norm = normalizeImageRef(ref);
    if (!norm || !(norm === target || target.endsWith('/' + norm) || target.endsWith(norm))) continue;
    if (seen++ < n) continue;
    const alt = m[2] !== undefined ? m[1] : tagAlt(m[0]);
    return { md, start: m.index, end: m.index + m[0].length, raw: m[0], ref, alt };
  }
  return null;
}

function replaceSource(found, text) {
  const host = editorEl();
  const top = host ? host.scrollTop : 0;
  const next = found.md.slice(0, found.start) + text + found.md.slice(found.end);
  if (isSV()) host.value = next;
  else vditor.setValue(next);
  const after = editorEl();
  if (after) after.scrollTop = top;
  onInput();
}

function currentZoom(imgEl) {
  const m = /zoom:\s*(\d+)%/.exec(imgEl.getAttribute('style') || '');
  return m ? Number(m[1]) : 100;
}

function zoomMarkup(found, pct) {
  if (pct === 100) return '![' + found.alt + '](' + found.ref + ')';
  return '<img src="' + esc(found.ref) + '" alt="' + esc(found.alt) + '" style="zoom:' + pct + '%;" />';
}

function zoomImage(imgEl, pct) {
  const found = findImageSource(imgEl);
  if (!found) {
    toast('没能在源码里找到这张图片');
    return;
  }
  replaceSource(found, zoomMarkup(found, pct));
}

function isWebRef(ref) {
  return /^https?:/i.test(String(ref));
}

async function imageBytes(imgEl) {
  const found = findImageSource(imgEl);
  const ref = found ? found.ref : imageSrcOf(imgEl);
  if (isWebRef(ref)) {
    const res = await fetch(ref);
    if (!res.ok) throw new Error('下载图片失败');
    return new Uint8Array(await res.arrayBuffer());
  }
  const path = await window.api.resolveRef(ref, state.filePath || null);
  if (!path) throw new Error('找不到图片文件');
  return window.api.readBinary(path);
}

async function copyImage(imgEl) {
  try {
    const bytes = await imageBytes(imgEl);
    const bitmap = await createImageBitmap(new Blob([bytes]));
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext('2d').drawImage(bitmap, 0, 0);
    const png = await canvasBlob(canvas, 'image/png');
    if (!png) throw new Error('PNG 编码失败');
    await navigator.clipboard.write([new ClipboardItem({ 'image/png': png })]);
    toast('已复制图片');
  } catch (e) {
    toast('复制图片失败：' + ((e && e.message) || e), 3000);
  }
}

function copyImageAddress(imgEl) {
  const found = findImageSource(imgEl);
  const text = found ? found.ref : imgEl.src;
  navigator.clipboard.writeText(text).then(() => toast('已复制图片地址'), () => {});
}

async function uploadOneImage(imgEl) {
  if (setting('uploadMode', 'off') === 'off') {
    toast('请先在偏好设置里配置图床');
    runCommand('preferences', 'image');
    return;
  }
  const found = findImageSource(imgEl);
  if (!found) {
    toast('没能在源码里找到这张图片');
    return;
  }
  if (isWebRef(found.ref)) {
    toast('这张图片已经是网络图片了');
    return;
  }
  const path = await window.api.resolveRef(found.ref, state.filePath || null).catch(() => null);
  if (!path) {
    toast('找不到图片文件');
    return;
  }
  // Only one notice shows at a time: the answer's notice replaces this one.
  toast('正在上传…', 30000);
  let reply;
  try {
    reply = await window.api.uploadImage(path);
  } catch (e) {
    reply = { error: (e && e.message) || String(e) };
  }
  if (!reply || reply.error || !reply.url) {
    toast('上传失败：' + ((reply && reply.error) || '未知错误'), 5000);
    return;
  }
  const now = findImageSource(imgEl) || found;
  replaceSource(now, now.raw.split(now.ref).join(reply.url));
  toast('已上传，并替换为图床地址');
}

async function revealImage(imgEl) {
  const found = findImageSource(imgEl);
  const path = found ? await window.api.resolveRef(found.ref, state.filePath || null).catch(() => null) : null;
  if (path) window.api.showInFolder(path).catch(() => {});
  else toast('这张图片不在本机');
}

function imageMenuItems(imgEl) {
  if (!imgEl) return [];
  const zoom = currentZoom(imgEl);
  return [
    {
      label: '图片大小',
      icon: 'c-image',
      sub: ZOOM_STEPS.map((pct) => ({
        label: pct === 100 ? '原始大小' : pct + '%',
        checked: pct === zoom,
        run: () => zoomImage(imgEl, pct),
      })),
    },
    { label: '复制图片', icon: 'c-copy', run: () => copyImage(imgEl) },
    { label: '复制图片地址', icon: 'c-copy', run: () => copyImageAddress(imgEl) },
    { label: '上传到图床并替换地址', icon: 'c-link', run: () => uploadOneImage(imgEl) },
    { label: '在文件夹中显示', icon: 'i-folder', run: () => revealImage(imgEl) },
  ];
}

/* ---------- "file:" images ---------- */

const FILE_SRC = /^file:\/\/(?:localhost)?\/?(.*)$/i;

function showFileImage(img) {
  const m = FILE_SRC.exec(img.getAttribute('src') || '');
  if (!m) return;
  let path = m[1];
  try {
    path = decodeURIComponent(path);
  } catch {
    // a malformed escape stays as written
  }
  if (!/^[A-Za-z]:/.test(path)) path = '/' + path;
  img.setAttribute('data-file-src', img.getAttribute('src'));
  img.setAttribute('src', window.api.assetFile(path));
}

function watchFileImages() {
  const visit = (node) => {
    if (node.nodeType !== 1) return;
    if (node.tagName === 'IMG') showFileImage(node);
    else node.querySelectorAll('img[src]').forEach(showFileImage);
  };
  new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === 'attributes') showFileImage(r.target);
      else r.addedNodes.forEach(visit);
    }
  }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });
  visit(document.body);
}

if (window.api) {
  Object.assign(commands, { 'insert-image': () => pickImage() });
  window.imageMenuItems = imageMenuItems;
  document.addEventListener('paste', onEditorPaste, true);
  watchFileImages();
}
