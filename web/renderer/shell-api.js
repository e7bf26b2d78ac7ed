// window.api: the page's one door to the native side. Every other script calls commands,
// opens dialogs, builds local-file URLs and listens to native events through it.
(function () {
  'use strict';
  const shell = window.__PENLUME__;
  const listeners = new Map();
  const prefix = shell.convertFileSrc('');
  const MD_FILTERS = [
    { name: 'Markdown', extensions: ['md', 'markdown', 'mdown', 'mkd', 'txt'] },
    { name: '所有文件', extensions: ['*'] },
  ];
  // The nine characters Windows refuses in names; replaced everywhere so files stay portable.
  const FORBIDDEN_NAME_CHARS = /[\\/:*?"<>|]/g;
  const HAS_EXTENSION = /\.[A-Za-z0-9]{1,8}$/;
  const NAME_LIMIT = 60;

  const call = (cmd, args) => shell.invoke(cmd, args || {});
  const utf8 = new TextDecoder();
  // The pictures the native side reads: a quoted address after ` src=` in an img tag, spaces
  // and case as it matches them.
  const PICTURE_SOURCE = /<img\b[^>]*?[\t\n\f\r ]src=(?:"([^"]+)"|'([^']+)')/g;
  // Data and web addresses come back as they went, save the local files' own web addresses.
  const mayBeLocal = (src) => !/^data:/i.test(src) && (/asset\.localhost\//i.test(src) || !/^https?:/i.test(src));
  function hasLocalPicture(html) {
    for (const m of html.matchAll(PICTURE_SOURCE)) if (mayBeLocal(m[1] || m[2])) return true;
    return false;
  }
  // The markup with the local pictures put into it, as text; markup without one needs no trip.
  const inlinePictures = async (html, docPath) => {
    if (!hasLocalPicture(html)) return html;
    const bytes = await call('inline_images', { html, docPath: docPath === undefined ? null : docPath });
    return utf8.decode(bytes);
  };
  // The print reads the pictures from their files: as data they were megabytes for the page to
  // take in and parse.
  const pictureAddresses = async (html, docPath) => {
    if (!hasLocalPicture(html)) return html;
    return utf8.decode(await call('pdf_picture_addresses', { html, docPath }));
  };
  const escText = (s) =>
    String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

  // ---- local-file URLs ----

  function folderPart(path) {
    const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return cut < 0 ? path : path.slice(0, cut);
  }

  function folderUrl(dir) {
    const segments = dir.split(/[\\/]/).filter((s, i) => i === 0 || s !== '');
    if (/^[A-Za-z]:$/.test(segments[0])) return prefix + segments.map(encodeURIComponent).join('/') + '/';
    const named = segments.filter((s) => s !== '');
    return prefix + '%2F' + named.map(encodeURIComponent).join('/') + '/';
  }

  function fileBase(path) {
    if (!path) return '';
    return folderUrl(folderPart(String(path)));
  }

  function assetFile(path) {
    path = String(path);
    const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return folderUrl(folderPart(path)) + encodeURIComponent(path.slice(cut + 1));
  }

  function withBase(doc) {
    if (doc && doc.path) doc.baseUrl = fileBase(doc.path);
    return doc;
  }

  // ---- page-local events ----

  function emitLocal(channel, ...args) {
    for (const handler of (listeners.get(channel) || []).slice()) {
      try {
        handler(...args);
      } catch (e) {
        console.error(e);
      }
    }
  }

  function on(channel, handler) {
    if (!listeners.has(channel)) listeners.set(channel, []);
    listeners.get(channel).push(handler);
    shell
      .listen(channel, (event) => {
        const args = Array.isArray(event.payload) ? event.payload : [event.payload];
        if (channel === 'open-file') withBase(args[0]);
        handler(...args);
      })
      .catch((e) => console.error(e));
  }

  // ---- page-drawn message boxes ----

  // The editor kit answers its own blur by focusing itself again when it has no remembered
  // caret; a second focus then sticks.
  function takeFocus(el) {
    el.focus();
    if (document.activeElement !== el) el.focus();
  }

  function isTopMask(mask) {
    const masks = document.querySelectorAll('.modal-mask');
    return masks.length > 0 && masks[masks.length - 1] === mask;
  }

  function modal(options) {
    const o = options || {};
    const buttons = o.buttons && o.buttons.length ? o.buttons : ['确定'];
    const defaultId = o.defaultId === undefined ? 0 : o.defaultId;
    const cancelId = o.cancelId === undefined ? buttons.length - 1 : o.cancelId;
    const danger = o.danger === undefined ? -1 : o.danger;
    return new Promise((resolve) => {
      const mask = document.createElement('div');
      mask.className = 'modal-mask';
      const detail = o.detail ? `<div class="modal-detail">${escText(o.detail).replace(/\r?\n/g, '<br>')}</div>` : '';
      const actions = buttons
        .map((label, i) => {
          const cls = i === defaultId ? 'primary-btn' + (i === danger ? ' danger' : '') : 'text-btn';
          return `<button class="${cls}" data-i="${i}">${escText(label)}</button>`;
        })
        .join('');
      mask.innerHTML = `<div class="modal small"><div class="modal-title">${escText(o.title || '')}</div>${detail}<div class="modal-actions message-box">${actions}</div></div>`;
      const choose = (i) => {
        window.removeEventListener('keydown', onKey, true);
        mask.remove();
        resolve(i);
      };
      // Taken on the window in the capture phase: before any handler of the page.
      const onKey = (e) => {
        if ((e.key !== 'Enter' && e.key !== 'Escape') || !isTopMask(mask)) return;
        e.preventDefault();
        e.stopImmediatePropagation();
        choose(e.key === 'Enter' ? defaultId : cancelId);
      };
      mask.querySelectorAll('.modal-actions button').forEach((b) => {
        b.addEventListener('click', () => choose(Number(b.dataset.i)));
      });
      window.addEventListener('keydown', onKey, true);
      document.body.appendChild(mask);
      const first = mask.querySelector(`button[data-i="${defaultId}"]`);
      if (first) takeFocus(first);
    });
  }

  const alertBox = (title, detail) => modal({ title, detail, buttons: ['确定'], defaultId: 0, cancelId: 0 });

  const DISCARD_NAMES_SHOWN = 5;

  // `names`, with `many`: the unsaved documents, named in the detail so the user knows which.
  async function confirmDiscard(name, many, names) {
    const opts = many
      ? { title: '有 ' + many + ' 个文档的修改尚未保存，是否保存？', buttons: ['全部保存', '全部不保存', '取消'] }
      : { title: '是否保存对 “' + name + '” 的修改？', buttons: ['保存', '不保存', '取消'] };
    let detail = '如果不保存，你的修改将会丢失。';
    if (many && Array.isArray(names) && names.length) {
      const shown = names.slice(0, DISCARD_NAMES_SHOWN).map((n) => '“' + n + '”').join('、');
      detail = shown + (names.length > DISCARD_NAMES_SHOWN ? ' 等' : '') + '\n' + detail;
    }
    const i = await modal({ ...opts, detail, defaultId: 0, cancelId: 2 });
    return ['save', 'discard', 'cancel'][i];
  }

  function ask(options) {
    const o = options || {};
    return modal({
      title: o.message,
      detail: o.detail,
      buttons: o.buttons && o.buttons.length ? o.buttons : ['确定', '取消'],
      defaultId: o.defaultId || 0,
      cancelId: o.cancelId !== undefined && o.cancelId !== null ? o.cancelId : 1,
    });
  }

  // ---- documents ----

  async function openDialog() {
    let chosen;
    try {
      chosen = await shell.dialog.open({ multiple: true, filters: MD_FILTERS });
    } catch (e) {
      await alertBox('打开失败', String(e));
      return [];
    }
    const paths = chosen === null || chosen === undefined ? [] : Array.isArray(chosen) ? chosen : [chosen];
    const docs = [];
    for (const path of paths) {
      try {
        docs.push(withBase(await call('open_path', { path })));
      } catch (e) {
        await alertBox('打开失败', String(e));
      }
    }
    return docs;
  }

  // `chosen` hears the folder as soon as it is picked, so the caller's own reads of it can run
  // beside set_folder's.
  async function openFolderDialog(chosen) {
    const picked = await shell.dialog.open({ directory: true });
    if (!picked) return null;
    const dir = Array.isArray(picked) ? picked[0] : picked;
    if (typeof chosen === 'function') chosen(dir);
    return call('set_folder', { dir });
  }

  async function openPath(path) {
    try {
      return withBase(await call('open_path', { path }));
    } catch (e) {
      await alertBox('打开失败', String(e));
      return null;
    }
  }

  // Several documents in one call, answered in their order; each one that cannot be opened is
  // said in turn and stands as null. Only the last one opened comes with its text: each other
  // has `laterText()`, its text as read with the rest, taken in one transfer when first asked for.
  async function openPaths(paths) {
    let answers;
    try {
      answers = await call('open_paths', { paths });
    } catch (e) {
      await alertBox('打开失败', String(e));
      return paths.map(() => null);
    }
    const transfers = new Map();
    const docs = [];
    for (const answer of answers) {
      if (answer && typeof answer.error === 'string') {
        await alertBox('打开失败', answer.error);
        docs.push(null);
        continue;
      }
      const held = answer && answer.held;
      if (held) {
        delete answer.held;
        if (!transfers.has(held.ticket)) transfers.set(held.ticket, heldBytes(held));
        const bytes = transfers.get(held.ticket);
        answer.laterText = () => bytes().then((all) => heldText.decode(all.subarray(held.at, held.at + held.length)));
      }
      docs.push(withBase(answer));
    }
    return docs;
  }

  // A text that starts with a byte order mark keeps it, as in a JSON answer.
  const heldText = new TextDecoder('utf-8', { ignoreBOM: true });

  // The held texts' bytes, moved once, on the first call.
  function heldBytes(held) {
    let moved = null;
    return () => {
      if (!moved) moved = takeHeld('held_texts', held);
      return moved;
    };
  }

  function suggestedFileName(suggestName) {
    let name = (suggestName || '未命名').replace(FORBIDDEN_NAME_CHARS, '_');
    if (name.length > NAME_LIMIT) {
      // Never cut a surrogate pair in half: half a character is not a valid name.
      const end = /[\uD800-\uDBFF]/.test(name[NAME_LIMIT - 1]) ? NAME_LIMIT - 1 : NAME_LIMIT;
      name = name.slice(0, end);
    }
    return name + '.md';
  }

  // By the ipc scheme, large bytes cross in pieces, a few side by side: one large body costs
  // several times the same bytes in pieces. The native side holds them under a ticket until
  // the last is in. The shell's lane moves any size at once.
  const PIECE_BYTES = shell.wholeBodies ? Infinity : 2 << 20;
  const PIECES_AT_ONCE = { read: 8, write: 4 };

  // Past this length escaping the text as JSON costs more than the call itself: it goes as bytes.
  const RAW_SAVE_CHARS = 65536;

  // Encoding into a buffer of the largest size is faster than letting the encoder grow one.
  function utf8Bytes(text) {
    const out = new Uint8Array(text.length * 3);
    return out.subarray(0, new TextEncoder().encodeInto(text, out).written);
  }

  // A long text goes to `cmd` as its UTF-8 bytes, for the file `target`.
  async function invokeWithText(cmd, target, text, headers) {
    if (shell.wholeBodies) return shell.invoke(cmd, text, { headers, text: true });
    const bytes = utf8Bytes(text);
    if (bytes.length <= PIECE_BYTES) return shell.invoke(cmd, bytes, { headers });
    // In pieces: one large body holds the native main loop for as long as it takes to unpack.
    headers['x-ticket'] = String(await sendPieces(bytes, target, null));
    return shell.invoke(cmd, new Uint8Array(0), { headers });
  }

  async function saveFile(target, r) {
    const manual = !!r.manual;
    if (typeof r.content === 'string' && r.content.length > RAW_SAVE_CHARS) {
      const headers = { 'x-path': encodeURIComponent(target), 'x-manual': manual ? '1' : '0' };
      for (const key of ['encoding', 'eol']) if (r[key] !== undefined && r[key] !== null) headers['x-' + key] = encodeURIComponent(r[key]);
      if (r.bom !== undefined && r.bom !== null) headers['x-bom'] = r.bom ? '1' : '0';
      return invokeWithText('save_file', target, r.content, headers);
    }
    const args = { filePath: target, content: r.content, manual };
    for (const key of ['encoding', 'eol', 'bom']) if (r[key] !== undefined) args[key] = r[key];
    return call('save_file', { args });
  }

  async function save(request) {
    const r = request || {};
    let target = r.filePath;
    if (!target || r.saveAs) {
      const name = suggestedFileName(r.suggestName);
      let chosen;
      // Callers take null as "not saved": a failure before the dialog must not reject instead.
      try {
        const defaultPath = r.filePath || (await call('default_save_path', { name }));
        chosen = await shell.dialog.save({ defaultPath, filters: MD_FILTERS });
      } catch (e) {
        await alertBox('保存失败', String(e));
        return null;
      }
      if (!chosen) return null;
      target = HAS_EXTENSION.test(chosen) ? chosen : chosen + '.md';
    }
    try {
      return withBase(await saveFile(target, r));
    } catch (e) {
      await alertBox('保存失败', String(e));
      return null;
    }
  }

  async function startup() {
    const state = await call('startup');
    for (const doc of (state && state.docs) || []) withBase(doc);
    for (const doc of (state && state.sessionDocs) || []) withBase(doc);
    return state;
  }

  async function platform() {
    const info = await call('platform_info');
    return { ...info, real: info.platform };
  }

  // ---- raw bytes ----

  async function toBytes(data) {
    if (data === undefined || data === null) return new Uint8Array(0);
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (typeof Blob !== 'undefined' && data instanceof Blob) return new Uint8Array(await data.arrayBuffer());
    if (typeof data === 'string') return new TextEncoder().encode(data);
    return Uint8Array.from(data);
  }

  function saveImageFile(req) {
    const r = req || {};
    return call('save_image_file', { path: r.path, name: r.name || 'image.png', docPath: r.docPath || null, upload: !!r.upload });
  }

  async function saveImage(req) {
    const r = req || {};
    return shell.invoke('save_image', await toBytes(r.data), {
      headers: {
        'x-name': encodeURIComponent(r.name || 'image.png'),
        'x-doc': encodeURIComponent(r.docPath || ''),
        'x-upload': r.upload ? '1' : '0',
      },
    });
  }

  // Moves pieces 0..count-1 of a ticket's bytes, `atOnce` side by side; on a failure the native
  // side lets the ticket go.
  async function movePieces(ticket, count, atOnce, move) {
    let next = 0;
    const mover = async () => {
      while (next < count) await move(next++);
    };
    try {
      await Promise.all(Array.from({ length: Math.min(atOnce, count) }, mover));
    } catch (e) {
      call('drop_ticket', { ticket }).catch(() => {});
      throw e;
    }
  }

  // With a root, the native side walks down from it and writes through no link below it.
  async function writeBinary(file, data, root) {
    const bytes = await toBytes(data);
    if (bytes.length <= PIECE_BYTES) {
      const headers = { 'x-path': encodeURIComponent(file) };
      if (root) headers['x-root'] = encodeURIComponent(root);
      return shell.invoke('write_binary', bytes, { headers });
    }
    return call('write_binary_end', { ticket: await sendPieces(bytes, file, root) });
  }

  // The bytes of a write, held natively under the ticket this answers.
  async function sendPieces(bytes, file, root) {
    const { ticket, piece, size } = await call('write_binary_begin', { path: file, root: root || null, size: bytes.length });
    await movePieces(ticket, Math.ceil(size / piece), PIECES_AT_ONCE.write, (i) =>
      shell.invoke('write_binary_piece', bytes.subarray(i * piece, (i + 1) * piece), {
        headers: { 'x-ticket': String(ticket), 'x-index': String(i) },
      })
    );
    return ticket;
  }

  async function encodeWebp(rgba, width, height, quality) {
    const reply = await shell.invoke('encode_webp', await toBytes(rgba), {
      headers: { 'x-width': String(width), 'x-height': String(height), 'x-quality': String(quality) },
    });
    return new Uint8Array(reply);
  }

  async function readBinary(file) {
    if (shell.wholeBodies) return new Uint8Array(await call('read_binary', { path: file }));
    const first = await call('read_binary_begin', { path: file });
    if (first instanceof ArrayBuffer) return new Uint8Array(first);
    return takeHeld('read_binary_piece', first);
  }

  // Bytes the native side holds under a ticket, taken piece by piece with `command`.
  async function takeHeld(command, { ticket, piece, size }) {
    const whole = new Uint8Array(size);
    await movePieces(ticket, Math.ceil(size / piece), PIECES_AT_ONCE.read, async (i) =>
      whole.set(new Uint8Array(await call(command, { ticket, index: i })), i * piece)
    );
    return whole;
  }

  // The reply frame: u32 big-endian n, n bytes of JSON {status, headers, error}, then the body.
  function parseProxyReply(buffer) {
    const bytes = buffer instanceof ArrayBuffer ? new Uint8Array(buffer) : new Uint8Array(0);
    const broken = { status: 0, headers: {}, error: '响应格式不对', body: new Uint8Array(0) };
    if (bytes.length < 4) return broken;
    const n = new DataView(bytes.buffer, bytes.byteOffset, 4).getUint32(0, false);
    if (n > bytes.length - 4) return broken;
    let head;
    try {
      head = JSON.parse(new TextDecoder('utf-8').decode(bytes.subarray(4, 4 + n)));
    } catch {
      return broken;
    }
    if (!head || typeof head !== 'object') return broken;
    const out = { status: Number(head.status) || 0, headers: head.headers || {}, body: bytes.subarray(4 + n) };
    if (head.error) out.error = head.error;
    // What a request by path sent from its file or saved into it.
    if (head.sent) out.sent = head.sent;
    if (head.saved) out.saved = head.saved;
    return out;
  }

  function proxyRequest(r, extra) {
    const frame = { method: r.method || 'GET', url: r.url, headers: r.headers || {}, ...extra };
    // Body bytes read at most; past them the native side stops and answers a failure.
    if (r.limit !== undefined) frame.limit = r.limit;
    return { headers: { 'x-req': encodeURIComponent(JSON.stringify(frame)) } };
  }

  async function httpRequest(req) {
    const r = req || {};
    return parseProxyReply(await shell.invoke('http_request', await toBytes(r.body), proxyRequest(r, {})));
  }

  // The body read by the native side from `file` (below `root` when given): its bytes never
  // come into the page.
  async function httpSendFile(req) {
    const r = req || {};
    const extra = r.root ? { file: r.file, root: r.root } : { file: r.file };
    return parseProxyReply(await shell.invoke('http_send_file', new Uint8Array(0), proxyRequest(r, extra)));
  }

  // A 200 answer written by the native side into `file` (below `root` when given), put in place
  // only while the path holds what `expect` says: null for nothing, {size, mtime} for a file.
  async function httpSaveFile(req) {
    const r = req || {};
    const extra = { file: r.file };
    if (r.root) extra.root = r.root;
    if (r.expect !== undefined) extra.expect = r.expect;
    return parseProxyReply(await shell.invoke('http_save_file', new Uint8Array(0), proxyRequest(r, extra)));
  }

  // A 200 answer only hashed on the native side: `saved` is its {sha256, size}.
  async function httpHashAnswer(req) {
    const r = req || {};
    return parseProxyReply(await shell.invoke('http_hash_answer', new Uint8Array(0), proxyRequest(r, {})));
  }

  // Uploads sent one after another by one call, each {method, url, headers, file, root, sign}:
  // answers one reply per upload tried, shaped as `httpRequest`'s (the body only a failed
  // status's page), or {local} for a file that could not be read. After a reply with status 0
  // the later uploads are not tried and have no answer.
  async function httpSendFiles(items) {
    const answers = await call('http_send_files', { items });
    const encoder = new TextEncoder();
    return answers.map((a) => {
      if ('local' in a) return { local: String(a.local) };
      const out = { status: Number(a.status) || 0, headers: a.headers || {}, body: encoder.encode(a.detail || '') };
      if (a.error) out.error = a.error;
      if (a.sent) out.sent = a.sent;
      return out;
    });
  }

  // ---- export pictures ----

  function svgToPng(svg, w, h) {
    return new Promise((resolve) => {
      const img = new Image();
      img.onload = () => {
        try {
          const canvas = document.createElement('canvas');
          canvas.width = Math.ceil(w * 2);
          canvas.height = Math.ceil(h * 2);
          const ctx = canvas.getContext('2d');
          ctx.fillStyle = '#ffffff';
          ctx.fillRect(0, 0, canvas.width, canvas.height);
          ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
          resolve(canvas.toDataURL('image/png'));
        } catch {
          resolve(null);
        }
      };
      img.onerror = () => resolve(null);
      img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
    });
  }

  // ---- exports: the file half ----

  const EXPORT_FILES = {
    docx: { ext: 'docx', names: 'Word 文档' },
    html: { ext: 'html', names: 'HTML 网页' },
    png: { ext: 'png', names: 'PNG 图片' },
  };
  const PNG_WIDTH = 860;
  const PNG_SLICE = 15000;
  const FRAME_WAIT_MS = 8000;
  const FRAME_SETTLE_MS = 250;
  const REMOTE_PICTURE_WAIT_MS = 12000;
  const REMOTE_PICTURE_LIMIT = 20 << 20;
  const PNG_RENDER_MS = 120000;
  const PNG_ENCODERS = 4;
  // Rows of a slice drawn and handed to its encoder at a time: under a megabyte of pixels, whose
  // memory is used again band after band; larger bands were new memory each time.
  const PNG_BAND = 256;
  // Bands handed to a worker before it has taken them: enough that it keeps busy while the page
  // draws for the others.
  const PNG_BANDS_AHEAD = 4;
  const PNG_BAND_MARGIN = 64;
  const MISSING_PICTURE_STYLE = 'color:#8b8f96;border:1px dashed #c8ccd0;border-radius:3px;padding:0 4px';
  // A picture let go gets this source, never an empty one: an emptied picture may never settle.
  const BLANK_PICTURE = 'data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw==';
  const PRINT_NOTICE = '在打印窗口里选择「打印到文件」（PDF），点「打印」即可保存';
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frames = (n) => new Promise((resolve) => {
    const step = (left) => (left ? requestAnimationFrame(() => step(left - 1)) : resolve());
    step(n);
  });

  function notice(text, ms) {
    if (typeof window.toast === 'function') window.toast(text, ms);
  }

  const loadedScripts = new Map();

  function loadScript(src) {
    if (!loadedScripts.has(src)) {
      const loading = new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = src;
        script.onload = () => resolve();
        script.onerror = () => {
          loadedScripts.delete(src);
          script.remove();
          reject(new Error('组件加载失败：' + src));
        };
        document.head.appendChild(script);
      });
      loadedScripts.set(src, loading);
    }
    return loadedScripts.get(src);
  }

  const pageAddress = (rel) => new URL('../' + rel, location.href).href;

  async function defaultExportPath(ext, defaultName, docPath) {
    const reference = docPath || (await call('default_save_path', { name: 'x' }));
    return folderPart(reference) + '/' + defaultName + '.' + ext;
  }

  async function pickExportPath(ext, defaultName, docPath, names) {
    const defaultPath = await defaultExportPath(ext, defaultName, docPath);
    const chosen = await shell.dialog.save({ defaultPath, filters: [{ name: names, extensions: [ext] }] });
    if (!chosen) return null;
    // The desktop's save dialog adds no extension of its own.
    return chosen.toLowerCase().endsWith('.' + ext) ? chosen : chosen + '.' + ext;
  }

  // Every picture loaded or failed and the fonts ready, but slow ones never hold the export long.
  // `complete` is polled per frame: a sandboxed frame runs no listener, so its pictures' load
  // and error events would never reach us.
  async function imagesReady(root, fonts) {
    const pictures = Array.from(root.querySelectorAll('img'));
    let waiting = true;
    const settled = async () => {
      while (waiting && pictures.some((img) => !img.complete)) await frames(1);
    };
    try {
      await Promise.race([Promise.all([fonts ? fonts.ready : null, settled()]), sleep(FRAME_WAIT_MS)]);
    } finally {
      waiting = false;
    }
  }

  // An SVG without a size of its own may load with a natural width of 0.
  const shown = (img) => img.complete && (img.naturalWidth > 0 || /^data:image\/svg\+xml/i.test(img.getAttribute('src') || ''));

  // A picture that cannot be shown becomes its alt text: no renderer waits on it and no words go.
  function pictureStandIn(img) {
    const span = img.ownerDocument.createElement('span');
    span.setAttribute('style', MISSING_PICTURE_STYLE);
    span.textContent = '[' + ((img.getAttribute('alt') || '').trim() || '图片') + ']';
    img.replaceWith(span);
  }

  function blobDataURL(blob) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(blob);
    });
  }

  // Fetched by the native side: the page may not read other sites' pictures, and a server that
  // never answers holds one picture for a bounded time only.
  async function remotePicture(url) {
    const fetched = httpRequest({ method: 'GET', url, limit: REMOTE_PICTURE_LIMIT }).catch(() => null);
    const reply = await Promise.race([fetched, sleep(REMOTE_PICTURE_WAIT_MS).then(() => null)]);
    if (!reply || reply.status < 200 || reply.status > 299 || !reply.body.length) return null;
    const type = String(reply.headers['content-type'] || '').split(';')[0].trim().toLowerCase();
    if (!type.startsWith('image/')) return null;
    return blobDataURL(new Blob([reply.body], { type }));
  }

  // Remote pictures embedded as data; those that cannot be fetched become their alt text and are
  // answered.
  async function embedRemotePictures(doc) {
    const remote = Array.from(doc.querySelectorAll('img')).filter((img) => /^https?:/i.test(img.getAttribute('src') || ''));
    const urls = [...new Set(remote.map((img) => img.getAttribute('src')))];
    const data = new Map(await Promise.all(urls.map(async (url) => [url, await remotePicture(url)])));
    for (const img of remote) {
      const src = data.get(img.getAttribute('src'));
      if (src) img.setAttribute('src', src);
      else pictureStandIn(img);
    }
    return urls.filter((url) => !data.get(url));
  }

  const parseHTML = (html) => new DOMParser().parseFromString(html, 'text/html');
  const serialise = (doc) => '<!DOCTYPE html>\n' + doc.documentElement.outerHTML;

  function bounded(work, ms, message) {
    let timer;
    const late = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(message)), ms)));
    return Promise.race([work, late]).finally(() => clearTimeout(timer));
  }

  // The export runs no script: the frame is sandboxed without scripts, and the page reads and
  // draws it from outside (same origin, so its document is reachable).
  function frameFor(html, width) {
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-same-origin');
    frame.style.cssText = `position:fixed;left:-30000px;top:0;width:${width || PNG_WIDTH}px;height:1000px;border:0;visibility:hidden`;
    return new Promise((resolve) => {
      frame.addEventListener(
        'load',
        async () => {
          await imagesReady(frame.contentDocument, frame.contentDocument.fonts);
          await sleep(FRAME_SETTLE_MS);
          resolve(frame);
        },
        { once: true }
      );
      frame.srcdoc = html;
      document.body.appendChild(frame);
    });
  }

  // WebKitGTK prints the main frame only: the export document is laid out in the page, shown
  // for print media alone, with the editor hidden there. It sits in a shadow root of its own, so
  // the page's theme (a dark body's variables, the editor's content styles) never reaches it.
  const PRINT_ONLY =
    'html,body{height:auto!important;overflow:visible!important;width:auto!important;color-scheme:light}' +
    'body>*:not(#print-view){display:none!important}#print-view{display:block!important}';
  // Paper cuts what does not flow: long code and wide tables break across pages and wrap.
  const PRINT_FLOW =
    ':host{display:block;color-scheme:light}' +
    '.vditor-reset pre,.vditor-reset table{page-break-inside:auto;break-inside:auto}' +
    '.vditor-reset pre>code{overflow:visible!important;max-height:none!important;white-space:pre-wrap;overflow-wrap:anywhere}' +
    '.vditor-reset table{max-width:100%}' +
    '.vditor-reset td,.vditor-reset th{overflow-wrap:anywhere}';

  // The print sheet stays for the next export and is rewritten only when its text changes: each
  // change of the page's own sheets restyles the whole editor, which took as long as the print.
  const printSheet = document.createElement('style');
  printSheet.media = 'print';

  function usePrintSheet(text) {
    if (printSheet.textContent !== text) printSheet.textContent = text;
    if (!printSheet.isConnected) document.head.appendChild(printSheet);
  }

  function printView(html, pdf) {
    const doc = parseHTML(html);
    const textOf = (styles) => Array.from(styles, (s) => s.textContent).join('\n');
    const sheets = textOf(doc.querySelectorAll('style'));
    const background = /:root\{[^}]*--bg:([^;}]*)/.exec(sheets);
    // Fonts are declared document-wide; paper and margins come from the shell's print setup. The
    // diagrams' own sheets, new with each drawing, stay with them in the view.
    usePrintSheet(textOf(doc.head.querySelectorAll('style')) + '\n@page{size:' + (pdf.pageSize || 'A4') + ';margin:0}\n' +
      PRINT_ONLY + (background ? 'html,body{background:' + background[1] + '!important}' : ''));
    const view = document.createElement('div');
    view.id = 'print-view';
    view.style.display = 'none';
    const root = view.attachShadow({ mode: 'open' });
    const own = document.createElement('style');
    own.textContent = sheets.split(':root{').join(':host{') + '\n' + PRINT_FLOW;
    root.appendChild(own);
    const article = doc.querySelector('article');
    if (article) root.appendChild(document.adoptNode(article));
    document.body.appendChild(view);
    return { view, root, title: doc.title };
  }

  const headingsOf = (root) => Array.from(root.querySelectorAll('h1,h2,h3,h4,h5,h6'), (h) => ({
    text: h.textContent.trim(),
    level: Number(h.tagName[1]),
  })).filter((h) => h.text);

  // Title, page numbers and bookmarks go in once the pages are written; when that fails the
  // printed file stays as it is and the reason is answered beside it.
  async function finishPDF(file, finish) {
    try {
      await call('finish_pdf', Object.assign({ path: file }, finish));
      return [file];
    } catch (e) {
      return Object.assign([file], { unfinished: String((e && e.message) || e) });
    }
  }

  async function printPDF(html, pdf, target) {
    const { view, root, title } = printView(html, pdf);
    const finish = { title, pageNumbers: !!pdf.pageNumbers, outline: !!pdf.outline, headings: headingsOf(root) };
    let file;
    try {
      await imagesReady(root, document.fonts);
      root.querySelectorAll('img').forEach((img) => {
        if (!shown(img)) pictureStandIn(img);
      });
      notice(PRINT_NOTICE, 9000);
      await frames(2);
      file = await shell.invoke('plugin:webview|print', { path: target });
    } finally {
      view.remove();
    }
    if (typeof file === 'string') return file ? finishPDF(file, finish) : [file];
    return file === null ? null : [];
  }

  function sliceNames(path, count) {
    if (count === 1) return [path];
    const stem = /\.png$/i.test(path) ? path.slice(0, -4) : path;
    return Array.from({ length: count }, (_, i) => stem + '-' + (i + 1) + '.png');
  }

  // Slices are encoded in workers, several at once: encoding was most of a long picture's time.
  // Each worker takes one slice at a time, band by band, and answers in the order asked.
  function sliceEncoder() {
    const worker = new Worker(pageAddress('renderer/png-worker.js'));
    const waiting = [];
    let failed = false;
    const fail = () => {
      failed = true;
      waiting.splice(0).forEach((w) => w.reject(new Error('图片编码失败')));
    };
    const asked = (message, transfer) => new Promise((resolve, reject) => {
      if (failed) return reject(new Error('图片编码失败'));
      waiting.push({ resolve, reject });
      worker.postMessage(message, transfer);
    });
    worker.onmessage = (e) => {
      if (e.data.failed) return fail();
      const w = waiting.shift();
      if (w) w.resolve(e.data.png);
    };
    worker.onerror = fail;
    return {
      begin: (width, height, channels) => worker.postMessage({ begin: { width, height, channels } }),
      band: (pixels) => asked({ pixels }, [pixels.buffer]),
      end: () => asked({ end: true }),
      stop: () => {
        worker.terminate();
        fail();
      },
    };
  }

  // The page's own file at `url` as a data address; null when it cannot be read.
  const fetchedDataURL = (url) => fetch(url)
    .then((reply) => (reply.ok ? reply.blob() : null))
    .then((blob) => (blob ? blobDataURL(blob) : null))
    .catch(() => null);

  // Fonts a picture of the frame needs, embedded once per page life: an SVG picture loads nothing.
  const embeddedFonts = new Map();

  function embeddedFont(url) {
    if (!embeddedFonts.has(url)) embeddedFonts.set(url, fetchedDataURL(url));
    return embeddedFonts.get(url);
  }

  const fontName = (family) => family.trim().replace(/^["']|["']$/g, '');

  // The frame's own style sheets, with the page's own faces it drew in (formulas' fonts) as
  // embedded data; faces it never used stay unloaded.
  async function snapshotCSS(doc) {
    const used = new Set();
    doc.fonts.forEach((face) => {
      if (face.status === 'loaded') used.add(fontName(face.family));
    });
    const rules = [];
    for (const sheet of Array.from(doc.styleSheets)) {
      for (const rule of Array.from(sheet.cssRules)) {
        const source = rule instanceof doc.defaultView.CSSFontFaceRule && used.has(fontName(rule.style.getPropertyValue('font-family')))
          ? /url\(["']?([^"')]+\.woff2)["']?\)/.exec(rule.style.getPropertyValue('src'))
          : null;
        const address = source && new URL(source[1], doc.baseURI).href;
        const data = address && address.startsWith(pageAddress('')) && (await embeddedFont(address));
        rules.push(data ? rule.cssText.replace(/src:[^;}]*/, 'src: url("' + data + '") format("woff2")') : rule.cssText);
      }
    }
    return rules.join('\n');
  }

  // A local picture still shown from its file becomes data, since an SVG picture loads nothing;
  // any other address becomes its alt text.
  async function embedShownPictures(root) {
    await Promise.all(Array.from(root.querySelectorAll('img')).map(async (img) => {
      const src = img.getAttribute('src') || '';
      if (/^data:/i.test(src)) return;
      const data = src.startsWith(prefix) && (await fetchedDataURL(src));
      if (data) img.setAttribute('src', data);
      else pictureStandIn(img);
    }));
  }

  // A picture's data address goes into the markup as the serializer would write it when it holds
  // nothing to escape, as base64 never does.
  const PLAIN_DATA = /^data:[\w.+/-]+;base64,[A-Za-z0-9+/=]*$/;

  // The pictures' data addresses are most of the markup: the serializer sees one short stand-in
  // in their place, and each address is put back where its stand-in stands in the text.
  function serialisedWithPictures(root) {
    const pictures = Array.from(root.querySelectorAll('img[src]')).filter((img) => PLAIN_DATA.test(img.getAttribute('src')));
    const sources = pictures.map((img) => img.getAttribute('src'));
    const standIn = 'picture' + Math.random().toString(36).slice(2) + 'x';
    pictures.forEach((img) => img.setAttribute('src', standIn));
    const parts = new XMLSerializer().serializeToString(root).split(standIn);
    if (parts.length === sources.length + 1) return parts.reduce((text, part, i) => text + sources[i - 1] + part);
    // The document's own text held the stand-in: written out again with the addresses themselves.
    pictures.forEach((img, i) => img.setAttribute('src', sources[i]));
    return new XMLSerializer().serializeToString(root);
  }

  // The laid-out frame as one SVG picture of its own markup and style sheets: the browser lays it
  // out again from the sheets, so no element's computed style is copied. The frame's document
  // itself is rewritten, the frame being hidden first: a copy of it cost as much as its layout.
  async function framePicture(frame, height) {
    const doc = frame.contentDocument;
    const css = await snapshotCSS(doc);
    frame.style.display = 'none';
    doc.querySelectorAll('style,script,link').forEach((el) => el.remove());
    const style = doc.createElement('style');
    style.textContent = css;
    (doc.querySelector('head') || doc.documentElement).appendChild(style);
    await embedShownPictures(doc.documentElement);
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${PNG_WIDTH}" height="${height}" viewBox="0 0 ${PNG_WIDTH} ${height}">` +
      `<foreignObject x="0" y="0" width="100%" height="100%">${serialisedWithPictures(doc.documentElement)}</foreignObject></svg>`;
    const picture = new Image();
    picture.decoding = 'async';
    await new Promise((resolve, reject) => {
      picture.onload = resolve;
      picture.onerror = () => reject(new Error('长图绘制失败'));
      picture.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
    });
    await picture.decode().catch(() => {});
    return picture;
  }

  // Every pixel of a band is opaque: nothing of the background would show through it.
  function opaque(pixels) {
    for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 255) return false;
    return true;
  }

  // The picture's bands on the background, drawn into one canvas as tall as a slice, each band
  // where it lies in its slice and with a margin of the slice round it: drawn so, a band's pixels
  // are those of its slice drawn whole. Without the margin, a line whose glyphs reach above its
  // box was left out of the band above it.
  function bandPainter(picture, height, background) {
    const canvas = new OffscreenCanvas(PNG_WIDTH, Math.min(PNG_SLICE, height));
    const drawing = canvas.getContext('2d', { willReadFrequently: true });
    let under = null;
    return (top, rows, y, band) => {
      const from = Math.max(0, y - PNG_BAND_MARGIN);
      const to = Math.min(rows, y + band + PNG_BAND_MARGIN);
      drawing.clearRect(0, from, PNG_WIDTH, to - from);
      drawing.drawImage(picture, 0, top + from, PNG_WIDTH, to - from, 0, from, PNG_WIDTH, to - from);
      const pixels = drawing.getImageData(0, y, PNG_WIDTH, band).data;
      if (opaque(pixels)) return pixels;
      under = under || new OffscreenCanvas(PNG_WIDTH, PNG_BAND).getContext('2d', { willReadFrequently: true });
      under.clearRect(0, 0, PNG_WIDTH, band);
      under.fillStyle = background;
      under.fillRect(0, 0, PNG_WIDTH, band);
      under.drawImage(canvas, 0, y, PNG_WIDTH, band, 0, 0, PNG_WIDTH, band);
      return under.getImageData(0, 0, PNG_WIDTH, band).data;
    };
  }

  // An opaque background shows through nowhere: its picture needs no alpha channel.
  function channelsOver(background) {
    const dot = new OffscreenCanvas(1, 1).getContext('2d');
    dot.fillStyle = background;
    dot.fillRect(0, 0, 1, 1);
    return dot.getImageData(0, 0, 1, 1).data[3] === 255 ? 3 : 4;
  }

  // Slices go to workers band by band, several slices at once, each band drawn only when its
  // worker has taken one of its last few. Here memory touched for the first time costs far more
  // than the drawing done in it: a bitmap of a whole slice drawn afresh for each slice, and the
  // canvas's encoder with its copies of it, cost more than all the rest.
  async function writeSlices(picture, height, background, names) {
    const workers = Math.min(names.length, PNG_ENCODERS, Math.max(1, (navigator.hardwareConcurrency || 2) - 1));
    const encoders = Array.from({ length: workers }, sliceEncoder);
    const paint = bandPainter(picture, height, background);
    const channels = channelsOver(background);
    const writes = [];
    let next = 0;
    const lane = async (encoder) => {
      while (next < names.length) {
        const i = next++;
        const top = i * PNG_SLICE;
        const rows = Math.min(PNG_SLICE, height - top);
        encoder.begin(PNG_WIDTH, rows, channels);
        const taken = [];
        for (let y = 0; y < rows; y += PNG_BAND) {
          if (taken.length >= PNG_BANDS_AHEAD) await taken.shift();
          taken.push(encoder.band(paint(top, rows, y, Math.min(PNG_BAND, rows - y))));
        }
        await Promise.all(taken);
        const written = encoder.end().then((bytes) => writeBinary(names[i], bytes));
        written.catch(() => {});
        writes.push(written);
      }
    };
    try {
      await Promise.all(encoders.map(lane));
      await Promise.all(writes);
    } finally {
      encoders.forEach((e) => e.stop());
    }
  }

  // Markup with no remote picture goes to the frame as it is: parsed and written out again it
  // cost as much as the frame's own parse, pictures being most of it. Written out by the page,
  // a picture's address always follows ` src=`.
  async function remotePicturesEmbedded(html) {
    if (!/\ssrc\s*=\s*["']?\s*https?:/i.test(html)) return html;
    const source = parseHTML(html);
    await embedRemotePictures(source);
    return serialise(source);
  }

  async function writePNG(html, target) {
    const frame = await frameFor(await remotePicturesEmbedded(html), PNG_WIDTH);
    try {
      const doc = frame.contentDocument;
      doc.querySelectorAll('img').forEach((img) => {
        if (!shown(img)) pictureStandIn(img);
      });
      const height = Math.ceil(doc.documentElement.scrollHeight);
      const bg = getComputedStyle(doc.body).backgroundColor;
      const blank = !bg || bg === 'transparent' || bg === 'rgba(0, 0, 0, 0)';
      const picture = await bounded(framePicture(frame, height), PNG_RENDER_MS, '长图生成超时');
      const names = sliceNames(target, Math.max(1, Math.ceil(height / PNG_SLICE)));
      try {
        await writeSlices(picture, height, blank ? '#ffffff' : bg, names);
      } finally {
        picture.src = BLANK_PICTURE;
      }
      return names;
    } finally {
      frame.remove();
    }
  }

  const EMBEDDED_PICTURE = /^data:image\//i;

  // Told from the markup's text, which the page wrote with every address quoted after ` src=`: a
  // picture tag the reading misses counts against it, so that the markup is parsed after all.
  // The parse of a long document with its pictures cost a third of a second.
  function allPicturesEmbedded(html) {
    const tags = html.match(/<img\b/gi) || [];
    const sources = Array.from(html.matchAll(PICTURE_SOURCE), (m) => m[1] || m[2]);
    return tags.length === sources.length && sources.every((src) => EMBEDDED_PICTURE.test(src));
  }

  const DOCX_CONVERTER = 'vendor/html-to-docx/html-to-docx.browser.js';

  async function writeDocx(html, target, name, pdf) {
    await loadScript(pageAddress(DOCX_CONVERTER));
    // Markup whose pictures are all embedded already goes as it is: written out again, its
    // pictures cost more than the parse.
    const asIs = allPicturesEmbedded(html);
    let markup = html;
    let unfetched = [];
    if (!asIs) {
      const doc = parseHTML(html);
      unfetched = await embedRemotePictures(doc);
      doc.querySelectorAll('img').forEach((img) => {
        if (!EMBEDDED_PICTURE.test(img.getAttribute('src') || '')) pictureStandIn(img);
      });
      markup = serialise(doc);
    }
    const numbered = !!pdf.pageNumbers;
    const out = await window.HTMLToDOCX(markup, null, {
      title: name,
      creator: 'Penlume',
      font: 'Microsoft YaHei',
      fontSize: 22,
      orientation: 'portrait',
      pageSize: { width: 11906, height: 16838 },
      margins: { top: 1440, right: 1440, bottom: 1440, left: 1440 },
      table: { row: { cantSplit: true } },
      footer: numbered,
      pageNumber: numbered,
    });
    await writeBinary(target, out);
    return Object.assign([target], { unfetched });
  }

  // The page goes as its UTF-8 bytes: as a JSON string it cost more than the rest of the export.
  const writeText = (file, text) => invokeWithText('write_text', file, text, { 'x-path': encodeURIComponent(file) });

  async function exportDoc(request) {
    const { type, defaultName, docPath } = request;
    // The converter loads while the settings are read and the user picks the file; a failed load
    // is told by writeDocx's own, which loads it again.
    if (type === 'docx') loadScript(pageAddress(DOCX_CONVERTER)).catch(() => {});
    const pictures = type === 'pdf' ? pictureAddresses : inlinePictures;
    const [settings, html] = await Promise.all([call('get_settings').catch(() => null), pictures(request.html, docPath || null)]);
    const pdf = (settings && settings.pdf) || {};
    if (type === 'pdf') return printPDF(html, pdf, await defaultExportPath('pdf', defaultName, docPath));
    const file = EXPORT_FILES[type];
    const target = await pickExportPath(file.ext, defaultName, docPath, file.names);
    if (target === null) return null;
    let written;
    if (type === 'html') {
      await writeText(target, html);
      written = [target];
    } else if (type === 'docx') {
      written = await writeDocx(html, target, defaultName, pdf);
    } else {
      written = await writePNG(html, target);
    }
    call('show_in_folder', { path: written[0] }).catch(() => {});
    return written;
  }

  // ---- title-bar forwarding ----

  const shellUI = () => window.ShellUI || null;

  const api = {
    fileBase,
    assetFile,
    emitLocal,
    modal,
    alertBox,
    invoke: (name, args, options) => shell.invoke(name, args, options),
    ready: () => call('app_ready'),
    getSettings: () => call('get_settings'),
    settingsOnceLoaded: () => call('get_settings_once_loaded'),
    setSettings: (patch) => call('set_settings', { patch }),
    platform,
    startup,
    openDialog,
    openFolderDialog,
    readFolder: (dir) => call('read_folder', { dir }),
    setFolder: (dir) => call('set_folder', { dir }),
    openPath,
    openPaths,
    save,
    confirmDiscard,
    ask,
    confirmClose: () => call('exit_app'),
    setTitle: (text) => shell.window.setTitle(text).catch(() => {}),
    watchFiles: (files) => call('watch_files', { files }),
    saveSession: (session) => call('save_session', { session }),
    draftSave: (list) => call('draft_save', { list }),
    draftRemove: (id) => call('draft_remove', { id }),
    draftClear: (keep) => call('draft_clear', { keep: keep || [] }),
    historyList: (file) => call('history_list', { file }),
    historyRead: (file, id) => call('history_read', { file, id: String(id) }),
    historyRemove: (file, id) => call('history_remove', { file, id: String(id) }),
    historySnapshot: (file, content) => call('history_snapshot', { file, content }),
    saveImage,
    saveClipboardImage: (r) => call('save_clipboard_image', { name: r.name, docPath: r.docPath || null, upload: !!r.upload }),
    encodeWebp,
    uploadImage: (file) => call('upload_image', { file }),
    resolveRef: (ref, docPath) => call('resolve_ref', { r: ref, docPath: docPath === undefined ? null : docPath }),
    unusedImages: (root) => call('unused_images', { root }),
    trashFiles: (files) => call('trash_files', { files }),
    exportDoc,
    svgToPng,
    inlineImages: inlinePictures,
    readAsset: async (rel) => {
      const res = await fetch(new URL('../' + rel, location.href));
      if (!res.ok) throw '读取失败：' + rel;
      return res.text();
    },
    writeClipboard: (text) => shell.clipboard.writeText(text),
    // Rich editors read the markup as written: the web view's own clipboard API re-serialises it.
    writeClipboardHtml: (html, text) => shell.invoke('plugin:clipboard-manager|write_html',
      text === undefined ? { html: String(html) } : { html: String(html), text: String(text) }),
    showInFolder: (path) => (path ? call('show_in_folder', { path }) : Promise.resolve(null)),
    openExternal: (url) => call('open_external', { url }),
    openUserDir: (sub) => call('open_user_dir', { sub: sub || null }),
    pathForFile: () => null,
    listArticles: (dir) => call('list_articles', { dir }),
    searchFolder: (dir, opts) => call('search_folder', { dir, opts }),
    fileOp: (op, a, b) => call('file_op', { op, a, b: b === undefined ? null : b }),
    fileContext: (path, isDir) => shellUI() && shellUI().fileContext(path, isDir),
    httpRequest,
    httpSendFile,
    httpSendFiles,
    httpHashAnswer,
    httpSaveFile,
    hashFile: (file, root) => call('hash_file', root ? { path: file, root } : { path: file }),
    listFiles: (root) => call('list_files', { root }),
    readBinary,
    saveImageFile,
    writeBinary,
    statFile: (file, root) => call('stat_file', root ? { path: file, root } : { path: file }),
    kvGet: (name) => call('kv_get', { name }),
    kvSet: (name, value) => call('kv_set', { name, value }),
    aiChat: (req) => call('ai_chat', { req }),
    aiStop: (id) => call('ai_stop', { id }),
    aiModels: (cfg) => call('ai_models', { baseUrl: cfg && cfg.baseUrl, apiKey: (cfg && cfg.apiKey) || null }),
    menuLabels: () => (shellUI() ? shellUI().labels() : []),
    popupMenu: (i, x, y) => shellUI() && shellUI().popup(i, x, y),
    editOp: (op) => shellUI() && shellUI().editOp(op),
    setFullScreen: (on) => shell.window.setFullscreen(on).catch(() => {}),
    on,
  };
  window.api = api;

  window.addEventListener('resize', async () => {
    const full = await shell.window.isFullscreen().catch(() => false);
    emitLocal('fullscreen', !!full);
    const maximized = await shell.window.isMaximized().catch(() => false);
    document.body.classList.toggle('maximized', !!maximized);
  });
})();
