'use strict';
// A loopback server speaking just enough WebDAV (below /dav/) and S3 (bucket "notes", signatures
// not checked) for a sync run, with the answers an attacker would give. `set` picks them while it
// runs:
//   calm           an empty remote folder; MKCOL, PUT, MOVE, DELETE and copies succeed, a GET
//                  answers "remote"
//   endless-tree   every WebDAV folder holds one more folder
//   endless-pages  every S3 page is truncated, with a token never given before
//   entities       a listing under 1 KB whose nested entities expand to 10^9 characters
//   huge           a listing of 58 MB, under the 64 MiB any reply may hold
//   big            a listing of 15 MB, whose entries are all one hidden file
//   lying-size     the listing shows a.md of 3 bytes; its GET sends bytes until the client hangs up
//   redirect       requests of `methods` are answered 307 to the same path on `elsewhere`; the
//                  rest as calm
//
//   const s = await startHostileSync(); s.set({ mode, methods, elsewhere }); s.requests; s.sent
//   (body bytes written for each GET of a.md before the client hung up); s.url(path)
const http = require('node:http');
const { listenLoopback } = require('./listen');

const MB = 1000 * 1000;
const HUGE = 58 * MB;
const BIG = 15 * MB;

const davEntry = (href, folder, size = 3) =>
  `<d:response><d:href>${href}</d:href><d:propstat><d:prop>` +
  (folder ? '<d:resourcetype><d:collection/></d:resourcetype>' : `<d:resourcetype/><d:getcontentlength>${size}</d:getcontentlength>` +
    '<d:getlastmodified>Wed, 16 Dec 2026 10:00:00 GMT</d:getlastmodified><d:getetag>"e1"</d:getetag>') +
  '</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>';
const multistatus = (body) => `<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:">${body}</d:multistatus>`;
const bucketPage = (body) => `<?xml version="1.0" encoding="UTF-8"?><ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">${body}</ListBucketResult>`;
const s3Entry = (key, size = 3) => `<Contents><Key>${key}</Key><LastModified>2026-12-16T10:00:00.000Z</LastModified><ETag>"e1"</ETag><Size>${size}</Size></Contents>`;

// Ten times more at each level: &j; is 10^9 letters.
function laughs(root, inner) {
  const names = 'abcdefghij';
  let decl = '<!ENTITY a "aaaaaaaaaa">';
  for (let i = 1; i < names.length; i++) decl += `<!ENTITY ${names[i]} "${`&${names[i - 1]};`.repeat(10)}">`;
  return `<?xml version="1.0"?><!DOCTYPE ${root} [${decl}]>${inner('&j;').replace(/^<\?xml[^>]*>/, '')}`;
}

// The same entry again and again, to `bytes`.
function padded(open, entry, close, bytes) {
  const count = Math.ceil((bytes - open.length - close.length) / entry.length);
  return Buffer.from(open + entry.repeat(count) + close);
}

const cache = new Map();
function once(name, make) {
  if (!cache.has(name)) cache.set(name, make());
  return cache.get(name);
}

function startHostileSync() {
  const requests = [];
  const sent = [];
  let plan = { mode: 'calm', methods: [], elsewhere: '' };

  function davListing(res, path) {
    const mode = plan.mode;
    const answer = (body) => {
      res.writeHead(207, { 'Content-Type': 'application/xml; charset=utf-8' });
      res.end(body);
    };
    if (mode === 'endless-tree') return answer(multistatus(davEntry(path, true) + davEntry(path + 'd/', true)));
    if (mode === 'entities') {
      return answer(laughs('d:multistatus', (text) => multistatus(davEntry(path, true) + `<d:response><d:href>${path}${text}.md</d:href></d:response>`)));
    }
    if (mode === 'huge' || mode === 'big') {
      const name = mode === 'big' ? '.some-long-hidden-file-name.md' : 'some-long-file-name-in-a-listing.md';
      const big = once('dav-' + mode, () => padded('<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:">',
        davEntry('/dav/P/' + name, false), '</d:multistatus>', mode === 'big' ? BIG : HUGE));
      res.writeHead(207, { 'Content-Type': 'application/xml; charset=utf-8', 'Content-Length': big.length });
      return res.end(big);
    }
    if (mode === 'lying-size') return answer(multistatus(davEntry(path, true) + davEntry(path + 'a.md', false, 3)));
    return answer(multistatus(davEntry(path, true)));
  }

  function bucketListing(res) {
    const mode = plan.mode;
    const answer = (body) => {
      res.writeHead(200, { 'Content-Type': 'application/xml' });
      res.end(body);
    };
    if (mode === 'endless-pages') {
      const token = 't' + requests.length;
      return answer(bucketPage(`<IsTruncated>true</IsTruncated><NextContinuationToken>${token}</NextContinuationToken>` +
        s3Entry('P/page' + requests.length + '.md')));
    }
    if (mode === 'entities') return answer(laughs('ListBucketResult', (text) => bucketPage(`<IsTruncated>false</IsTruncated>${s3Entry('P/' + text + '.md')}`)));
    if (mode === 'huge' || mode === 'big') {
      const name = mode === 'big' ? '.some-long-hidden-file-name.md' : 'some-long-file-name-in-a-listing.md';
      const big = once('s3-' + mode, () => padded(bucketPage('<IsTruncated>false</IsTruncated>').replace('</ListBucketResult>', ''),
        s3Entry('P/' + name), '</ListBucketResult>', mode === 'big' ? BIG : HUGE));
      res.writeHead(200, { 'Content-Type': 'application/xml', 'Content-Length': big.length });
      return res.end(big);
    }
    if (mode === 'lying-size') return answer(bucketPage('<IsTruncated>false</IsTruncated>' + s3Entry('P/a.md', 3)));
    return answer(bucketPage('<IsTruncated>false</IsTruncated>'));
  }

  // Without end for a listing of 3 bytes, as fast as the client reads: only a client that stops
  // reading ends it.
  function lie(res) {
    const record = { bytes: 0 };
    sent.push(record);
    const piece = Buffer.alloc(1 << 16, 0x61);
    let open = true;
    res.on('close', () => (open = false));
    res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    const more = () => {
      while (open) {
        record.bytes += piece.length;
        if (!res.write(piece)) return res.once('drain', more);
      }
    };
    more();
  }

  const server = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      const url = new URL(req.url, 'http://127.0.0.1');
      requests.push({ method: req.method, path: req.url });
      if (plan.mode === 'redirect' && plan.methods.includes(req.method)) {
        res.writeHead(307, { Location: plan.elsewhere + req.url });
        return res.end();
      }
      const dav = url.pathname.startsWith('/dav/');
      if (dav && req.method === 'PROPFIND') return davListing(res, url.pathname);
      if (!dav && req.method === 'GET' && url.searchParams.get('list-type') === '2') return bucketListing(res);
      if (req.method === 'GET') {
        if (plan.mode === 'lying-size' && url.pathname.endsWith('/a.md')) return lie(res);
        res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        return res.end('remote');
      }
      if (req.method === 'PUT' && req.headers['x-amz-copy-source']) {
        res.writeHead(200, { 'Content-Type': 'application/xml' });
        return res.end('<?xml version="1.0" encoding="UTF-8"?><CopyObjectResult><ETag>"e1"</ETag></CopyObjectResult>');
      }
      res.writeHead(req.method === 'DELETE' ? 204 : 201, { ETag: '"e2"' });
      res.end();
    });
  });
  return listenLoopback(server, {
    requests,
    sent,
    set: (next) => (plan = { mode: 'calm', methods: [], elsewhere: '', ...next }),
  });
}

module.exports = { startHostileSync };
