'use strict';
// The sync stores' own rules without a web view: encodings, paths, tokens, error texts, the
// stores' configuration checks, and request signing checked against AWS's published example,
// our proxy's verifier and the aws4 package.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const aws4 = require('aws4');
const { loadPage } = require('./support/page_context');
const { verifySigV4 } = require('../support/sigv4_proxy');

const WORKER_SOURCE = fs.readFileSync(path.join(__dirname, '..', '..', 'web', 'renderer', 'listing-worker.js'), 'utf8');

// The worker script in a scope of its own, messages copied and delivered later as a worker's are.
function workerScope(post) {
  const scope = { TextDecoder, postMessage: post };
  scope.self = scope;
  vm.runInContext(WORKER_SOURCE, vm.createContext(scope));
  return scope;
}

class FakeWorker {
  constructor(url) {
    assert.equal(url, 'penlume://app/renderer/listing-worker.js');
    this.scope = workerScope((m) => setImmediate(() => this.onmessage({ data: structuredClone(m) })));
  }
  postMessage(m) {
    const data = structuredClone(m);
    setImmediate(() => this.scope.onmessage({ data }));
  }
}

// The page with a raw HTTP command that records each request and answers from `answer`; the
// requests by path are recorded with `via` ("send" from a file, "save" into one), and `disk`
// holds the files the native side would hash.
function page(answer = () => ({ status: 200, headers: {}, body: new Uint8Array(0) }), disk = {}) {
  const sent = [];
  const byPath = (via) => async (req) => {
    sent.push({ ...req, via });
    if (req.refuse) throw req.refuse;
    return answer(req, sent.length);
  };
  const api = {
    httpRequest: async (req) => {
      sent.push(req);
      return answer(req, sent.length);
    },
    httpSendFile: byPath('send'),
    httpSaveFile: byPath('save'),
    httpHashAnswer: byPath('hash'),
    // As the native side answers: a file it cannot read is {local}, a signed one is sent with the
    // signature completed over the file's hash.
    httpSendFiles: async (items) => {
      const out = [];
      for (const item of items) {
        if (!(item.file in disk)) {
          out.push({ local: 'No such file or directory (os error 2)' });
          continue;
        }
        const headers = item.sign ? { ...item.headers, ...completeSignature(item.sign, disk[item.file]) } : item.headers;
        sent.push({ ...item, headers, via: 'many' });
        out.push(await answer({ ...item, headers }, sent.length));
      }
      return out;
    },
    hashFile: async (file) => {
      if (!(file in disk)) throw 'No such file or directory (os error 2)';
      return { sha256: crypto.createHash('sha256').update(disk[file]).digest('hex'), size: disk[file].length };
    },
  };
  const ctx = loadPage(['sync-stores.js'], { window: { api, crypto: globalThis.crypto, btoa, Worker: FakeWorker } });
  return { ...ctx, sent };
}

const bytes = (text) => new TextEncoder().encode(text);

// What the native side adds to a layout the page made for signing (net/sigv4_sign.cpp).
function completeSignature(sign, body) {
  const hash = crypto.createHash('sha256').update(body).digest('hex');
  const all = { ...sign.headers, 'x-amz-content-sha256': hash };
  const names = Object.keys(all).sort();
  const canonical = ['PUT', sign.path, sign.query, names.map((n) => n + ':' + all[n] + '\n').join(''), names.join(';'), hash].join('\n');
  const toSign = ['AWS4-HMAC-SHA256', sign.amzDate, sign.scope, crypto.createHash('sha256').update(canonical).digest('hex')].join('\n');
  const signature = crypto.createHmac('sha256', Buffer.from(sign.key, 'hex')).update(toSign).digest('hex');
  const out = {};
  for (const n of names) if (n !== 'host') out[n] = all[n];
  out.authorization = `AWS4-HMAC-SHA256 Credential=${sign.credential}/${sign.scope}, SignedHeaders=${names.join(';')}, Signature=${signature}`;
  return out;
}

test('awsEnc, encPath and joinPath', () => {
  const { window } = page();
  const enc = [
    ['AZaz09-_.~', 'AZaz09-_.~'],
    ['a b+c', 'a%20b%2Bc'],
    ["!'()*", '%21%27%28%29%2A'],
    ['/%=&?#', '%2F%25%3D%26%3F%23'],
    ['中文', '%E4%B8%AD%E6%96%87'],
    ['😀', '%F0%9F%98%80'],
    ['\uD800', '%EF%BF%BD'],
    ['', ''],
  ];
  for (const [text, want] of enc) assert.equal(window.awsEnc(text), want, text);

  const paths = [
    ['notes/a b.md', 'notes/a%20b.md'],
    ['我的 笔记/x+y~z.md', '%E6%88%91%E7%9A%84%20%E7%AC%94%E8%AE%B0/x%2By~z.md'],
    ['', ''],
  ];
  for (const [path, want] of paths) assert.equal(window.encPath(path), want, path);

  const joins = [
    [['a', 'b'], 'a/b'],
    [['/Penlume/', '/x.md'], 'Penlume/x.md'],
    [['a//b', '', null, undefined, 'c///'], 'a/b/c'],
    [['//'], ''],
    [[], ''],
    [['', 'rel/x.md'], 'rel/x.md'],
  ];
  for (const [parts, want] of joins) assert.equal(window.joinPath(...parts), want, JSON.stringify(parts));
});

