'use strict';
// An HTTP proxy for tests: forwards plain requests and tunnels CONNECT, but whatever host a
// client names it dials only 127.0.0.1 at that port. Each ask is logged (method, target,
// headers) before it is carried out.
//
//   const p = await startProxy(); p.url; p.asks; await p.close();
//   or from a native test: node loopback_proxy.js [--log file]  -> prints {"port":N} on stdout
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');

function portOf(target, fallback) {
  const m = /:(\d+)$/.exec(target);
  return m ? Number(m[1]) : fallback;
}

function startProxy({ log } = {}) {
  const asks = [];
  const note = (method, target, headers) => {
    const entry = { method, target, headers };
    asks.push(entry);
    if (log) fs.appendFileSync(log, JSON.stringify(entry) + '\n');
  };
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    note(req.method, req.url, req.headers);
    let target;
    try {
      target = new URL(req.url);
    } catch {
      res.writeHead(400);
      return res.end();
    }
    const upstream = http.request(
      { host: '127.0.0.1', port: Number(target.port) || 80, method: req.method, path: target.pathname + target.search, headers: req.headers },
      (up) => {
        res.writeHead(up.statusCode, up.headers);
        up.pipe(res);
      }
    );
    upstream.on('error', () => res.destroy());
    req.pipe(upstream);
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  server.on('connect', (req, client, head) => {
    note('CONNECT', req.url, req.headers);
    const upstream = net.connect(portOf(req.url, 443), '127.0.0.1', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    sockets.add(upstream);
    upstream.on('close', () => sockets.delete(upstream));
    upstream.on('error', () => client.destroy());
    client.on('error', () => upstream.destroy());
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        port,
        asks,
        url: `http://127.0.0.1:${port}`,
        close: () =>
          new Promise((done) => {
            for (const s of sockets) s.destroy();
            server.close(() => done());
          }),
      });
    });
  });
}

module.exports = { startProxy };

if (require.main === module) {
  const i = process.argv.indexOf('--log');
  startProxy({ log: i > 0 ? process.argv[i + 1] : undefined }).then((p) => {
    process.stdout.write(JSON.stringify({ port: p.port }) + '\n');
  });
}
