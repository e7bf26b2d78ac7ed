'use strict';
// A loopback HTTP server that numbers the connections it accepts and logs each request with the
// number of the connection it came on (method, url, header lines, body size). It answers 200
// "ok" to anything, absolute-form proxy requests included, so it also stands in for a proxy;
// /stall gets no answer at all.
//
//   node connection_counter.js [--log file]  -> prints {"port":N} on stdout
const fs = require('node:fs');
const http = require('node:http');

const i = process.argv.indexOf('--log');
const log = i > 0 ? process.argv[i + 1] : undefined;
let accepted = 0;
const server = http.createServer((req, res) => {
  let size = 0;
  req.on('data', (c) => (size += c.length));
  req.on('end', () => {
    const headers = [];
    for (let k = 0; k < req.rawHeaders.length; k += 2) headers.push([req.rawHeaders[k], req.rawHeaders[k + 1]]);
    const entry = { connection: req.socket.penlumeNumber, method: req.method, url: req.url, headers, size };
    if (log) fs.appendFileSync(log, JSON.stringify(entry) + '\n');
    if (new URL(req.url, 'http://x').pathname === '/stall') return;
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    res.end('ok');
  });
});
server.on('connection', (socket) => {
  socket.penlumeNumber = ++accepted;
});
// A slow test machine must not see the server drop an idle connection between two requests.
server.keepAliveTimeout = 120 * 1000;
server.listen(0, '127.0.0.1', () => process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n'));
