'use strict';
// Starts a test server on a free loopback port. Answers {port, url(path), close()} plus what the
// caller adds; close ends open connections too, so a kept-alive client never holds it open.
function listenLoopback(server, extra = {}) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        port,
        ...extra,
        url: (p) => `http://127.0.0.1:${port}${p}`,
        close: () =>
          new Promise((done) => {
            server.closeAllConnections();
            server.close(() => done());
          }),
      });
    });
  });
}

// For native tests that start a server as a program: `--log file`, then {"port":N} on stdout.
function serveFromCommandLine(start) {
  const i = process.argv.indexOf('--log');
  start({ log: i > 0 ? process.argv[i + 1] : undefined }).then((s) => {
    process.stdout.write(JSON.stringify({ port: s.port }) + '\n');
  });
}

module.exports = { listenLoopback, serveFromCommandLine };
