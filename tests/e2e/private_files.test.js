'use strict';
// What the editor keeps of a user's text is the user's alone, whatever the umask: a session with
// umask 022 and the folders left 0755 by an older run still gets 0600 files in 0700 folders.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, Keys } = require('./harness');
const { started, typeText, inPage, until, drafts } = require('./editor_support');

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==', 'base64');
const mode = (p) => (fs.statSync(p).mode & 0o7777).toString(8);

// Rows of [what, its file, the folders from the data folder down to it].
function assertPrivate(rows) {
  for (const [what, file, folders] of rows) {
    assert.equal(mode(file), '600', what + ': ' + file);
    for (const dir of folders) assert.equal(mode(dir), '700', what + ': ' + dir);
  }
}

test('drafts, versions, state, settings and untitled pictures are 0600 in 0700 folders under umask 022', { timeout: 120000 }, async () => {
  const old = process.umask(0o022);
  let app;
  try {
    app = await launch({
      settings: { recent: ['x'], session: { tabs: [], active: 0 } },
      beforeStart: (a) => {
        for (const dir of ['drafts', 'history', 'state']) fs.mkdirSync(path.join(a.dataDir, dir), { mode: 0o755 });
        fs.mkdirSync(path.join(a.home, '.cache/Penlume/assets'), { recursive: true, mode: 0o755 });
      },
    });
    const data = app.dataDir;
    const cache = path.join(app.home, '.cache/Penlume');
    assert.equal(mode(path.join(data, 'settings.json')), '644', 'the test starts from a loose settings file');
    await started(app);

    const pic = await inPage(app, `await insertImages([new File([new Uint8Array(args[0])], 'dot.png', { type: 'image/png' })]);
      return editorValue();`, [[...PNG]]);
    assert.match(pic.value || pic.error, /\]\(file:\/\/\/.*\/\.cache\/Penlume\/assets\/dot\.png\)/);
    await typeText(app, ' 私密的文字');
    await until('a draft', () => drafts(data).length > 0, 20000);
    // The save removes the draft: it is looked at while it is there.
    assertPrivate([['draft', path.join(data, 'drafts', drafts(data)[0]), [data, path.join(data, 'drafts')]]]);

    app.answerDialogs([app.path('private.md')]);
    await app.keys([Keys.CTRL, 's']);
    await until('the saved document', () => fs.existsSync(app.path('private.md')), 20000);
    assert.equal((await app.invoke('kv_set', { name: 'sync-last', value: { at: 1 } })).ok, true);
    const versions = () => fs.readdirSync(path.join(data, 'history')).map((d) => path.join(data, 'history', d));
    const version = () => versions().flatMap((d) => fs.readdirSync(d).filter((n) => /^\d+\.md$/.test(n)).map((n) => path.join(d, n)))[0];
    await until('a version', version, 20000);
    const folder = path.dirname(version());
    assertPrivate([
      ['settings', path.join(data, 'settings.json'), [data]],
      ['version', version(), [data, path.join(data, 'history'), folder]],
      ['history meta', path.join(folder, 'meta.json'), [folder]],
      ['kv state', path.join(data, 'state', 'sync-last.json'), [data, path.join(data, 'state')]],
      ['untitled picture', path.join(cache, 'assets', 'dot.png'), [cache, path.join(cache, 'assets')]],
    ]);
  } finally {
    if (app) await app.close();
    process.umask(old);
  }
});
