'use strict';
// The history view's line difference, its markup and its time labels, held to GNU diff and to
// local calendar dates.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { gnuDiffCounts } = require('./support/gnu_diff');
const { loadPage } = require('./support/page_context');

const SCRIPTS = ['helpers.js', 'app.js', 'history.js'];

// Every array of 32-bit numbers the comparison allocates, by its size in bytes.
const allocated = [];
const counted = (Base) => class extends Base {
  constructor(n) {
    super(n);
    allocated.push(this.byteLength);
  }
};
const page = loadPage(SCRIPTS, { window: { Int32Array: counted(Int32Array), Uint32Array: counted(Uint32Array) } });
const lineDiff = page.run('lineDiff');
const diffHTML = page.run('diffHTML');

function signs(lines) {
  return lines.map((l) => l.sign).join('');
}

function sideOf(lines, drop) {
  return lines.filter((l) => l.sign !== drop).map((l) => l.text).join('\n');
}

function changedCounts(lines) {
  return { removed: lines.filter((l) => l.sign === '-').length, added: lines.filter((l) => l.sign === '+').length };
}

// Numbered lines: `prefix` + i for each i in [from, to).
function numbered(prefix, from, to) {
  return Array.from({ length: to - from }, (_, i) => prefix + (from + i));
}

function random(seed) {
  let s = seed >>> 0;
  return (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s % n;
  };
}

test('the line difference is as small as GNU diff --minimal and rebuilds both texts', () => {
  const pick = random(20261216);
  const words = ['a', 'b', 'c', 'd', '', 'a b'];
  const text = (n) => Array.from({ length: n }, () => words[pick(words.length)]);
  const pairs = [];
  for (let round = 0; round < 300; round++) {
    const old = text(pick(14));
    const edited = old.slice();
    for (let k = pick(5); k > 0; k--) {
      const at = pick(edited.length + 1);
      const kind = pick(3);
      if (kind === 0) edited.splice(at, 1);
      else if (kind === 1) edited.splice(at, 0, ...text(1 + pick(3)));
      else edited.splice(at, 1, ...text(1));
    }
    pairs.push([old.join('\n'), (round % 5 === 0 ? text(pick(14)) : edited).join('\n')]);
  }
  const minimal = gnuDiffCounts(pairs);
  pairs.forEach(([a, b], i) => {
    const lines = lineDiff(a, b);
    const label = JSON.stringify([a, b]);
    assert.equal(sideOf(lines, '+'), a, label);
    assert.equal(sideOf(lines, '-'), b, label);
    assert.deepEqual(changedCounts(lines), minimal[i], label);
  });
});

test('a replaced line shows as removed before added; identical texts show no change', () => {
  assert.deepEqual([...lineDiff('a\nx\nc', 'a\ny\nc')].map((l) => l.sign + l.text), [' a', '-x', '+y', ' c']);
  const same = diffHTML('one\ntwo', 'one\ntwo');
  assert.match(same, /与当前内容完全相同/);
  assert.doesNotMatch(same, /hd-line/);
});

// The shown rows of the markup: changed and context lines as sign + text, hidden runs as counts.
function shownRows(html) {
  const rows = [];
  const row = /<div class="hd-line hd-\w+"><span class="hd-sign">(.?)<\/span><span class="hd-text">(.*?)<\/span><\/div>|… (\d+) 行未改动 …/g;
  for (let m = row.exec(html); m; m = row.exec(html)) rows.push(m[3] ? Number(m[3]) : (m[1] || ' ') + m[2]);
  return rows;
}

test('the markup shows three lines around a change, counts the hidden ones and escapes the text', () => {
  const old = numbered('line ', 1, 101);
  const changed = old.slice();
  changed[49] = 'line 50 <b>changed</b>';
  assert.deepEqual(shownRows(diffHTML(old.join('\n'), changed.join('\n'))), [
    46, ' line 47', ' line 48', ' line 49', '-line 50', '+line 50 &lt;b&gt;changed&lt;/b&gt;',
    ' line 51', ' line 52', ' line 53', 47,
  ]);
  assert.deepEqual(shownRows(diffHTML('a\n\nb', 'a\n\nc')), [' a', ' &nbsp;', '-b', '+c']);
});

