'use strict';
// Tooltips are the window system's own small windows, above everything the page draws: a press or
// a key that opens a dialog must put away the tooltip of the control under the pointer, and it
// must not come back over the dialog while the pointer stays where it was.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { launch, focusWindow, Keys } = require('./harness');
const { started, until, sleep } = require('./editor_support');

const xdo = (app, args) => execFileSync('xdotool', args, { env: app.env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();

// The program's windows that are mapped, other than its main window: its tooltip.
function tooltipShown(app, main) {
  let ids = '';
  try {
    ids = xdo(app, ['search', '--onlyvisible', '--classname', 'penlume']);
  } catch {
    return false; // none visible
  }
  return ids.split('\n').some((id) => id && id !== main);
}

async function pointAt(app, main, css) {
  const at = await app.run(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`, [css]);
  xdo(app, ['mousemove', '--window', main, String(at[0]), String(at[1])]);
}

// How each input opens the preferences while the pointer rests on the sync button.
const INPUTS = [
  ['a click', async (app) => {
    xdo(app, ['mousedown', '1']);
    await until('the tooltip hidden by the press', () => !tooltipShown(app, app.main), 10000);
    // The hand moves a little before it lets go.
    xdo(app, ['mousemove_relative', '1', '0']);
    xdo(app, ['mouseup', '1']);
  }],
  ['a shortcut', async (app) => {
    xdo(app, ['key', 'ctrl+comma']);
  }],
];

test('a press or a key hides the tooltip, and it stays away over the dialog that opened', async () => {
  const app = await launch({ files: { 'd.md': '# 标题\n\n正文\n' }, args: ['d.md'], settings: { sidebar: true } });
  try {
    await started(app);
    app.main = await focusWindow(app);
    for (const [name, input] of INPUTS) {
      await pointAt(app, app.main, '#editor-wrap');
      await until('no tooltip over the text', () => !tooltipShown(app, app.main), 10000);
      await pointAt(app, app.main, '#btn-sync');
      await until(name + ': the sync button\'s tooltip', () => tooltipShown(app, app.main), 10000);

      // Every look at the screen from the input on, until a control of the dialog shows its own tooltip.
      const seen = [];
      let phase = 'input';
      let watching = true;
      const watch = (async () => {
        while (watching) {
          seen.push([phase, tooltipShown(app, app.main)]);
          await sleep(50);
        }
      })();
      try {
        await input(app);
        await app.waitFor('return !!document.querySelector(".prefs-modal")');
        await until(name + ': the tooltip gone', () => !tooltipShown(app, app.main), 10000);
        phase = 'dialog';
        xdo(app, ['mousemove_relative', '2', '0']);
        await app.waitFor('return document.querySelector(".modal-mask:hover") !== null');
        phase = 'close button';
        await pointAt(app, app.main, '.prefs-modal .modal-close');
        await app.waitFor('return !!document.querySelector(".prefs-modal .modal-close:hover")');
        await until(name + ': the close button\'s tooltip', () => tooltipShown(app, app.main), 10000);
      } finally {
        watching = false;
        await watch;
      }

      assert.deepEqual(seen.filter(([p, shown]) => p === 'dialog' && shown), [], name + ': a tooltip over the open dialog');
      await app.keys([Keys.ESC]);
      await app.waitFor('return !document.querySelector(".prefs-modal")');
    }
  } finally {
    await app.close();
  }
});
