'use strict';
// gnome-keyring on a test's bus, unlocked, its files in `dir` so a later run opens the same
// keyring. Resolves to the daemon's process (in app.procs, ended with the test) once it owns
// the Secret Service's name.
const { spawn, execFileSync } = require('node:child_process');
const path = require('node:path');
const { sleep } = require('./editor_support');

async function startKeyring(app, dir) {
  const env = { ...app.env, HOME: dir, XDG_DATA_HOME: path.join(dir, 'data') };
  // A keyring that wanted to ask for a password must fail, not wait for a click.
  delete env.DISPLAY;
  const proc = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env, stdio: ['pipe', 'ignore', 'ignore'],
  });
  proc.stdin.end('penlume-test');
  app.procs.push(proc);
  const owned = () => {
    try {
      return execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
        'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { env: app.env, encoding: 'utf8' }).includes('boolean true');
    } catch {
      return false;
    }
  };
  for (let i = 0; i < 200 && !owned(); i++) {
    if (proc.exitCode !== null) throw new Error('gnome-keyring exited');
    await sleep(50);
  }
  if (!owned()) throw new Error('gnome-keyring did not come up');
  return proc;
}

module.exports = { startKeyring };