test('changed blocks are compared only when both sides have lines, in far less memory than a full table', () => {
  const cases = [
    {
      name: '3000 × 3000 different lines',
      old: numbered('old ', 0, 3000),
      new: numbered('new ', 0, 3000),
      bytes: null,
      counts: { removed: 3000, added: 3000 },
    },
    {
      name: '2000 × 2000 with every third line shared',
      old: Array.from({ length: 2000 }, (_, i) => (i % 3 === 2 ? 'same ' + i : 'old ' + i)),
      new: Array.from({ length: 2000 }, (_, i) => (i % 3 === 2 ? 'same ' + i : 'new ' + i)),
      // A full table of 2001 × 2001 32-bit counts would take 16 MiB.
      bytes: 1024 * 1024,
      counts: { removed: 1334, added: 1334 },
    },
    {
      name: '1 × 4,000,000',
      old: ['old'],
      new: new Array(4000000).fill('new'),
      bytes: null,
      counts: { removed: 1, added: 4000000 },
    },
    {
      name: 'nothing removed between a shared head and tail',
      old: ['head', 'tail'],
      new: ['head', 'x', 'y', 'z', 'tail'],
      bytes: null,
      counts: { removed: 0, added: 3 },
    },
  ];
  for (const c of cases) {
    allocated.length = 0;
    const lines = lineDiff(c.old.join('\n'), c.new.join('\n'));
    if (c.bytes === null) assert.deepEqual(allocated, [], c.name);
    else assert.ok(allocated.length > 0 && allocated.reduce((sum, n) => sum + n, 0) <= c.bytes, c.name);
    assert.deepEqual(changedCounts(lines), c.counts, c.name);
    if (c.bytes === null) {
      const changed = signs(lines).replace(/^ +| +$/g, '');
      assert.match(changed, /^-*\+*$/, c.name);
    }
  }
});

// Runs the time labels in a process of its own with the given time zone.
function labelsIn(zone, cases) {
  const script = `
    const { loadPage } = require(${JSON.stringify(path.join(__dirname, 'support', 'page_context.js'))});
    const fmtTime = loadPage(${JSON.stringify(SCRIPTS)}).run('fmtTime');
    const cases = JSON.parse(process.argv[1]);
    process.stdout.write(JSON.stringify(cases.map(([now, at]) => fmtTime(Date.parse(at), Date.parse(now)))));`;
  const out = spawnSync(process.execPath, ['-e', script, JSON.stringify(cases)], {
    env: { ...process.env, TZ: zone },
    encoding: 'utf8',
  });
  assert.equal(out.status, 0, out.stderr);
  return JSON.parse(out.stdout);
}

test('time labels follow local calendar dates across both daylight-saving changes', () => {
  // [now, version time, label] in Berlin; 29 March 2026 has 23 hours, 25 October 2026 has 25.
  const cases = [
    ['2026-03-30T00:30:00+02:00', '2026-03-30T00:05:00+02:00', '今天 00:05:00'],
    ['2026-03-30T00:30:00+02:00', '2026-03-29T00:10:00+01:00', '昨天 00:10:00'],
    ['2026-03-30T00:30:00+02:00', '2026-03-28T23:30:00+01:00', '2026-03-28 23:30:00'],
    ['2026-03-29T12:00:00+02:00', '2026-03-29T03:00:00+02:00', '今天 03:00:00'],
    ['2026-03-29T12:00:00+02:00', '2026-03-28T00:00:00+01:00', '昨天 00:00:00'],
    ['2026-10-26T00:30:00+01:00', '2026-10-25T00:30:00+02:00', '昨天 00:30:00'],
    ['2026-10-26T00:30:00+01:00', '2026-10-25T02:30:00+01:00', '昨天 02:30:00'],
    ['2026-10-26T00:30:00+01:00', '2026-10-24T23:59:59+02:00', '2026-10-24 23:59:59'],
    ['2026-10-25T23:59:00+01:00', '2026-10-25T00:00:00+02:00', '今天 00:00:00'],
    ['2026-06-10T00:00:01+02:00', '2026-06-10T00:00:00+02:00', '今天 00:00:00'],
    ['2026-06-10T00:00:01+02:00', '2026-06-09T23:59:59+02:00', '昨天 23:59:59'],
    ['2026-06-10T00:00:01+02:00', '2026-06-08T23:59:59+02:00', '2026-06-08 23:59:59'],
    ['2027-01-01T00:00:05+01:00', '2026-12-31T23:00:00+01:00', '昨天 23:00:00'],
    ['2027-01-01T00:00:05+01:00', '2026-01-01T09:08:07+01:00', '2026-01-01 09:08:07'],
  ];
  const labels = labelsIn('Europe/Berlin', cases.map(([now, at]) => [now, at]));
  cases.forEach(([now, at, want], i) => assert.equal(labels[i], want, `${at} seen at ${now}`));
});
