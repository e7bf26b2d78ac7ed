'use strict';
// A default desktop handler of the test's own: a .desktop file in XDG_DATA_HOME, made the default
// in mimeapps.list, that writes each argument it gets to a file. GIO answers before the handler
// has run, so callers wait for the lines to arrive.
const fs = require('node:fs');
const path = require('node:path');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function installOpener(app, types) {
  const log = app.path('opened.log');
  const script = app.path('record-open.sh');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  const apps = path.join(app.env.XDG_DATA_HOME, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(
    path.join(apps, 'penlume-test-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${script} %u\nMimeType=${types.join(';')};\n`
  );
  fs.writeFileSync(
    path.join(app.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\n' + types.map((t) => `${t}=penlume-test-opener.desktop`).join('\n') + '\n'
  );
  const lines = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
  return {
    log,
    lines,
    async waitLines(count) {
      for (let i = 0; i < 600; i++) {
        const got = lines();
        if (got.length >= count) return got;
        await sleep(50);
      }
      throw new Error('the handler did not run');
    },
  };
}

module.exports = { installOpener };