test('tokenOf takes the ETag without W/ and quotes, else mtime-size', () => {
  const { window } = page();
  const cases = [
    ['"abc"', 1, 2, 'abc'],
    ['W/"abc-1"', 1, 2, 'abc-1'],
    ['abc', 1, 2, 'abc'],
    ['""', 1700000000000, 42, '1700000000000-42'],
    ['W/""', 5, 0, '5-0'],
    ['', 0, 7, '0-7'],
    [undefined, 3, 4, '3-4'],
  ];
  for (const [etag, mtime, size, want] of cases) assert.equal(window.tokenOf(etag, mtime, size), want, String(etag));
});

test('httpError: the hint of the status, else the body text without markup, 160 characters at most', () => {
  const { window, run } = page();
  const long = '错'.repeat(200);
  const cases = [
    [401, '<html>denied</html>', '读取远程文件列表', '读取远程文件列表失败：401 用户名或密码不对（坚果云要用“第三方应用密码”）'],
    [403, '', '上传 a.md ', '上传 a.md 失败：403 没有权限（检查密钥 / 存储桶权限，或签名方式）'],
    [404, '', '下载 中 文.md ', '下载 中 文.md 失败：404 地址不存在（检查服务器地址 / 存储桶名称）'],
    [405, '', '创建文件夹', '创建文件夹失败：405 服务器不允许这个操作'],
    [507, 'full', '上传 a.md ', '上传 a.md 失败：507 网盘空间不足'],
    [500, '<html><h1>Internal\n  Error</h1><p>disk  broke</p></html>', '删除 a.md ', '删除 a.md 失败：500（Internal Error disk broke）'],
    [409, '<x/> <y></y>', '创建文件夹', '创建文件夹失败：409'],
    [502, '', '下载 a ', '下载 a 失败：502'],
    [418, long, '下载 a ', '下载 a 失败：418（' + '错'.repeat(160) + '）'],
  ];
  for (const [status, body, what, want] of cases) {
    const err = window.httpError({ status, headers: {}, body: bytes(body) }, what);
    assert.ok(err instanceof run('Error'), String(status));
    assert.equal(err.message, want);
  }
});

test('http: a failed exchange throws its text or 网络连接失败, a refused one in the sync\'s words; any status is handed back', async () => {
  const answers = [
    { status: 0, headers: {}, error: '连接被拒绝：接口服务没有启动（本地模型请先运行 Ollama / LM Studio）', body: new Uint8Array(0) },
    { status: 0, headers: {}, error: '连接超时：请检查网络或代理', body: new Uint8Array(0) },
    { status: 0, headers: {}, body: new Uint8Array(0) },
    { status: 500, headers: {}, body: new Uint8Array(0) },
  ];
  const { window } = page((req, n) => answers[n - 1]);
  await assert.rejects(window.http({ url: 'http://127.0.0.1:9/' }), { message: '连接被拒绝：同步服务器没有响应，请检查地址、端口和服务是否在运行', transport: true });
  await assert.rejects(window.http({ url: 'http://127.0.0.1:9/' }), { message: '连接超时：请检查网络或代理', transport: true });
  await assert.rejects(window.http({ url: 'http://127.0.0.1:9/' }), { message: '网络连接失败' });
  assert.equal((await window.http({ url: 'http://127.0.0.1:9/' })).status, 500);
});

