'use strict';
// The remote side of folder sync: a WebDAV store and an S3 store with one interface (list, get,
// put, remove, test), every request going through the native raw HTTP command. Nothing remote is
// deleted before a copy of it sits in the dated trash folder.

const STORE_TRASH = '.penlume-trash';
const STORE_HINTS = {
  401: '用户名或密码不对（坚果云要用“第三方应用密码”）',
  403: '没有权限（检查密钥 / 存储桶权限，或签名方式）',
  404: '地址不存在（检查服务器地址 / 存储桶名称）',
  405: '服务器不允许这个操作',
  507: '网盘空间不足',
};
// Bounds on what a server may make the page read. A body past its limit is not read on: a file
// up to the engine's own limit; a listing answer up to 16 MiB, room for a folder of 20 000 files
// with long names (a WebDAV entry takes well under 1 KB, an S3 page of 1 000 keys about 0.5 MB)
// and a quarter of the 64 MiB any reply may hold; any other answer, a status page, up to 1 MiB.
// A listing stops where the local one does (20 000 files, 20 folder levels), at as many folders,
// and at 200 pages of 1 000 keys, which leaves the remote trash plenty of room.
const STORE_MOST_FILE_BYTES = 52428800;
const STORE_MOST_LISTING_BYTES = 16 << 20;
const STORE_MOST_ANSWER_BYTES = 1 << 20;
const STORE_MOST_FILES = 20000;
const STORE_MOST_FOLDERS = 20000;
const STORE_MOST_DEPTH = 20;
const STORE_MOST_PAGES = 200;
// Folder listings in flight together: the server answers one while the page reads another.
const STORE_FOLDERS_AT_ONCE = 4;
// Enough of a failure page for the 160 characters of detail a message shows.
const STORE_DETAIL_BYTES = 65536;
const STORE_LISTING_WORKER = 'penlume://app/renderer/listing-worker.js';
const STORE_DAV_SHAPE = { item: 'response', fields: ['href', 'getcontentlength', 'getlastmodified', 'getetag'], flags: ['collection'] };
const STORE_S3_SHAPE = { item: 'Contents', fields: ['Key', 'Size', 'LastModified', 'ETag'], top: ['IsTruncated', 'NextContinuationToken'] };
const STORE_ROOT_SHAPE = {};
// What an upload is, told by its extension; anything else is plain bytes.
const STORE_CONTENT_TYPES = {
  md: 'text/markdown; charset=utf-8', markdown: 'text/markdown; charset=utf-8', mdown: 'text/markdown; charset=utf-8',
  mkd: 'text/markdown; charset=utf-8', txt: 'text/plain; charset=utf-8', json: 'application/json', html: 'text/html; charset=utf-8',
  htm: 'text/html; charset=utf-8', css: 'text/css', js: 'text/javascript', csv: 'text/csv', xml: 'application/xml',
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp', svg: 'image/svg+xml',
  bmp: 'image/bmp', ico: 'image/x-icon', avif: 'image/avif', pdf: 'application/pdf', zip: 'application/zip',
  mp3: 'audio/mpeg', mp4: 'video/mp4', webm: 'video/webm', docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
};
// The native side's text for a refused connection speaks of AI servers; the sync says its own.
const STORE_REFUSED = '连接被拒绝：同步服务器没有响应，请检查地址、端口和服务是否在运行';
const STORE_PROPFIND_BODY =
  '<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/>' +
  '<d:getcontentlength/><d:getlastmodified/><d:getetag/></d:prop></d:propfind>';

/* ---------- shared tools ---------- */

function storeBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return new TextEncoder().encode(String(data ?? ''));
}

function storeHex(buffer) {
  const bytes = new Uint8Array(buffer);
  let out = '';
  for (let i = 0; i < bytes.length; i++) out += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
  return out;
}

async function sha256(data) {
  return storeHex(await crypto.subtle.digest('SHA-256', storeBytes(data)));
}

