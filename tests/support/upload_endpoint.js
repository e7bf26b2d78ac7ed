'use strict';
// A loopback multipart upload endpoint, parsed by busboy: POST /<mode>/... records the request's
// headers and its parts in order (text fields with their values; files with field name, file
// name, type, size and sha256) and answers as the mode says:
//   data-url     {"data": {"url": URL}}, the URL serving the file (GET /files/...)
//   data-path    {"data": {"url": "/files/..."}}   (for a URL prefix)
//   links        {"data": {"links": [URL, "second"]}}
//   keyed        {"data": {"0": URL}}
//   spaced       {"data": {"url": "http://127.0.0.1/a b.png"}}
//   plain        the URL as text between blanks and a line end
//   ok           the text "ok"
//   e413         413 with 300 Chinese characters
//   bad-utf8     200 with bytes that are not UTF-8
//   slow-<ms>    data-url after that many milliseconds
//   stalled      never answers;  endless  a body that never ends;  nested  100 000 nested arrays
//
//   const s = await startUploadEndpoint({ log }); s.url('/data-url/up'); s.requests; await s.close();
//   or from a native test: node upload_endpoint.js [--log file]  -> prints {"port":N} on stdout
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const busboy = require('busboy');
const { listenLoopback, serveFromCommandLine } = require('./listen');

function startUploadEndpoint({ log } = {}) {
  const requests = [];
  const stored = new Map();
  const server = http.createServer((req, res) => {
    const [mode] = req.url.split('/').filter(Boolean);
    if (req.method === 'GET' && mode === 'files') {
      const bytes = stored.get(req.url);
      res.writeHead(bytes ? 200 : 404, { 'Content-Type': 'application/octet-stream' });
      return res.end(bytes || '');
    }
    const entry = { method: req.method, url: req.url, headers: req.headers, parts: [] };
    let finished = false;
    const finish = (files) => {
      if (finished) return;
      finished = true;
      requests.push(entry);
      if (log) fs.appendFileSync(log, JSON.stringify(entry) + '\n');
      answer(req, res, mode, files, stored);
    };
    let form;
    try {
      form = busboy({ headers: req.headers, defParamCharset: 'utf8', limits: { fileSize: Infinity, fieldSize: 1 << 20 } });
    } catch (e) {
      entry.parseError = String(e.message);
      req.resume();
      return req.on('end', () => finish([]));
    }
    const files = [];
    form.on('field', (name, value, info) => entry.parts.push({ kind: 'field', name, value, type: info.mimeType }));
    form.on('file', (name, stream, info) => {
      const part = { kind: 'file', name, filename: info.filename, type: info.mimeType, size: 0 };
      entry.parts.push(part);
      const hash = crypto.createHash('sha256');
      // Small files are kept to be served back; large ones only counted.
      const kept = [];
      stream.on('data', (c) => {
        hash.update(c);
        part.size += c.length;
        if (part.size <= 1 << 20) kept.push(c);
      });
      stream.on('end', () => {
        part.sha256 = hash.digest('hex');
        files.push({ name: info.filename, bytes: part.size <= 1 << 20 ? Buffer.concat(kept) : Buffer.alloc(0) });
      });
    });
    form.on('error', (e) => {
      entry.parseError = String(e.message);
      finish(files);
    });
    form.on('close', () => finish(files));
    req.pipe(form);
  });
  return listenLoopback(server, { requests });
}

function send(res, status, type, body) {
  res.writeHead(status, { 'Content-Type': type });
  res.end(body);
}

function answer(req, res, mode, files, stored) {
  const file = files[files.length - 1] || { name: 'none', bytes: Buffer.alloc(0) };
  const at = `/files/${encodeURIComponent(file.name)}`;
  stored.set(at, file.bytes);
  const url = `http://127.0.0.1:${req.socket.localPort}${at}`;
  const json = (value) => send(res, 200, 'application/json', JSON.stringify(value));
  const slow = /^slow-(\d+)$/.exec(mode || '');
  if (slow) return setTimeout(() => json({ data: { url } }), Number(slow[1]));
  switch (mode) {
    case 'data-url': return json({ data: { url } });
    case 'data-path': return json({ data: { url: at } });
    case 'links': return json({ data: { links: [url, 'second'] } });
    case 'keyed': return json({ data: { 0: url } });
    case 'spaced': return json({ data: { url: 'http://127.0.0.1/a b.png' } });
    case 'plain': return send(res, 200, 'text/plain', `  ${url}\r\n`);
    case 'ok': return send(res, 200, 'text/plain', 'ok');
    case 'e413': return send(res, 413, 'text/plain; charset=utf-8', '太'.repeat(300));
    case 'bad-utf8': return send(res, 200, 'text/plain', Buffer.from([0x6f, 0xff, 0x6b]));
    case 'stalled': return undefined;
    case 'endless': {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      const piece = '['.repeat(64 * 1024);
      const more = () => {
        while (res.write(piece));
        res.once('drain', more);
      };
      res.on('close', () => res.removeAllListeners('drain'));
      return more();
    }
    case 'nested': return send(res, 200, 'application/json', '{"data":' + '['.repeat(100000) + ']'.repeat(100000) + '}');
    default: return send(res, 404, 'text/plain', 'no such mode');
  }
}

module.exports = { startUploadEndpoint };

if (require.main === module) serveFromCommandLine(startUploadEndpoint);