test('makeStore and the stores refuse what they cannot use, before anything is sent', () => {
  const { run, sent } = page();
  const make = (s) => {
    try {
      run('(s) => makeStore(s)')(s);
      return 'ok';
    } catch (e) {
      return e.message;
    }
  };
  const s3 = { provider: 's3', endpoint: 'http://127.0.0.1:9000', bucket: 'b', accessKey: 'k', secretKey: 's' };
  const cases = [
    [{ provider: 'off' }, '还没有设置同步方式'],
    [{}, '还没有设置同步方式'],
    [{ provider: 'webdav', url: '   ' }, '还没有填写 WebDAV 地址'],
    [{ provider: 'webdav', url: 'dav.example.com/dav/' }, 'WebDAV 地址要以 https:// 或 http:// 开头'],
    [{ provider: 'webdav', url: 'ftp://dav.example.com/' }, 'WebDAV 地址要以 https:// 或 http:// 开头'],
    [{ provider: 'webdav', url: 'http://dav.example.com/dav/', password: 'p' }, '密码不能用 http:// 明文发送，请改用 https:// 地址'],
    [{ provider: 'webdav', url: 'http://192.168.1.5:5005/', password: 'p' }, '密码不能用 http:// 明文发送，请改用 https:// 地址'],
    [{ provider: 'webdav', url: 'HTTPS://dav.example.com/dav/', password: 'p' }, 'ok'],
    [{ provider: 'webdav', url: 'http://127.0.0.1:8080/dav/', password: 'p' }, 'ok'],
    [{ provider: 'webdav', url: 'http://nas.localhost/dav/', password: 'p' }, 'ok'],
    [{ provider: 'webdav', url: 'http://dav.example.com/public/' }, 'ok'],
    [{ ...s3, secretKey: '  ' }, 'S3 的 Endpoint、存储桶、Access Key、Secret Key 都要填写'],
    [{ ...s3, bucket: undefined }, 'S3 的 Endpoint、存储桶、Access Key、Secret Key 都要填写'],
    [{ ...s3, endpoint: 'ftp://s3.example.com' }, 'S3 的 Endpoint 要以 https:// 或 http:// 开头'],
    [s3, 'ok'],
  ];
  for (const [settings, want] of cases) assert.equal(make(settings), want, JSON.stringify(settings));
  assert.equal(sent.length, 0);
});

test('WebDAV addresses: one "/" after the trimmed server address, every segment encoded', async () => {
  const { run, sent } = page(() => ({ status: 201, headers: { etag: 'W/"e1"' }, body: new Uint8Array(0) }));
  const store = run('(s) => new WebDAVStore(s)')({
    url: '  https://dav.example.com/dav//  ',
    remoteDir: '/我的 笔记/',
    username: '用户',
    password: 'p:w',
  });
  assert.equal(await store.put('sub dir/a+b.md', bytes('x')), 'e1');
  const root = 'https://dav.example.com/dav/%E6%88%91%E7%9A%84%20%E7%AC%94%E8%AE%B0';
  assert.deepEqual(sent.map((r) => [r.method, r.url]), [
    ['MKCOL', root + '/'],
    ['MKCOL', root + '/sub%20dir/'],
    ['PUT', root + '/sub%20dir/a%2Bb.md'],
  ]);
  const auth = 'Basic ' + Buffer.from('用户:p:w').toString('base64');
  assert.ok(sent.every((r) => r.headers.Authorization === auth));
  assert.equal(sent[2].headers['Content-Type'], 'application/octet-stream');
  // Known folders are not made again within the store's life.
  await store.put('sub dir/c.md', bytes('y'));
  assert.deepEqual(sent.slice(3).map((r) => r.method), ['PUT']);
});

test('WebDAV folders: 405 is an existing folder, 409 is one only when PROPFIND finds it', async () => {
  const cases = [
    [[405], ['MKCOL'], null],
    [[409, 207], ['MKCOL', 'PROPFIND'], null],
    [[403, 200], ['MKCOL', 'PROPFIND'], null],
    [[409, 404], ['MKCOL', 'PROPFIND'], '创建文件夹失败：409（conflict）'],
    [[507, 404], ['MKCOL', 'PROPFIND'], '创建文件夹失败：507 网盘空间不足'],
  ];
  for (const [statuses, methods, error] of cases) {
    const { run, sent } = page((req, n) => ({ status: statuses[n - 1], headers: {}, body: bytes(n === 1 ? 'conflict' : '') }));
    const store = run('(s) => new WebDAVStore(s)')({ url: 'https://h/dav', remoteDir: 'Penlume' });
    const done = store.ensureDir('');
    if (error) await assert.rejects(done, { message: error });
    else await done;
    assert.deepEqual(sent.map((r) => r.method), methods, statuses.join());
    if (methods[1]) assert.equal(sent[1].headers.Depth, '0');
  }
});

