'use strict';
// The page's sync stores through the native raw HTTP command against real servers: apache2 with
// mod_dav, and s3rver behind our signature-checking proxy, each behind a fault-injecting proxy.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const aws4 = require('aws4');
const { launch } = require('./harness');
const { startWebDAV } = require('../support/webdav_server');
const { startS3 } = require('../support/s3_server');
const { startFaultProxy } = require('../support/fault_proxy');
const { startHostileSync } = require('../support/hostile_sync_server');
const { startRecordingServer } = require('../support/recording_server');
const { started, docFolder } = require('./editor_support');

const running = [];
after(async () => {
  for (const r of running.reverse()) await (r.stop || r.close).call(r);
});
const keep = (thing) => (running.push(thing), thing);

const NAMES = ['a b.md', 'x+y.md', 'ti~lde.md', '中文/笔记 一.md', 'deep/er/z.md'];
const ALL_BYTES = Array.from({ length: 256 }, (_, i) => i);
const textOf = (name) => Array.from(Buffer.from('内容 of ' + name));

// Runs `op` on the page's store `id` (made earlier with `makeStoreIn`); bytes travel as arrays.
function storeCall(app, id, op, ...args) {
  return app.runAsync(
    `const done = arguments[arguments.length - 1];
     const [id, op, args] = [arguments[0], arguments[1], arguments[2]];
     (async () => {
       const v = await window.__stores[id][op](...args.map((a) => (Array.isArray(a) ? new Uint8Array(a) : a)));
       if (v instanceof Map) return { entries: [...v] };
       if (v instanceof Uint8Array) return { bytes: Array.from(v) };
       return { value: v === undefined ? null : v };
     })().then((v) => done({ ok: true, ...v }), (e) => done({ ok: false, error: String((e && e.message) || e) }));`,
    [id, op, args]
  );
}

async function must(app, id, op, ...args) {
  const r = await storeCall(app, id, op, ...args);
  assert.ok(r.ok, `${id}.${op}(${args.filter((a) => !Array.isArray(a)).join(', ')}): ${r.error}`);
  return r;
}

async function failure(app, id, op, ...args) {
  const r = await storeCall(app, id, op, ...args);
  assert.equal(r.ok, false, `${id}.${op} should have thrown`);
  return r.error;
}

function makeStoreIn(app, id, settings) {
  return app.run('(window.__stores = window.__stores || {})[arguments[0]] = makeStore(arguments[1]); return true;', [id, settings]);
}

async function startApp() {
  const app = keep(await launch());
  await app.waitFor('return typeof makeStore === "function" && !!window.api');
  return app;
}

