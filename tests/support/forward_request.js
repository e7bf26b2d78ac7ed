'use strict';
// Passes a fully read request on to another loopback server as it came: same method, target and
// headers, and a body framed only when the original was (node would otherwise chunk an empty
// MKCOL, which a WebDAV server refuses as a body it cannot read).
const http = require('node:http');

function forwardRequest(upstream, req, body, onAnswer, onError) {
  const headers = {};
  let framed = false;
  for (let i = 0; i < req.rawHeaders.length; i += 2) {
    const name = req.rawHeaders[i];
    if (/^(content-length|transfer-encoding)$/i.test(name)) {
      framed = true;
      continue;
    }
    const value = req.rawHeaders[i + 1];
    const key = Object.keys(headers).find((k) => k.toLowerCase() === name.toLowerCase()) || name;
    headers[key] = key in headers ? [].concat(headers[key], value) : value;
  }
  if (framed || body.length) headers['Content-Length'] = String(body.length);
  const up = http.request({ host: upstream.hostname, port: upstream.port, method: req.method, path: req.url, headers }, onAnswer);
  if (!framed && !body.length) up.useChunkedEncodingByDefault = false;
  up.on('error', onError);
  up.end(body.length ? body : undefined);
}

module.exports = { forwardRequest };