async function hmac(key, message) {
  const k = await crypto.subtle.importKey('raw', storeBytes(key), { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
  return new Uint8Array(await crypto.subtle.sign('HMAC', k, storeBytes(message)));
}

function b64(text) {
  const bytes = new TextEncoder().encode(String(text));
  let binary = '';
  for (let i = 0; i < bytes.length; i++) binary += String.fromCharCode(bytes[i]);
  return btoa(binary);
}

function joinPath(...parts) {
  return parts
    .filter((p) => p !== undefined && p !== null && p !== '')
    .join('/')
    .replace(/\/{2,}/g, '/')
    .replace(/^\//, '')
    .replace(/\/$/, '');
}

// Works on the UTF-8 bytes, so a lone surrogate becomes U+FFFD instead of throwing.
function awsEnc(text) {
  const bytes = new TextEncoder().encode(String(text));
  let out = '';
  for (const b of bytes) {
    const unreserved = (b >= 0x41 && b <= 0x5a) || (b >= 0x61 && b <= 0x7a) || (b >= 0x30 && b <= 0x39) ||
      b === 0x2d || b === 0x5f || b === 0x2e || b === 0x7e;
    out += unreserved ? String.fromCharCode(b) : '%' + (b < 16 ? '0' : '') + b.toString(16).toUpperCase();
  }
  return out;
}

function encPath(path) {
  return String(path).split('/').map(awsEnc).join('/');
}

// One worker reads every XML answer, in the order asked.
const storeXml = { worker: null, seq: 0, pending: new Map() };

function storeXmlWorker() {
  if (storeXml.worker) return storeXml.worker;
  const worker = new Worker(STORE_LISTING_WORKER);
  worker.onmessage = (e) => {
    const job = storeXml.pending.get(e.data.id);
    if (!job) return;
    storeXml.pending.delete(e.data.id);
    if ('error' in e.data) job.reject(new Error(e.data.error));
    else job.resolve(e.data);
  };
  worker.onerror = () => {
    storeXml.worker = null;
    for (const job of storeXml.pending.values()) job.reject(new Error('读取服务器回复失败'));
    storeXml.pending.clear();
  };
  storeXml.worker = worker;
  return worker;
}

// The fields of `shape` read from an XML answer off the page's thread (see listing-worker.js):
// {value}, {refused} when it declares a document type or entities, {malformed} when not XML.
function xmlRead(bytes, shape) {
  return new Promise((resolve, reject) => {
    const id = ++storeXml.seq;
    storeXml.pending.set(id, { resolve, reject });
    storeXmlWorker().postMessage({ id, bytes: storeBytes(bytes), shape });
  });
}

function listingFailure(text) {
  return new Error('读取远程文件列表失败：' + text);
}

// A listing answer's fields; an answer declaring entities is refused before anything expands, one
// that is no XML is said to be so in one line, never shown.
async function listingFields(reply, shape) {
  const read = await xmlRead(reply.body, shape);
  if (read.refused) throw listingFailure('回复里有 DOCTYPE 或 ENTITY 声明，已拒绝');
  if (!read.value) throw listingFailure('服务器的回复不是能读懂的 XML');
  return read.value;
}

// A failed exchange named after what it was for, as a failed status is. A local file that could
// not be read or written is the engine's to name.
function namedFailure(what, e) {
  if (e && e.local) return e;
  const failure = new Error(what + '失败：' + String((e && e.message) || e));
  failure.cutOff = !!(e && e.cutOff);
  failure.transport = !!(e && e.transport);
  return failure;
}

async function storeTransport(what, exchange) {
  try {
    return await exchange;
  } catch (e) {
    throw namedFailure(what, e);
  }
}

function storeContentType(rel) {
  const ext = /\.([^./]+)$/.exec(rel);
  return (ext && STORE_CONTENT_TYPES[ext[1].toLowerCase()]) || 'application/octet-stream';
}

// A path whose escapes are no UTF-8 (a GBK name from an old zip), shown with U+FFFD for the bytes.
function storeLossyPath(path) {
  const bytes = [];
  for (let i = 0; i < path.length; i++) {
    const hex = path[i] === '%' ? /^[0-9a-fA-F]{2}$/.exec(path.slice(i + 1, i + 3)) : null;
    if (hex) {
      bytes.push(parseInt(hex[0], 16));
      i += 2;
    } else {
      bytes.push(...new TextEncoder().encode(path[i]));
    }
  }
  return new TextDecoder('utf-8').decode(Uint8Array.from(bytes));
}

function storeDepth(rel) {
  return rel.split('/').length;
}

function localDate(now = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

function storeEtag(etag) {
  return String(etag || '').replace(/^W\//, '').replace(/"/g, '');
}

function tokenOf(etag, mtime, size) {
  return storeEtag(etag) || `${mtime}-${size}`;
}

function storeDate(text) {
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : 0;
}

// A command the native side refused: for a request by path, the local file's trouble.
function storeLocalFailure(e) {
  const failure = new Error(String((e && e.message) || e));
  failure.local = true;
  return failure;
}

// `upload` {file, root} sends the local file as the body, `download` {file, root, expect} saves a
// 200 answer into it, `digest` only hashes a 200 answer: the bytes never come into the page.
async function http(request) {
  const { upload, download, digest, ...plain } = request;
  let reply;
  try {
    if (upload) reply = await window.api.httpSendFile({ ...plain, ...upload });
    else if (download) reply = await window.api.httpSaveFile({ ...plain, ...download });
    else if (digest) reply = await window.api.httpHashAnswer(plain);
    else reply = await window.api.httpRequest(plain);
  } catch (e) {
    if (upload || download) throw storeLocalFailure(e);
    throw new Error(String((e && e.message) || e));
  }
  if (!reply.status) throw exchangeFailure(reply);
  return reply;
}

// What a reply with status 0 stands for.
function exchangeFailure(reply) {
  const text = reply.error || '网络连接失败';
  const failure = new Error(text.startsWith('连接被拒绝：') ? STORE_REFUSED : text);
  // The native side's word for a body it stopped reading at the request's limit.
  failure.cutOff = /^回复超过 .+，已停止接收$/.test(text);
  failure.transport = !failure.cutOff;
  return failure;
}

// One answer of `window.api.httpSendFiles` as an upload's outcome: {token, hash} of the bytes
// sent, or {error} named as the single upload names it.
function putOutcome(what, reply, ok) {
  if ('local' in reply) return { error: storeLocalFailure(reply.local) };
  if (!reply.status) return { error: namedFailure(what, exchangeFailure(reply)) };
  if (!ok.includes(reply.status)) return { error: httpError(reply, what) };
  return { token: storeEtag(reply.headers.etag) || null, hash: reply.sent && reply.sent.sha256 };
}

// An outcome of `putFiles` as a single upload answers it.
function putResult(outcome) {
  if (!outcome) throw namedFailure('上传', new Error('网络连接失败'));
  if (outcome.error) throw outcome.error;
  return outcome;
}

function httpError(reply, what) {
  const hint = STORE_HINTS[reply.status];
  let tail = hint ? ' ' + hint : '';
  if (!hint && reply.body && reply.body.length) {
    const text = new TextDecoder('utf-8').decode(storeBytes(reply.body).subarray(0, STORE_DETAIL_BYTES));
    const detail = Array.from(text.replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ').trim()).slice(0, 160).join('');
    if (detail) tail = '（' + detail + '）';
  }
  return new Error(what + '失败：' + reply.status + tail);
}

// Plain http leaves the machine in clear; only a loopback server may get it with a password.
function storeLoopback(url) {
  const host = url.hostname;
  return host === 'localhost' || host.endsWith('.localhost') || host === '[::1]' || /^127\.\d+\.\d+\.\d+$/.test(host);
}

function storeParent(rel) {
  const cut = rel.lastIndexOf('/');
  return cut < 0 ? '' : rel.slice(0, cut);
}

/* ---------- WebDAV ---------- */

class WebDAVStore {
  constructor(settings) {
    const s = settings || {};
    const typed = String(s.url || '').trim();
    if (!typed) throw new Error('还没有填写 WebDAV 地址');
    let url;
    try {
      url = /^https?:\/\//i.test(typed) ? new URL(typed.replace(/\/+$/, '') + '/') : null;
    } catch {
      url = null;
    }
    if (!url) throw new Error('WebDAV 地址要以 https:// 或 http:// 开头');
    if (url.protocol === 'http:' && s.password && !storeLoopback(url)) {
      throw new Error('密码不能用 http:// 明文发送，请改用 https:// 地址');
    }
    this.base = url.href;
    this.root = joinPath(s.remoteDir);
    this.auth = 'Basic ' + b64(String(s.username || '') + ':' + String(s.password || ''));
    this.known = new Set();
  }

  address(rel, folder) {
    const path = joinPath(this.root, rel);
    return this.base + encPath(path) + (folder && path ? '/' : '');
  }

  send(method, url, headers = {}, body, limit = STORE_MOST_ANSWER_BYTES, transfer = {}) {
    return http({ method, url, headers: { Authorization: this.auth, ...headers }, body, limit, ...transfer });
  }

  async ensureDir(relDir) {
    const full = joinPath(this.root, relDir);
    if (!full) return;
    const segments = full.split('/');
    for (let i = 1; i <= segments.length; i++) {
      const part = segments.slice(0, i).join('/');
      if (this.known.has(part)) continue;
      const url = this.base + encPath(part) + '/';
      const made = await this.send('MKCOL', url);
      if (![200, 201, 204, 301, 405].includes(made.status)) {
        // Some servers answer 409 or 403 for a folder that already exists.
        const probe = await this.send('PROPFIND', url, { Depth: '0' });
        if (probe.status !== 207 && probe.status !== 200) throw httpError(made, '创建文件夹');
      }
      this.known.add(part);
    }
  }

  // The folder's listed responses, or null when the server has no such folder.
  async propfind(relDir) {
    const reply = await storeTransport('读取远程文件列表', this.send('PROPFIND', this.address(relDir, true), {
      Depth: '1',
      'Content-Type': 'application/xml; charset=utf-8',
    }, STORE_PROPFIND_BODY, STORE_MOST_LISTING_BYTES));
    if (reply.status === 404) return { reply, items: null };
    if (reply.status !== 207) throw httpError(reply, '读取远程文件列表');
    return { reply, items: (await listingFields(reply, STORE_DAV_SHAPE)).items };
  }

  async list() {
    const out = new Map();
    this.tooDeep = new Set();
    this.unusable = new Set();
    const rootPath = decodeURIComponent(new URL(this.address('', true)).pathname).replace(/\/+$/, '');
    const queue = [''];
    const queued = new Set(queue);
    while (queue.length) {
      // A few folders asked for at once, their answers taken in the order they were queued.
      const wave = queue.splice(0, STORE_FOLDERS_AT_ONCE);
      const listed = await Promise.allSettled(wave.map((folder) => this.propfind(folder)));
      for (let w = 0; w < wave.length; w++) {
        const folder = wave[w];
        if (listed[w].status === 'rejected') throw listed[w].reason;
        this.takeListing(out, folder, listed[w].value, rootPath, queue, queued);
      }
    }
    return out;
  }

  // One folder's listing into `out`, its folders queued.
  takeListing(out, folder, { reply, items }, rootPath, queue, queued) {
    if (!items) {
      if (!folder) return;
      // A folder that was just listed and is gone now: its files must not count as deleted.
      throw httpError(reply, '读取远程文件列表');
    }
    for (const item of items) {
      let path;
      let raw;
      try {
        raw = new URL(item.href || '', this.base).pathname;
        path = decodeURIComponent(raw).replace(/\/+$/, '');
      } catch {
        // Not UTF-8: the engine cannot name it to either side, but says it is there.
        const lossy = raw === undefined ? '' : storeLossyPath(raw);
        if (lossy.startsWith(rootPath + '/')) this.unusable.add(lossy.slice(rootPath.length + 1).replace(/\/+$/, ''));
        continue;
      }
      if (path !== rootPath && !path.startsWith(rootPath + '/')) continue;
      const rel = path.slice(rootPath.length).replace(/^\/+/, '');
      if (!rel || rel === folder || rel.split('/').some((seg) => seg.startsWith('.'))) continue;
      // A server whose every folder holds one more would be listed for ever; what lies deeper
      // than the local side can hold is left out and named, so the rest still syncs.
      if (storeDepth(rel) > (item.collection ? STORE_MOST_DEPTH : STORE_MOST_DEPTH + 1)) {
        this.tooDeep.add(rel);
        continue;
      }
      if (item.collection) {
        this.known.add(joinPath(this.root, rel));
        if (!queued.has(rel)) {
          queued.add(rel);
          queue.push(rel);
          if (queued.size > STORE_MOST_FOLDERS) throw listingFailure(`文件夹超过 ${STORE_MOST_FOLDERS} 个`);
        }
        continue;
      }
      const size = Number(item.getcontentlength || '') || 0;
      const mtime = storeDate(item.getlastmodified || '');
      out.set(rel, { size, mtime, token: tokenOf(item.getetag, mtime, size) });
      if (out.size > STORE_MOST_FILES) throw listingFailure(`文件超过 ${STORE_MOST_FILES} 个`);
    }
  }

  // A body past the size limit is not read on, whatever the listing said of it.
  async get(rel) {
    const what = '下载 ' + rel + ' ';
    const reply = await storeTransport(what, this.send('GET', this.address(rel), {}, undefined, STORE_MOST_FILE_BYTES));
    if (reply.status !== 200) throw httpError(reply, what);
    return reply.body;
  }

  // Into the local `file` below `root`, unless it no longer holds what `expect` says: answers the
  // native side's {size, mtime, sha256} or {refused}.
  async getFile(rel, file, root, expect) {
    const what = '下载 ' + rel + ' ';
    const download = { download: { file, root, expect } };
    const reply = await storeTransport(what, this.send('GET', this.address(rel), {}, undefined, STORE_MOST_FILE_BYTES, download));
    if (reply.status !== 200) throw httpError(reply, what);
    return reply.saved;
  }

  // The remote file's {sha256, size}, hashed as it arrives on the native side.
  async getHash(rel) {
    const what = '下载 ' + rel + ' ';
    const reply = await storeTransport(what, this.send('GET', this.address(rel), {}, undefined, STORE_MOST_FILE_BYTES, { digest: true }));
    if (reply.status !== 200) throw httpError(reply, what);
    return reply.saved;
  }

  async put(rel, bytes) {
    return (await this.sendPut(rel, { body: storeBytes(bytes) })).token;
  }

  // The local `file` below `root` sent as it is on disk: {token, hash} of the bytes sent.
  async putFile(rel, file, root) {
    return this.sendPut(rel, { upload: { file, root } });
  }

  // Several local files, each {rel, file, root}, sent by one native call after their folders are
  // made: one outcome per file (see `putOutcome`), none for those the call did not get to.
  async putFiles(items) {
    const out = new Array(items.length);
    const sending = [];
    for (let i = 0; i < items.length; i++) {
      try {
        await storeTransport('上传 ' + items[i].rel + ' ', this.ensureDir(storeParent(items[i].rel)));
        sending.push(i);
      } catch (e) {
        out[i] = { error: e };
        // A server that stopped answering: the rest wait for their own turn, as after a send.
        if (e.transport) break;
      }
    }
    if (!sending.length) return out;
    const replies = await window.api.httpSendFiles(sending.map((i) => ({
      method: 'PUT',
      url: this.address(items[i].rel),
      headers: { Authorization: this.auth, 'Content-Type': 'application/octet-stream' },
      limit: STORE_MOST_ANSWER_BYTES,
      file: items[i].file,
      root: items[i].root,
    })));
    replies.forEach((reply, k) => {
      out[sending[k]] = putOutcome('上传 ' + items[sending[k]].rel + ' ', reply, [200, 201, 204]);
    });
    return out;
  }

  async sendPut(rel, { body, upload }) {
    const what = '上传 ' + rel + ' ';
    await storeTransport(what, this.ensureDir(storeParent(rel)));
    const headers = { 'Content-Type': 'application/octet-stream' };
    const reply = await storeTransport(what, this.send('PUT', this.address(rel), headers, body, STORE_MOST_ANSWER_BYTES, { upload }));
    if (![200, 201, 204].includes(reply.status)) throw httpError(reply, what);
    return { token: storeEtag(reply.headers.etag) || null, hash: reply.sent && reply.sent.sha256 };
  }

  // Only a move into the trash removes a file; a failed move leaves it where it is.
  async remove(rel) {
    const what = '删除 ' + rel + ' ';
    const dest = joinPath(STORE_TRASH, localDate(), rel);
    await storeTransport(what, this.ensureDir(storeParent(dest)));
    const reply = await storeTransport(what, this.send('MOVE', this.address(rel), { Destination: this.address(dest), Overwrite: 'T' }));
    if (![200, 201, 204, 404].includes(reply.status)) throw httpError(reply, what);
  }

  async test() {
    await this.ensureDir('');
    return (await this.list()).size;
  }
}

/* ---------- S3 ---------- */

class S3Store {
  // `clock` answers the signing time; tests pass a fixed one.
  constructor(settings, { clock } = {}) {
    const s = settings || {};
    const text = (v) => String(v ?? '').trim();
    const [endpoint, bucket, accessKey, secretKey] = [s.endpoint, s.bucket, s.accessKey, s.secretKey].map(text);
    if (!endpoint || !bucket || !accessKey || !secretKey) throw new Error('S3 的 Endpoint、存储桶、Access Key、Secret Key 都要填写');
    if (/^[a-z][a-z0-9+.-]*:\/\//i.test(endpoint) && !/^https?:\/\//i.test(endpoint)) {
      throw new Error('S3 的 Endpoint 要以 https:// 或 http:// 开头');
    }
    const full = (/^https?:\/\//i.test(endpoint) ? endpoint : 'https://' + endpoint).replace(/\/+$/, '');
    try {
      this.endpoint = new URL(full);
    } catch {
      throw new Error('S3 的 Endpoint 要以 https:// 或 http:// 开头');
    }
    this.bucket = bucket;
    this.accessKey = accessKey;
    this.secretKey = secretKey;
    this.region = text(s.region) || 'auto';
    this.prefix = joinPath(s.prefix);
    this.virtualHost = !!s.virtualHost;
    this.clock = clock || (() => new Date());
  }

  host() {
    return this.virtualHost ? this.bucket + '.' + this.endpoint.host : this.endpoint.host;
  }

  path(key) {
    return this.virtualHost ? '/' + encPath(key) : '/' + awsEnc(this.bucket) + '/' + encPath(key);
  }

  keyOf(rel) {
    return joinPath(this.prefix, rel);
  }

  // Everything a signature covers but the payload's hash.
  async layout(method, key, query, headers) {
    const amzDate = this.clock().toISOString().replace(/[-:]/g, '').replace(/\.\d+Z$/, 'Z');
    const date = amzDate.slice(0, 8);
    const canonicalQuery = Object.keys(query)
      .map((name) => [awsEnc(name), awsEnc(query[name])])
      .sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0))
      .map(([n, v]) => n + '=' + v)
      .join('&');
    const all = {};
    for (const [name, value] of Object.entries(headers)) all[name.toLowerCase()] = String(value).trim();
    all.host = this.host();
    all['x-amz-date'] = amzDate;
    const path = this.path(key);
    const scope = `${date}/${this.region}/s3/aws4_request`;
    const url = this.endpoint.protocol + '//' + this.host() + path + (canonicalQuery ? '?' + canonicalQuery : '');
    return { method, amzDate, scope, canonicalQuery, all, path, url, key: await this.signingKey(date) };
  }

  async signingKey(date) {
    if (this.keyDate !== date) {
      let k = await hmac('AWS4' + this.secretKey, date);
      for (const part of [this.region, 's3', 'aws4_request']) k = await hmac(k, part);
      this.keyDate = date;
      this.dayKey = k;
    }
    return this.dayKey;
  }

  // The headers to send with a body of that hash.
  async signed(l, payloadHash) {
    const all = { ...l.all, 'x-amz-content-sha256': payloadHash };
    const names = Object.keys(all).sort();
    const signedHeaders = names.join(';');
    const canonicalRequest = [
      l.method,
      l.path,
      l.canonicalQuery,
      names.map((n) => n + ':' + all[n] + '\n').join(''),
      signedHeaders,
      payloadHash,
    ].join('\n');
    const stringToSign = ['AWS4-HMAC-SHA256', l.amzDate, l.scope, await sha256(canonicalRequest)].join('\n');
    const signature = storeHex(await hmac(l.key, stringToSign));
    const sent = {};
    for (const n of names) if (n !== 'host') sent[n] = all[n];
    sent.authorization = `AWS4-HMAC-SHA256 Credential=${this.accessKey}/${l.scope}, SignedHeaders=${signedHeaders}, Signature=${signature}`;
    return sent;
  }

  // `transfer` saves the answer into a local file or only hashes it instead (see `http`).
  async request(method, key, query = {}, headers = {}, body, limit = STORE_MOST_ANSWER_BYTES, transfer = {}) {
    const bytes = body === undefined || body === null ? new Uint8Array(0) : storeBytes(body);
    const l = await this.layout(method, key, query, headers);
    const sent = await this.signed(l, await sha256(bytes));
    return http({ method, url: l.url, headers: sent, body: bytes, limit, download: transfer.download, digest: transfer.digest });
  }

  async list() {
    const out = new Map();
    this.tooDeep = new Set();
    const pre = this.prefix ? this.prefix + '/' : '';
    const tokens = new Set();
    let token = '';
    for (let page = 1; ; page++) {
      // A server handing out a fresh token with every page would be asked for ever.
      if (page > STORE_MOST_PAGES) throw listingFailure(`分页超过 ${STORE_MOST_PAGES} 页仍没有读完`);
      const query = { 'list-type': '2', 'max-keys': '1000' };
      if (pre) query.prefix = pre;
      if (token) query['continuation-token'] = token;
      const reply = await storeTransport('读取远程文件列表', this.request('GET', '', query, {}, undefined, STORE_MOST_LISTING_BYTES));
      if (reply.status !== 200) throw httpError(reply, '读取远程文件列表');
      const listed = await listingFields(reply, STORE_S3_SHAPE);
      if (listed.root !== 'ListBucketResult') throw httpError(reply, '读取远程文件列表');
      for (const item of listed.items) {
        const key = item.Key || '';
        if (!key.startsWith(pre) || key.endsWith('/')) continue;
        const rel = key.slice(pre.length);
        if (!rel || rel.split('/').some((seg) => seg.startsWith('.'))) continue;
        if (storeDepth(rel) > STORE_MOST_DEPTH + 1) {
          this.tooDeep.add(rel);
          continue;
        }
        const size = Number(item.Size || '') || 0;
        const mtime = storeDate(item.LastModified || '');
        out.set(rel, { size, mtime, token: tokenOf(item.ETag, mtime, size) });
        if (out.size > STORE_MOST_FILES) throw listingFailure(`文件超过 ${STORE_MOST_FILES} 个`);
      }
      if (listed.top.IsTruncated !== 'true') return out;
      // A page that claims more without a token not seen before would be asked for again.
      token = listed.top.NextContinuationToken || '';
      if (!token || tokens.has(token)) throw httpError(reply, '读取远程文件列表');
      tokens.add(token);
    }
  }

  // A body past the size limit is not read on, whatever the listing said of it.
  async get(rel) {
    const what = '下载 ' + rel + ' ';
    const reply = await storeTransport(what, this.request('GET', this.keyOf(rel), {}, {}, undefined, STORE_MOST_FILE_BYTES));
    if (reply.status !== 200) throw httpError(reply, what);
    return reply.body;
  }

  async getFile(rel, file, root, expect) {
    const what = '下载 ' + rel + ' ';
    const download = { download: { file, root, expect } };
    const reply = await storeTransport(what, this.request('GET', this.keyOf(rel), {}, {}, undefined, STORE_MOST_FILE_BYTES, download));
    if (reply.status !== 200) throw httpError(reply, what);
    return reply.saved;
  }

  async getHash(rel) {
    const what = '下载 ' + rel + ' ';
    const reply = await storeTransport(what, this.request('GET', this.keyOf(rel), {}, {}, undefined, STORE_MOST_FILE_BYTES, { digest: true }));
    if (reply.status !== 200) throw httpError(reply, what);
    return reply.saved;
  }

  async put(rel, bytes) {
    return (await this.sendPut(rel, storeBytes(bytes))).token;
  }

  async putFile(rel, file, root) {
    return putResult((await this.putFiles([{ rel, file, root }]))[0]);
  }

  // The signature covers the payload's hash, which only the bytes give: the native side reads
  // each file once, hashes and signs what it read and sends that, from the layout made here
  // with the day's signing key. One outcome per file, as WebDAV's `putFiles` answers.
  async putFiles(items) {
    const requests = [];
    for (const it of items) {
      const l = await this.layout('PUT', this.keyOf(it.rel), {}, { 'content-type': storeContentType(it.rel) });
      const sign = { key: storeHex(l.key), credential: this.accessKey, amzDate: l.amzDate, scope: l.scope, path: l.path, query: l.canonicalQuery, headers: l.all };
      requests.push({ method: 'PUT', url: l.url, headers: {}, limit: STORE_MOST_ANSWER_BYTES, file: it.file, root: it.root, sign });
    }
    const replies = await window.api.httpSendFiles(requests);
    return items.map((it, i) => replies[i] && putOutcome('上传 ' + it.rel + ' ', replies[i], [200]));
  }

  async sendPut(rel, body) {
    const what = '上传 ' + rel + ' ';
    const headers = { 'content-type': storeContentType(rel) };
    const reply = await storeTransport(what, this.request('PUT', this.keyOf(rel), {}, headers, body, STORE_MOST_ANSWER_BYTES));
    if (reply.status !== 200) throw httpError(reply, what);
    return { token: storeEtag(reply.headers.etag) || null, hash: reply.sent && reply.sent.sha256 };
  }

  // S3 can answer a copy with 200 and an Error document: only a real copy result allows the delete.
  async remove(rel) {
    const what = '删除 ' + rel + ' ';
    const key = this.keyOf(rel);
    const trash = joinPath(this.prefix, STORE_TRASH, localDate(), rel);
    const copy = await storeTransport(what, this.request('PUT', trash, {}, { 'x-amz-copy-source': '/' + this.bucket + '/' + encPath(key) }));
    const copied = copy.status === 200 && (await xmlRead(copy.body, STORE_ROOT_SHAPE)).value;
    if (!copied || copied.root !== 'CopyObjectResult') throw httpError(copy, what);
    const reply = await storeTransport(what, this.request('DELETE', key));
    if (![200, 204, 404].includes(reply.status)) throw httpError(reply, what);
  }

  async test() {
    return (await this.list()).size;
  }
}

function makeStore(settings) {
  const provider = settings && settings.provider;
  if (provider === 'webdav') return new WebDAVStore(settings);
  if (provider === 's3') return new S3Store(settings);
  throw new Error('还没有设置同步方式');
}