function today() {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

// Puts every name (and the 256 byte values), reads each back, and answers the listing.
async function roundTrip(app, id) {
  assert.equal((await must(app, id, 'test')).value, 0);
  for (const name of NAMES) await must(app, id, 'put', name, textOf(name));
  await must(app, id, 'put', 'bytes.bin', ALL_BYTES);
  for (const name of NAMES) assert.deepEqual((await must(app, id, 'get', name)).bytes, textOf(name), name);
  assert.deepEqual((await must(app, id, 'get', 'bytes.bin')).bytes, ALL_BYTES);
  const listing = new Map((await must(app, id, 'list')).entries);
  assert.deepEqual([...listing.keys()].sort(), [...NAMES, 'bytes.bin'].sort());
  assert.equal(listing.get('bytes.bin').size, 256);
  for (const [rel, e] of listing) {
    assert.ok(e.token && e.mtime > 0, `${rel}: ${JSON.stringify(e)}`);
  }
  assert.equal((await must(app, id, 'test')).value, NAMES.length + 1);
  return listing;
}

test('WebDAV on apache2: names and bytes round trip, removes go to the trash, faults throw and keep the file', async () => {
  const dav = keep(await startWebDAV({ user: 'penlume', password: 'pass 密码' }));
  const fault = keep(await startFaultProxy({ upstream: dav.url }));
  const app = await startApp();
  const settings = {
    provider: 'webdav',
    url: `  ${fault.url}/dav//  `,
    remoteDir: '我的 笔记',
    username: dav.user,
    password: dav.password,
  };
  await makeStoreIn(app, 'dav', settings);
  await roundTrip(app, 'dav');
  const remote = (rel) => path.join(dav.root, '我的 笔记', rel);
  assert.deepEqual([...fs.readFileSync(remote('bytes.bin'))], ALL_BYTES);
  assert.equal(fs.readFileSync(remote('中文/笔记 一.md'), 'utf8'), '内容 of 中文/笔记 一.md');

  // A sibling folder that shares the root's name as a prefix, and hidden files, stay out.
  await makeStoreIn(app, 'sibling', { ...settings, remoteDir: '我的 笔记2' });
  await must(app, 'sibling', 'put', 'other.md', [1]);
  await must(app, 'dav', 'put', '.hidden/h.md', [1]);
  fault.set([{ method: 'PROPFIND', injectHrefs: ['/dav/%E6%88%91%E7%9A%84%20%E7%AC%94%E8%AE%B02/other.md', '/dav/', '/dav/x.md'] }]);
  const listed = new Map((await must(app, 'dav', 'list')).entries);
  assert.deepEqual([...listed.keys()].sort(), [...NAMES, 'bytes.bin'].sort());
  fault.clear();

  await must(app, 'dav', 'remove', 'a b.md');
  assert.equal(fs.existsSync(remote('a b.md')), false);
  assert.equal(fs.readFileSync(remote(`.penlume-trash/${today()}/a b.md`), 'utf8'), '内容 of a b.md');
  await must(app, 'dav', 'remove', '中文/笔记 一.md');
  assert.equal(fs.existsSync(remote(`.penlume-trash/${today()}/中文/笔记 一.md`)), true);

  const still = async (rel) => assert.deepEqual([...fs.readFileSync(remote(rel))], rel === 'bytes.bin' ? ALL_BYTES : textOf(rel), rel);
  const faults = [
    [{ method: 'MOVE', status: 507 }, 'remove', ['x+y.md'], '删除 x+y.md 失败：507 网盘空间不足'],
    [{ method: 'MOVE', status: 403 }, 'remove', ['x+y.md'], '删除 x+y.md 失败：403 没有权限（检查密钥 / 存储桶权限，或签名方式）'],
    [{ method: 'MOVE', status: 409, body: '<html><p>Conflict</p></html>' }, 'remove', ['x+y.md'], '删除 x+y.md 失败：409（Conflict）'],
    [{ method: 'PUT', status: 507 }, 'put', ['x+y.md', [9, 9]], '上传 x+y.md 失败：507 网盘空间不足'],
    [{ method: 'GET', status: 500, body: '<html><h1>Internal Server Error</h1></html>' }, 'get', ['x+y.md'], '下载 x+y.md 失败：500（Internal Server Error）'],
    [{ method: 'GET', cutAt: 3 }, 'get', ['bytes.bin'], null],
    [{ method: 'PROPFIND', truncateXml: 200 }, 'list', [], /^读取远程文件列表失败：服务器的回复不是能读懂的 XML$/],
    [{ method: 'PROPFIND', pathPrefix: '/dav/%E6%88%91%E7%9A%84%20%E7%AC%94%E8%AE%B0/deep/', status: 404 }, 'list', [],
      '读取远程文件列表失败：404 地址不存在（检查服务器地址 / 存储桶名称）'],
  ];
  for (const [rule, op, args, want] of faults) {
    fault.set([rule]);
    const error = await failure(app, 'dav', op, ...args);
    if (want instanceof RegExp) assert.match(error, want);
    else if (want) assert.equal(error, want);
    else assert.ok(error.length > 0);
    assert.equal(fault.hits.some((h) => h.method === 'DELETE'), false, 'nothing is deleted');
    fault.clear();
    await still('x+y.md');
    await still('bytes.bin');
  }

  // A root that is not there yet lists as empty; a wrong password gets the 401 hint.
  await makeStoreIn(app, 'fresh', { ...settings, remoteDir: 'not yet' });
  assert.deepEqual((await must(app, 'fresh', 'list')).entries, []);
  await makeStoreIn(app, 'wrong', { ...settings, password: 'nope' });
  const hint = '用户名或密码不对（坚果云要用“第三方应用密码”）';
  assert.equal(await failure(app, 'wrong', 'list'), '读取远程文件列表失败：401 ' + hint);
  assert.equal(await failure(app, 'wrong', 'test'), '创建文件夹失败：401 ' + hint);
});

// Signs straight to s3rver from node, for seeding and for looking behind the page's back.
function direct(s3, method, pathAndQuery, body) {
  const url = new URL(s3.direct);
  const opts = aws4.sign(
    { host: url.host, path: pathAndQuery, method, service: 's3', region: s3.region, body, headers: {} },
    { accessKeyId: s3.accessKey, secretAccessKey: s3.secretKey }
  );
  return new Promise((resolve, reject) => {
    const req = http.request({ ...opts, hostname: url.hostname, port: url.port }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

const enc = (key) => key.split('/').map((s) => encodeURIComponent(s)).join('/');
const exists = async (s3, key) => (await direct(s3, 'HEAD', '/notes/' + enc(key))).status === 200;

test('S3 on s3rver, path style and virtual host: signed round trips, trash copies, 1 005 keys in two pages, faults keep the file', async () => {
  const s3 = keep(await startS3({ buckets: ['notes'] }));
  const fault = keep(await startFaultProxy({ upstream: s3.endpoint }));
  const app = await startApp();
  const base = { provider: 's3', bucket: 'notes', accessKey: s3.accessKey, secretKey: s3.secretKey, region: s3.region };
  await makeStoreIn(app, 'path', { ...base, endpoint: fault.url, prefix: '我的 笔记' });
  await makeStoreIn(app, 'vhost', { ...base, endpoint: `http://s3.localhost:${fault.port}/`, prefix: 'vhost', virtualHost: true });

  for (const [id, prefix] of [['path', '我的 笔记'], ['vhost', 'vhost']]) {
    const listing = await roundTrip(app, id);
    assert.equal(listing.get('bytes.bin').token, 'e2c865db4162bed963bfaa9ef6ac18f0', 'the MD5 ETag of bytes 0-255');
    await must(app, id, 'remove', 'a b.md');
    assert.equal(await exists(s3, `${prefix}/a b.md`), false);
    assert.equal(await exists(s3, `${prefix}/.penlume-trash/${today()}/a b.md`), true);
    assert.equal(new Map((await must(app, id, 'list')).entries).has('a b.md'), false);
  }
  const seen = s3.proxy.requests.filter((r) => r.verdict === null);
  assert.ok(seen.some((r) => r.headers.host === `notes.s3.localhost:${fault.port}` && r.path.startsWith('/vhost/')));
  assert.ok(seen.some((r) => r.headers.host === `127.0.0.1:${fault.port}` && r.path.startsWith('/notes/%E6%88%91')));
  assert.deepEqual(s3.proxy.requests.filter((r) => r.verdict), [], 'every request the page signed was accepted');

  // 1 005 objects: two pages through the continuation token.
  const keys = Array.from({ length: 1005 }, (_, i) => `many/f ${String(i).padStart(4, '0')}.md`);
  for (let i = 0; i < keys.length; i += 50) {
    await Promise.all(keys.slice(i, i + 50).map((k) => direct(s3, 'PUT', '/notes/' + enc(k), 'x')));
  }
  await makeStoreIn(app, 'many', { ...base, endpoint: fault.url, prefix: 'many' });
  const pagesBefore = s3.proxy.requests.length;
  const many = new Map((await must(app, 'many', 'list')).entries);
  assert.equal(many.size, 1005);
  assert.equal(many.get('f 1004.md').size, 1);
  const pages = s3.proxy.requests.slice(pagesBefore).filter((r) => r.path.includes('list-type=2'));
  assert.equal(pages.length, 2);
  assert.ok(!pages[0].path.includes('continuation-token') && pages[1].path.includes('continuation-token='));

  // Wrong secret and a skewed clock: S3's 403, with the hint.
  const denied = '读取远程文件列表失败：403 没有权限（检查密钥 / 存储桶权限，或签名方式）';
  await makeStoreIn(app, 'wrong', { ...base, endpoint: fault.url, prefix: '我的 笔记', secretKey: 'not-the-secret' });
  assert.equal(await failure(app, 'wrong', 'list'), denied);
  assert.equal(s3.proxy.requests.at(-1).verdict.code, 'SignatureDoesNotMatch');
  s3.proxy.setClockOffset(20 * 60 * 1000);
  assert.equal(await failure(app, 'path', 'list'), denied);
  assert.equal(s3.proxy.requests.at(-1).verdict.code, 'RequestTimeTooSkewed');
  s3.proxy.setClockOffset(0);

  // Removes use a name s3rver's copy understands: it undoes the copy source with decodeURI, which leaves %2B.
  const copyError = '<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>InternalError</Code><Message>We encountered an internal error.</Message></Error>';
  const page = (body) => `<?xml version="1.0" encoding="UTF-8"?><ListBucketResult>${body}</ListBucketResult>`;
  const one = '<Contents><Key>我的 笔记/loop.md</Key><Size>1</Size><ETag>"e"</ETag></Contents>';
  const faults = [
    [{ method: 'PUT', header: 'x-amz-copy-source', status: 200, body: copyError }, 'remove', ['ti~lde.md'],
      '删除 ti~lde.md 失败：200（InternalError We encountered an internal error.）'],
    [{ method: 'PUT', header: 'x-amz-copy-source', status: 500, body: copyError }, 'remove', ['ti~lde.md'],
      '删除 ti~lde.md 失败：500（InternalError We encountered an internal error.）'],
    [{ method: 'PUT', header: 'x-amz-copy-source', status: 403 }, 'remove', ['ti~lde.md'],
      '删除 ti~lde.md 失败：403 没有权限（检查密钥 / 存储桶权限，或签名方式）'],
    [{ method: 'DELETE', status: 500 }, 'remove', ['ti~lde.md'], '删除 ti~lde.md 失败：500'],
    [{ method: 'PUT', status: 507 }, 'put', ['x+y.md', [9]], '上传 x+y.md 失败：507 网盘空间不足'],
    [{ method: 'GET', pathPrefix: '/notes/%E6%88%91%E7%9A%84%20%E7%AC%94%E8%AE%B0/x', status: 404 }, 'get', ['x+y.md'],
      '下载 x+y.md 失败：404 地址不存在（检查服务器地址 / 存储桶名称）'],
    [{ method: 'GET', pathPrefix: '/notes/%E6%88%91', cutAt: 5 }, 'get', ['bytes.bin'], null],
    [{ method: 'GET', query: 'list-type=2', status: 200, body: copyError }, 'list', [],
      '读取远程文件列表失败：200（InternalError We encountered an internal error.）'],
    [{ method: 'GET', query: 'list-type=2', status: 200, body: page('<IsTruncated>true</IsTruncated>' + one) }, 'list', [],
      /^读取远程文件列表失败：200/],
    [{ method: 'GET', query: 'list-type=2', status: 200,
      body: page('<IsTruncated>true</IsTruncated><NextContinuationToken>t1</NextContinuationToken>' + one) }, 'list', [],
      /^读取远程文件列表失败：200/],
    [{ method: 'GET', query: 'list-type=2', truncateXml: 120 }, 'list', [], /^读取远程文件列表失败：服务器的回复不是能读懂的 XML$/],
  ];
  for (const [rule, op, args, want] of faults) {
    fault.set([rule]);
    const error = await failure(app, 'path', op, ...args);
    if (want instanceof RegExp) assert.match(error, want);
    else if (want) assert.equal(error, want);
    else assert.ok(error.length > 0);
    if (rule.header) assert.equal(fault.hits.at(-1).method, 'PUT', 'no DELETE after a failed copy');
    fault.clear();
    for (const name of ['x+y.md', 'ti~lde.md']) assert.equal(await exists(s3, '我的 笔记/' + name), true, JSON.stringify(rule));
    assert.deepEqual((await must(app, 'path', 'get', 'bytes.bin')).bytes, ALL_BYTES);
  }
});

const davOn = (server) => ({ provider: 'webdav', url: server.url('/dav/'), remoteDir: 'P', auto: false });
const s3On = (server) => ({ provider: 's3', endpoint: server.url(''), bucket: 'notes', accessKey: 'k', secretKey: 's', prefix: 'P', auto: false });

// One silent run with the given sync settings, watched from inside the page: how long its thread
// went without running a 50 ms timer, and how often it parsed XML itself.
async function watchedRun(app, sync) {
  await app.run(
    `state.settings.sync = arguments[0];
     window.__run = null;
     const beat = { last: performance.now(), worst: 0, parsed: 0 };
     const parse = DOMParser.prototype.parseFromString;
     DOMParser.prototype.parseFromString = function (...a) { beat.parsed++; return parse.apply(this, a); };
     const timer = setInterval(() => {
       const now = performance.now();
       beat.worst = Math.max(beat.worst, now - beat.last);
       beat.last = now;
     }, 50);
     runSync({ silent: true }).then(() => {
       clearInterval(timer);
       DOMParser.prototype.parseFromString = parse;
       const notice = [...document.querySelectorAll('.toast')].map((t) => t.textContent).pop() || '';
       window.__run = { error: syncState.error, running: syncState.running, worst: beat.worst, parsed: beat.parsed, notice };
     });`,
    [sync]
  );
  return app.waitFor('return window.__run', { timeout: 180000 });
}

test('hostile listings and a lying download end the run with a clear word, an endless tree at 20 levels; a large listing is read off the page\'s thread; the page keeps answering and the next run starts', async () => {
  const server = keep(await startHostileSync());
  const folder = docFolder();
  keep({ close: async () => fs.rmSync(folder, { recursive: true, force: true }) });
  const app = keep(await launch({ settings: { recent: ['x'], session: { tabs: [], active: 0 }, lastFolder: folder, sync: { provider: 'off' } } }));
  await started(app);
  await app.waitFor('return state.folder === arguments[0] && typeof runSync === "function"', { args: [folder] });
  const propfinds = () => server.requests.filter((r) => r.method === 'PROPFIND').length;
  const pages = () => server.requests.filter((r) => r.path.includes('list-type=2')).length;
  const cases = [
    ['WebDAV, every folder holding one more: listed 20 levels down, the rest left out', davOn, 'endless-tree', '', () => assert.equal(propfinds(), 21)],
    ['S3, a fresh token with every page', s3On, 'endless-pages', '读取远程文件列表失败：分页超过 200 页仍没有读完', () => assert.equal(pages(), 200)],
    ['WebDAV, entities to 10^9 characters', davOn, 'entities', '读取远程文件列表失败：回复里有 DOCTYPE 或 ENTITY 声明，已拒绝'],
    ['S3, entities to 10^9 characters', s3On, 'entities', '读取远程文件列表失败：回复里有 DOCTYPE 或 ENTITY 声明，已拒绝'],
    ['WebDAV, a 58 MB listing', davOn, 'huge', '读取远程文件列表失败：回复超过 16 MB，已停止接收'],
    ['S3, a 58 MB listing', s3On, 'huge', '读取远程文件列表失败：回复超过 16 MB，已停止接收'],
    ['WebDAV, a 15 MB listing, read but not on the page\'s thread', davOn, 'big', ''],
    ['S3, a 15 MB listing, read but not on the page\'s thread', s3On, 'big', ''],
    ['WebDAV, no end of bytes for a listed 3: that file is left out and named', davOn, 'lying-size', ''],
    ['S3, no end of bytes for a listed 3: that file is left out and named', s3On, 'lying-size', ''],
  ];
  for (const [name, settings, mode, error, check] of cases) {
    server.requests.length = 0;
    server.sent.length = 0;
    server.set({ mode });
    const failed = await watchedRun(app, settings(server));
    assert.equal(failed.error, error, name);
    if (check) check();
    if (mode === 'lying-size') {
      assert.deepEqual(fs.readdirSync(folder), [], name + ': nothing written');
      assert.equal(failed.notice, '同步完成：跳过 1 个超过 50 MB 的文件（a.md）', name);
      // The run ended, so the page hung up on a body without end; it got past the limit first.
      assert.ok(server.sent.length === 1 && server.sent[0].bytes > 52428800, name + ': ' + JSON.stringify(server.sent));
    }
    // Nothing large was parsed on the page's own thread, and its timers kept running: the freeze
    // this guards against lasted 20 s and more.
    assert.equal(failed.parsed, 0, name);
    assert.ok(failed.worst < 5000, `${name}: the page stood still for ${Math.round(failed.worst)} ms`);
    assert.equal(failed.running, false, name);

    server.set({ mode: 'calm' });
    const before = server.requests.length;
    const next = await watchedRun(app, settings(server));
    assert.equal(next.error, '', name + ': the next run');
    assert.ok(server.requests.length > before, name + ': the next run reached the server');
  }
});

test('a sync server that redirects to another address is refused, naming it, and nothing is sent there', async () => {
  const server = keep(await startHostileSync());
  const elsewhere = keep(await startRecordingServer());
  const app = await startApp();
  await makeStoreIn(app, 'dav', davOn(server));
  await makeStoreIn(app, 's3', s3On(server));
  const cases = [
    ['dav', 'list', [], 'PROPFIND', '读取远程文件列表失败：', '/dav/P/'],
    ['dav', 'test', [], 'MKCOL', '', '/dav/P/'],
    ['dav', 'put', ['a.md', [1, 2]], 'PUT', '上传 a.md 失败：', '/dav/P/a.md'],
    ['dav', 'get', ['a.md'], 'GET', '下载 a.md 失败：', '/dav/P/a.md'],
    ['dav', 'remove', ['a.md'], 'MOVE', '删除 a.md 失败：', '/dav/P/a.md'],
    ['s3', 'list', [], 'GET', '读取远程文件列表失败：', '/notes/?list-type=2&max-keys=1000&prefix=P%2F'],
    ['s3', 'put', ['a.md', [1, 2]], 'PUT', '上传 a.md 失败：', '/notes/P/a.md'],
    ['s3', 'get', ['a.md'], 'GET', '下载 a.md 失败：', '/notes/P/a.md'],
    ['s3', 'remove', ['a.md'], 'DELETE', '删除 a.md 失败：', '/notes/P/a.md'],
  ];
  for (const [id, op, args, method, what, pathAndQuery] of cases) {
    server.set({ mode: 'redirect', methods: [method], elsewhere: elsewhere.url('') });
    const error = await failure(app, id, op, ...args);
    assert.equal(error, what + '服务器要把请求转到另一个地址，已拒绝：' + elsewhere.url(pathAndQuery), `${id}.${op}`);
  }
  assert.deepEqual(elsewhere.requests, []);
});
