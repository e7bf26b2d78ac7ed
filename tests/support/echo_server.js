'use strict';
// A loopback HTTP server that records every request exactly as it arrived (method, url, raw
// header lines in order, body size, sha256 and, when short, text) and answers by path:
//   /echo            200 with the request body when it is short
//   /status/<n>      status n with the body "status <n>"
//   /redirect        302 to /final, with a cookie and a header of its own
//   /final           200 with two Set-Cookie headers and a header value in Latin-1
//   /hints           a 103 with a Link header before its 200
//   /pad/<k>         200 with no Date and one header "x-pad" of k letters, empty body
//   /bytes/<n>       n bytes with their length; /chunked/<n> the same without it
//   /stall           headers, then nothing
//   anything else    404 "not found"
//
//   const s = await startEchoServer({ log }); s.url('/echo'); s.requests; await s.close();
//   or from a native test: node echo_server.js [--log file]  -> prints {"port":N} on stdout
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const { listenLoopback, serveFromCommandLine } = require('./listen');

const KEEP_TEXT = 4096;

function sendBytes(res, n, withLength) {
  const piece = Buffer.alloc(1 << 16, 0x61);
  res.writeHead(200, withLength ? { 'Content-Type': 'application/octet-stream', 'Content-Length': n } : {});
  let left = n;
  const more = () => {
    while (left > 0) {
      const part = left >= piece.length ? piece : piece.subarray(0, left);
      left -= part.length;
      if (!res.write(part)) return res.once('drain', more);
    }
    res.end();
  };
  more();
}

function answer(req, res, body) {
  const [route, arg] = new URL(req.url, 'http://127.0.0.1').pathname.split('/').filter(Boolean);
  const n = Number(arg);
  switch (route) {
    case 'echo':
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      return res.end(body);
    case 'status':
      res.writeHead(n, { 'Content-Type': 'text/plain' });
      return res.end(`status ${n}`);
    case 'redirect':
      res.writeHead(302, { Location: '/final', 'Set-Cookie': 'hop=1', 'X-Hop': 'first' });
      return res.end('moved');
    case 'final':
      res.setHeader('Set-Cookie', ['a=2', 'a=3']);
      res.setHeader('X-Latin', 'caf\u00e9');
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      return res.end('final');
    case 'hints':
      res.writeEarlyHints({ link: '</a.css>; rel=preload' });
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      return res.end('hinted');
    case 'pad':
      res.sendDate = false;
      res.writeHead(200, { 'x-pad': 'a'.repeat(n), 'Content-Length': 0 });
      return res.end();
    case 'bytes':
    case 'chunked':
      return sendBytes(res, n, route === 'bytes');
    case 'stall':
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      return res.flushHeaders();
    default:
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      return res.end('not found');
  }
}

function startEchoServer({ log } = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const hash = crypto.createHash('sha256');
    const kept = [];
    let size = 0;
    req.on('data', (c) => {
      hash.update(c);
      size += c.length;
      if (size <= KEEP_TEXT) kept.push(c);
    });
    req.on('end', () => {
      const raw = [];
      for (let i = 0; i < req.rawHeaders.length; i += 2) raw.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
      const body = size <= KEEP_TEXT ? Buffer.concat(kept) : Buffer.alloc(0);
      const entry = { method: req.method, url: req.url, headers: raw, size, sha256: hash.digest('hex'), body: body.toString('latin1') };
      requests.push(entry);
      if (log) fs.appendFileSync(log, JSON.stringify(entry) + '\n');
      answer(req, res, body);
    });
  });
  return listenLoopback(server, { requests });
}

module.exports = { startEchoServer };

if (require.main === module) serveFromCommandLine(startEchoServer);