test('WebDAV remove moves into the dated trash and never falls back to DELETE', async () => {
  const today = (() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  })();
  for (const [moveStatus, error] of [[201, null], [204, null], [404, null], [507, '删除 a b.md 失败：507 网盘空间不足'],
    [403, '删除 a b.md 失败：403 没有权限（检查密钥 / 存储桶权限，或签名方式）'], [409, '删除 a b.md 失败：409']]) {
    const { run, sent } = page((req) => ({ status: req.method === 'MOVE' ? moveStatus : 201, headers: {}, body: new Uint8Array(0) }));
    const store = run('(s) => new WebDAVStore(s)')({ url: 'https://h/dav/', remoteDir: 'P' });
    const done = store.remove('a b.md');
    if (error) await assert.rejects(done, { message: error });
    else await done;
    const move = sent.find((r) => r.method === 'MOVE');
    assert.equal(move.url, 'https://h/dav/P/a%20b.md');
    assert.equal(move.headers.Destination, `https://h/dav/P/.penlume-trash/${today}/a%20b.md`);
    assert.equal(move.headers.Overwrite, 'T');
    assert.deepEqual(sent.map((r) => r.method), ['MKCOL', 'MKCOL', 'MKCOL', 'MOVE'], String(moveStatus));
  }
});

const AWS_EXAMPLE = {
  settings: {
    endpoint: 'https://s3.amazonaws.com',
    bucket: 'examplebucket',
    region: 'us-east-1',
    accessKey: 'AKIAIOSFODNN7EXAMPLE',
    secretKey: 'wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY',
    prefix: '',
    virtualHost: true,
  },
  at: Date.UTC(2013, 4, 24),
  signature: 'f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41',
};

function s3Store(run, settings, at) {
  return run('(s, at) => new S3Store(s, { clock: () => new Date(at) })')(settings, at);
}

// What the verifier sees of a request the page sent: path and query, headers with the host back.
function asReceived(req) {
  const url = new URL(req.url);
  return {
    method: req.method,
    path: req.url.slice(url.origin.length),
    headers: { ...req.headers, host: url.host },
    body: Buffer.from(req.body || new Uint8Array(0)),
  };
}

test("S3 request signs AWS's GET example to its published signature", async () => {
  const { run, sent } = page();
  const store = s3Store(run, AWS_EXAMPLE.settings, AWS_EXAMPLE.at);
  await store.request('GET', 'test.txt', {}, { Range: 'bytes=0-9' });
  const [req] = sent;
  assert.equal(req.url, 'https://examplebucket.s3.amazonaws.com/test.txt');
  assert.equal(
    req.headers.authorization,
    'AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, ' +
      'SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, Signature=' + AWS_EXAMPLE.signature
  );
  assert.equal(req.headers['x-amz-content-sha256'], 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855');
  assert.equal(req.headers['x-amz-date'], '20130524T000000Z');
  assert.equal(req.headers.range, 'bytes=0-9');
  assert.equal(req.headers.host, undefined, 'the HTTP layer sets the host from the URL');
  const keys = { [AWS_EXAMPLE.settings.accessKey]: AWS_EXAMPLE.settings.secretKey };
  assert.equal(verifySigV4(asReceived(req), { keys, now: AWS_EXAMPLE.at }), null);
});

test('the proxy verifier accepts what the page and aws4 sign, and rejects every change as S3 does', async () => {
  const keys = { S3RVER: 'S3RVER' };
  const now = Date.now();
  const { run, sent } = page();
  const base = { endpoint: 'http://127.0.0.1:4568', bucket: 'notes', accessKey: 'S3RVER', secretKey: 'S3RVER', region: 'us-east-1' };
  const pathStyle = s3Store(run, { ...base, prefix: '我的 笔记' }, now);
  const vhost = s3Store(run, { ...base, endpoint: 's3.localhost:4568', virtualHost: true }, now);
  await pathStyle.request('GET', '', { 'list-type': '2', prefix: '我的 笔记/', 'continuation-token': 'a+b/c=' });
  await pathStyle.put('a b+c~中.md', new Uint8Array(Array.from({ length: 256 }, (_, i) => i)));
  await pathStyle.request('PUT', 'P/.penlume-trash/x.md', {}, { 'x-amz-copy-source': '/notes/P/x%20y.md' });
  await vhost.request('DELETE', 'x.md');
  assert.equal(sent[3].url, 'https://notes.s3.localhost:4568/x.md');
  for (const req of sent) assert.equal(verifySigV4(asReceived(req), { keys, now }), null, req.method + ' ' + req.url);

  const signed = (opts) => {
    const o = aws4.sign({ service: 's3', region: 'us-east-1', headers: {}, ...opts }, { accessKeyId: 'S3RVER', secretAccessKey: 'S3RVER' });
    return { method: o.method || 'GET', path: o.path, headers: o.headers, body: Buffer.from(opts.body || '') };
  };
  const fromAws4 = [
    signed({ host: '127.0.0.1:4568', path: '/notes?list-type=2&prefix=a%20b%2F' }),
    signed({ host: 'notes.s3.localhost:4568', path: '/%E4%B8%AD%20x.md', method: 'PUT', body: 'hello' }),
    signed({ host: '127.0.0.1:4568', path: '/notes/x', method: 'DELETE' }),
  ];
  for (const req of fromAws4) assert.equal(verifySigV4(req, { keys, now: Date.now() }), null, req.path);

  const good = asReceived(sent[1]);
  const skew = 15 * 60 * 1000;
  const broken = [
    [{ ...good, body: Buffer.from('other') }, 400, 'XAmzContentSHA256Mismatch', now],
    [{ ...good, path: good.path.replace('%20', '+') }, 403, 'SignatureDoesNotMatch', now],
    [{ ...good, method: 'POST' }, 403, 'SignatureDoesNotMatch', now],
    [{ ...good, headers: { ...good.headers, 'content-type': 'text/plain' } }, 403, 'SignatureDoesNotMatch', now],
    [{ ...good, headers: { ...good.headers, 'x-amz-meta-extra': '1' } }, 403, 'AccessDenied', now],
    [{ ...good, headers: { ...good.headers, host: 'other:1' } }, 403, 'SignatureDoesNotMatch', now],
    [{ ...good, headers: { ...good.headers, authorization: good.headers.authorization.replace('S3RVER/', 'NOBODY/') } }, 403, 'InvalidAccessKeyId', now],
    [good, 403, 'RequestTimeTooSkewed', now + skew + 60000],
    [good, 403, 'RequestTimeTooSkewed', now - skew - 60000],
  ];
  for (const [req, status, code, at] of broken) {
    const verdict = verifySigV4(req, { keys, now: at });
    assert.deepEqual(verdict && [verdict.status, verdict.code], [status, code], code);
  }
  assert.equal(verifySigV4(good, { keys, now: now + skew - 60000 }), null, 'within 15 minutes');
  assert.equal(verifySigV4(good, { keys: { S3RVER: 'wrong' }, now }).code, 'SignatureDoesNotMatch');
});

// What the worker answers for one text: the fields read, or how it was turned down.
function readXml(text, shape) {
  const answers = [];
  const scope = workerScope((m) => answers.push(m));
  scope.onmessage({ data: { id: 1, bytes: new TextEncoder().encode(text), shape } });
  const { id, ...rest } = answers[0];
  return JSON.parse(JSON.stringify(rest));
}

test('the listing worker reads what the stores ask for and refuses declarations and what is not XML', () => {
  const dav = { item: 'response', fields: ['href', 'getcontentlength', 'getetag'], flags: ['collection'] };
  const s3 = { item: 'Contents', fields: ['Key', 'Size'], top: ['IsTruncated', 'NextContinuationToken'] };
  const ms = (body) => `<?xml version="1.0" encoding="utf-8"?>\n<!-- hi --><D:multistatus xmlns:D="DAV:">${body}</D:multistatus>\n`;
  const laughs = '<?xml version="1.0"?><!DOCTYPE m [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]><m>&b;</m>';
  const cases = [
    [ms('<D:response><D:href>/d/a&amp;b%20&#x4E2D;&#25991;.md</D:href><D:propstat><D:prop><D:resourcetype/>' +
      '<D:getcontentlength>12</D:getcontentlength><lp1:getetag xmlns:lp1="DAV:">"e&quot;1"</lp1:getetag></D:prop></D:propstat></D:response>' +
      '<D:response><D:href><![CDATA[/d/sub/]]></D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>' +
      '</D:prop></D:propstat></D:response>'), dav,
      { value: { root: 'multistatus', items: [{ href: '/d/a&b%20中文.md', getcontentlength: '12', getetag: '"e"1"' }, { href: '/d/sub/', collection: true }], top: {} } }],
    [`<ListBucketResult a='x>y'><IsTruncated>true</IsTruncated><Contents><Key>P/a</Key><Size>1</Size></Contents>` +
      '<Contents><Key>P/b</Key></Contents><NextContinuationToken>t+1</NextContinuationToken></ListBucketResult>', s3,
      { value: { root: 'ListBucketResult', items: [{ Key: 'P/a', Size: '1' }, { Key: 'P/b' }], top: { IsTruncated: 'true', NextContinuationToken: 't+1' } } }],
    ['<CopyObjectResult><ETag>x</ETag></CopyObjectResult>', {}, { value: { root: 'CopyObjectResult', items: [], top: {} } }],
    [laughs, dav, { refused: true }],
    ['<?xml version="1.0"?><!doctype m SYSTEM "file:///etc/passwd"><m/>', dav, { refused: true }],
    ['<m><!ENTITY x "y"></m>', dav, { refused: true }],
    [ms('<D:response><D:href>/x</D:href>').slice(0, -20), dav, { malformed: true }],
    ['<a><b></a></b>', dav, { malformed: true }],
    ['<a>x & y</a>', dav, { malformed: true }],
    ['<a>&nbsp;</a>', dav, { malformed: true }],
    ['<a>&#0;</a>', dav, { malformed: true }],
    ['<a/><b/>', dav, { malformed: true }],
    ['text<a/>', dav, { malformed: true }],
    ['<a b="<"/>', dav, { malformed: true }],
    ['', dav, { malformed: true }],
  ];
  for (const [text, shape, want] of cases) assert.deepEqual(readXml(text, shape), want, text.slice(0, 80));
});

const noBody = new Uint8Array(0);
const xml = (text) => ({ status: 207, headers: {}, body: new TextEncoder().encode(text) });
const davList = (entries) => xml('<d:multistatus xmlns:d="DAV:">' + entries.map(([href, folder, size]) =>
  `<d:response><d:href>${href}</d:href><d:propstat><d:prop>${folder ? '<d:resourcetype><d:collection/></d:resourcetype>' : `<d:getcontentlength>${size}</d:getcontentlength>`}` +
  '</d:prop></d:propstat></d:response>').join('') + '</d:multistatus>');
const s3Page = (keys, token) => ({ ...xml('<ListBucketResult>' + (token ? `<IsTruncated>true</IsTruncated><NextContinuationToken>${token}</NextContinuationToken>` : '') +
  keys.map((k) => `<Contents><Key>${k}</Key><Size>1</Size></Contents>`).join('') + '</ListBucketResult>'), status: 200 });
const range = (n, f) => Array.from({ length: n }, (_, i) => f(i));
const s3Settings = { endpoint: 'https://s3.example.com', bucket: 'b', accessKey: 'k', secretKey: 's', prefix: 'P' };

// Servers that would keep a listing going for ever, or make it hold more than any folder: each
// ends in a failure that says which bound it met, after a bounded number of requests.
test('a remote listing ends at 20 000 folders, 20 000 files and 200 pages, and goes no deeper than 20 folder levels', async () => {
  const folderPath = (url) => new URL(url).pathname;
  const cases = [
    ['WebDAV: every folder holds one more', 'webdav', (req) => davList([[folderPath(req.url), true], [folderPath(req.url) + 'd/', true]]),
      null, 21, ['d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d']],
    ['WebDAV: a file listed 22 levels down', 'webdav', () => davList([['/dav/P/' + range(21, () => 'd').join('/') + '/f.md', false, 1]]),
      null, 1, [range(21, () => 'd').join('/') + '/f.md']],
    ['WebDAV: a file 21 levels down is still listed', 'webdav', () => davList([['/dav/P/' + range(20, () => 'd').join('/') + '/f.md', false, 1]]),
      null, 1],
    ['WebDAV: 20 001 folders', 'webdav', (req, n) => (n === 1 ? davList(range(20001, (i) => [`/dav/P/f${i}/`, true])) : davList([])),
      '读取远程文件列表失败：文件夹超过 20000 个', 1],
    ['WebDAV: 20 001 files', 'webdav', () => davList(range(20001, (i) => [`/dav/P/f${i}.md`, false, 1])),
      '读取远程文件列表失败：文件超过 20000 个', 1],
    ['WebDAV: 20 000 files are a listing', 'webdav', () => davList(range(20000, (i) => [`/dav/P/f${i}.md`, false, 1])), null, 1],
    ['S3: a fresh token with every page', 's3', (req, n) => s3Page([`P/p${n}.md`], 't' + n),
      '读取远程文件列表失败：分页超过 200 页仍没有读完', 200],
    ['S3: 20 001 keys over 21 pages', 's3', (req, n) => s3Page(range(1000, (i) => `P/k${n}-${i}.md`), 't' + n),
      '读取远程文件列表失败：文件超过 20000 个', 21],
    ['S3: a key 22 levels down', 's3', () => s3Page(['P/' + range(21, () => 'd').join('/') + '/f.md']),
      null, 1, [range(21, () => 'd').join('/') + '/f.md']],
  ];
  for (const [name, provider, answer, error, requests, tooDeep = []] of cases) {
    const { run, sent } = page(answer);
    const store = provider === 'webdav'
      ? run('(s) => new WebDAVStore(s)')({ url: 'https://h/dav/', remoteDir: 'P' })
      : run('(s) => new S3Store(s)')(s3Settings);
    const listing = store.list();
    if (error) await assert.rejects(listing, { message: error }, name);
    else await listing;
    assert.equal(sent.length, requests, name);
    if (!error) assert.deepEqual([...store.tooDeep], tooDeep, name);
  }
});

test('every store request names the most body bytes it will read', async () => {
  const answer = (req) => {
    if (req.method === 'PROPFIND' && req.headers.Depth === '1') return davList([]);
    if (req.url.includes('list-type=2')) return s3Page([]);
    if (req.headers['x-amz-copy-source']) return { status: 200, headers: {}, body: new TextEncoder().encode('<CopyObjectResult/>') };
    return { status: req.method === 'DELETE' ? 204 : 200, headers: {}, body: noBody };
  };
  const { run, sent } = page(answer);
  const dav = run('(s) => new WebDAVStore(s)')({ url: 'https://h/dav/', remoteDir: 'P' });
  const s3 = run('(s) => new S3Store(s)')(s3Settings);
  for (const store of [dav, s3]) {
    await store.list();
    await store.get('a.md');
    await store.put('a.md', new Uint8Array([1]));
    await store.remove('a.md');
  }
  const limits = sent.map((r) => [r.method, r.url.includes('list-type=2') || r.headers.Depth === '1' ? 'listing' : r.method === 'GET' ? 'file' : 'answer', r.limit]);
  const want = { listing: 16 * 1024 * 1024, file: 52428800, answer: 1024 * 1024 };
  assert.ok(limits.length >= 8);
  for (const [method, kind, limit] of limits) assert.equal(limit, want[kind], method + ' ' + kind);
});

test('a download or a listing whose exchange failed says what it was for', async () => {
  const tooLong = { status: 0, headers: {}, error: '回复超过 50 MB，已停止接收', body: noBody };
  const { run } = page(() => tooLong);
  const dav = run('(s) => new WebDAVStore(s)')({ url: 'https://h/dav/', remoteDir: 'P' });
  const s3 = run('(s) => new S3Store(s)')(s3Settings);
  await assert.rejects(dav.get('笔记/a.md'), { message: '下载 笔记/a.md 失败：回复超过 50 MB，已停止接收' });
  await assert.rejects(s3.get('a.md'), { message: '下载 a.md 失败：回复超过 50 MB，已停止接收' });
  await assert.rejects(dav.list(), { message: '读取远程文件列表失败：回复超过 50 MB，已停止接收' });
  await assert.rejects(s3.list(), { message: '读取远程文件列表失败：回复超过 50 MB，已停止接收' });
});

// An upload says what it is; a listing that is no listing is said so in one line, never dumped.
test('S3 uploads carry the type of their extension; an unreadable listing fails in one line', async () => {
  const { run, sent } = page();
  const s3 = run('(s) => new S3Store(s)')(s3Settings);
  const types = [
    ['a.md', 'text/markdown; charset=utf-8'], ['B.PNG', 'image/png'], ['c.jpeg', 'image/jpeg'], ['d.txt', 'text/plain; charset=utf-8'],
    ['dir.v2/noext', 'application/octet-stream'], ['e.unknown', 'application/octet-stream'],
  ];
  for (const [rel] of types) await s3.put(rel, new Uint8Array([1]));
  assert.deepEqual(sent.map((r) => r.headers['content-type']), types.map(([, t]) => t));

  const answers = [
    ['<ListBucketResult><Contents><Key>a&#1;b.md</Key></Contents></ListBucketResult>', '读取远程文件列表失败：服务器的回复不是能读懂的 XML'],
  ];
  for (const [body, want] of answers) {
    const { run: other } = page(() => ({ status: 200, headers: {}, body: new TextEncoder().encode(body) }));
    await assert.rejects(other('(s) => new S3Store(s)')(s3Settings).list(), { message: want });
  }
});

// A file's bytes stay on the native side: the stores hand over its path and root, S3 signs the
// hash the native side took, and a local file that cannot be read is told apart from the server.
test("requests by path name the file and its root; S3 signs the file's own hash; a local failure is marked local", async () => {
  const onDisk = Buffer.from('on disk, never in the page');
  const disk = { '/f/a b.md': onDisk };
  const answer = (req) => ({
    status: 200, headers: { etag: '"e1"' }, body: noBody,
    ...(req.method === 'GET' ? { saved: { size: 3, mtime: 5, sha256: 'h' } } : { sent: { sha256: 'sent', size: onDisk.length } }),
  });
  const { run, sent } = page(answer, disk);
  const now = Date.now();
  const dav = run('(s) => new WebDAVStore(s)')({ url: 'https://h/dav/', remoteDir: 'P' });
  const s3 = s3Store(run, { endpoint: 'http://127.0.0.1:4568', bucket: 'notes', accessKey: 'S3RVER', secretKey: 'S3RVER', region: 'us-east-1', prefix: 'P' }, now);
  for (const store of [dav, s3]) {
    const plain = (v) => JSON.parse(JSON.stringify(v));
    assert.deepEqual(plain(await store.putFile('a b.md', '/f/a b.md', '/f')), { token: 'e1', hash: 'sent' });
    assert.deepEqual(plain(await store.getFile('a b.md', '/f/a b.md', '/f', { size: 3, mtime: 4 })), { size: 3, mtime: 5, sha256: 'h' });
  }
  const byPath = sent.filter((r) => r.via);
  assert.deepEqual(byPath.map((r) => [r.via, r.method, r.file, r.root, (r.body || []).length]),
    [['send', 'PUT', '/f/a b.md', '/f', 0], ['save', 'GET', '/f/a b.md', '/f', 0], ['many', 'PUT', '/f/a b.md', '/f', 0], ['save', 'GET', '/f/a b.md', '/f', 0]]);
  assert.match(byPath[2].sign.key, /^[0-9a-f]{64}$/, "the day's signing key goes to the native side, not the secret");
  assert.deepEqual(byPath.filter((r) => r.via === 'save').map((r) => [r.expect, r.limit]), [[{ size: 3, mtime: 4 }, 52428800], [{ size: 3, mtime: 4 }, 52428800]]);
  const s3put = byPath[2];
  assert.equal(s3put.url, 'http://127.0.0.1:4568/notes/P/a%20b.md');
  assert.equal(s3put.headers['x-amz-content-sha256'], crypto.createHash('sha256').update(onDisk).digest('hex'));
  assert.equal(verifySigV4({ ...asReceived(s3put), body: onDisk }, { keys: { S3RVER: 'S3RVER' }, now }), null, 'signed for the bytes on disk');

  await assert.rejects(s3.putFile('gone.md', '/f/gone.md', '/f'), { message: 'No such file or directory (os error 2)', local: true });
  const refusing = page(() => ({ status: 200, headers: {}, body: noBody }), disk);
  const refusingDav = refusing.run('(s) => new WebDAVStore(s)')({ url: 'https://h/dav/', remoteDir: 'P' });
  const sendFile = refusing.window.api.httpSendFile;
  refusing.window.api.httpSendFile = (req) => sendFile({ ...req, refuse: 'Too many levels of symbolic links (os error 40)' });
  await assert.rejects(refusingDav.putFile('l.md', '/f/l.md', '/f'), { message: 'Too many levels of symbolic links (os error 40)', local: true });
});

// Many uploads by one call: the folders made first, then one outcome per file in the words a
// single upload would use; after a lost exchange the rest have none and go on their own.
test('uploads sent together each get the outcome a single upload would have', async () => {
  const disk = { '/f/a.md': Buffer.from('a'), '/f/n/b.md': Buffer.from('b'), '/f/n/c.md': Buffer.from('c'), '/f/d.md': Buffer.from('d') };
  const answer = (req) => {
    if (req.method === 'MKCOL') return { status: 201, headers: {}, body: noBody };
    if (req.url.endsWith('/c.md')) return { status: 507, headers: {}, body: noBody };
    if (req.url.endsWith('/d.md')) return { status: 0, headers: {}, error: '连接超时：请检查网络或代理', body: noBody };
    return { status: 201, headers: { etag: '"t-' + req.file + '"' }, body: noBody, sent: { sha256: 'h' + req.file, size: 1 } };
  };
  const { run, sent, window } = page(answer, disk);
  const sendFiles = window.api.httpSendFiles;
  let calls = 0;
  window.api.httpSendFiles = async (items) => {
    calls++;
    const out = [];
    for (const reply of await sendFiles(items)) {
      out.push(reply);
      if (reply.status === 0) break;
    }
    return out;
  };
  const dav = run('(s) => new WebDAVStore(s)')({ url: 'https://h/dav/', remoteDir: 'P' });
  const rels = ['a.md', 'n/b.md', 'gone.md', 'n/c.md', 'd.md', 'e.md'];
  const outcomes = await dav.putFiles(rels.map((rel) => ({ rel, file: '/f/' + rel, root: '/f' })));
  assert.equal(calls, 1);
  assert.deepEqual(sent.filter((r) => r.method === 'MKCOL').map((r) => r.url), ['https://h/dav/P/', 'https://h/dav/P/n/']);
  const shown = Array.from(outcomes, (o) => (o === undefined ? 'untried' : o.error ? [o.error.message, !!o.error.local, !!o.error.transport] : o));
  assert.deepEqual(JSON.parse(JSON.stringify(shown)), [
    { token: 't-/f/a.md', hash: 'h/f/a.md' },
    { token: 't-/f/n/b.md', hash: 'h/f/n/b.md' },
    ['No such file or directory (os error 2)', true, false],
    ['上传 n/c.md 失败：507 网盘空间不足', false, false],
    ['上传 d.md 失败：连接超时：请检查网络或代理', false, true],
    'untried',
  ]);
});
