'use strict';
// The rich view's Markdown is the kit's own rewrite of the document: it decodes entities in code,
// drops hard breaks, titles and angle brackets, tightens lists. So the source of every top-level
// block is kept beside the kit's form of it at load, and the text handed out for saving writes the
// source for each block whose kit form is still the same; an edited block gets the user's edit on
// its source where the engine reads the result as the kit's text, else the kit's text. Everything
// here runs when the text is needed (save, draft, tab switch), never per key, and is linear in the
// number of blocks but for the ordering of the few blocks that moved and the edited blocks.

const BLOCK_FENCE = /^ {0,3}(`{3,}|~{3,})/;
const BLOCK_LIST_MARK = /^ {0,3}(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;
const BLOCK_ITEM_PREFIX = /^ {0,3}(?:(?:[-+*]|\d{1,9}[.)])[ \t]+)+/;
const BLOCK_FOOTNOTE = /^ {0,3}\[\^[^\]]+\]:/;
// A whole link reference definition on one line, as the kit writes them.
const BLOCK_REF_DEF = /^ {0,3}\[(?:[^\]\\]|\\.)+\]:[ \t]*\S+(?:[ \t]+(?:"[^"]*"|'[^']*'|\([^)]*\)))?[ \t]*$/;
const BLOCK_MATH = /^ {0,3}\$\$[ \t]*$/;
// HTML blocks that a blank line does not end, with what ends them.
const BLOCK_RAW_HTML = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?:[ \t>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
  [/^ {0,3}<![A-Za-z]/, />/],
];

function indentOf(line) {
  let n = 0;
  for (const ch of line) {
    if (ch === ' ') n++;
    else if (ch === '\t') n += 4 - (n % 4);
    else break;
  }
  return n;
}

// What keeps a blank line from ending a block: an open fence, math block, raw HTML or front matter.
function blockOpener(line, atStart) {
  if (atStart && /^---[ \t]*$/.test(line)) return { end: /^(?:---|\.\.\.)[ \t]*$/, from: 1 };
  // A fence may open a list item's text; it then closes at any indent.
  const item = BLOCK_ITEM_PREFIX.exec(line);
  const rest = item ? line.slice(item[0].length) : line;
  const fence = BLOCK_FENCE.exec(rest);
  if (fence && !(fence[1][0] === '`' && rest.slice(fence[0].length).includes('`'))) {
    const ch = fence[1][0] === '`' ? '`' : '~';
    const lead = item || indentOf(line) > 0 ? '^[ \\t]*' : '^ {0,3}';
    return { end: new RegExp(lead + '\\' + ch + '{' + fence[1].length + ',}[ \\t]*$'), from: 1 };
  }
  if (BLOCK_MATH.test(line)) return { end: BLOCK_MATH, from: 1 };
  for (const [open, end] of BLOCK_RAW_HTML) {
    const m = open.exec(line);
    if (m) return end.test(line.slice(m[0].length)) ? null : { end, from: 0 };
  }
  return null;
}

// Calls `visit` with each line of the text, without its line end, and where it starts, until
// `visit` answers true.
function eachLine(text, visit) {
  for (let at = 0; at < text.length;) {
    const nl = text.indexOf('\n', at);
    const end = nl < 0 ? text.length : nl;
    if (visit(text.slice(at, end), at)) return;
    at = end + 1;
  }
}

// Cuts the text into pieces at the blank lines between top-level blocks; each piece carries the
// blank lines after it, so the pieces joined give the text back. A cut may hold several blocks
// (no blank line between them): it is the unit compared, never a wrong one.
function splitBlocks(text) {
  const pieces = [];
  let start = 0;
  let open = null;
  let listish = false;
  let code = false;
  let afterBlank = false;
  let content = false;
  let defs = false;
  eachLine(text, (line, lineStart) => {
    if (open) {
      if (open.end.test(line)) open = null;
      return false;
    }
    if (/^[ \t]*$/.test(line)) {
      if (content) afterBlank = true;
      return false;
    }
    const indent = indentOf(line);
    // The kit writes a paragraph right below the definitions before it: a block of its own.
    if (defs && !afterBlank && !BLOCK_REF_DEF.test(line) && !/^[ \t]*["'(]/.test(line)) {
      pieces.push(text.slice(start, lineStart));
      start = lineStart;
      listish = false;
    }
    defs = (defs || !content || afterBlank) && BLOCK_REF_DEF.test(line);
    if (afterBlank) {
      afterBlank = false;
      const continues = (listish && (indent > 0 || BLOCK_LIST_MARK.test(line))) || (code && indent >= 4);
      if (!continues) {
        pieces.push(text.slice(start, lineStart));
        start = lineStart;
        listish = false;
        code = indent >= 4;
      }
    } else if (!content) {
      code = indent >= 4;
    }
    content = true;
    if (indent >= 4) return false;
    code = false;
    if (BLOCK_LIST_MARK.test(line) || BLOCK_FOOTNOTE.test(line)) listish = true;
    open = blockOpener(line, lineStart === 0);
    return false;
  });
  if (start < text.length || !pieces.length) pieces.push(text.slice(start));
  return pieces;
}

// Definitions and a table of contents reach across blocks: a head of the text drawn alone would
// miss what they bring from further down.
const ACROSS_BLOCKS = /\]:|^[ \t]*\[toc\][ \t]*$/im;
// A block that may go on past a blank line (a list) or that the head is kept clear of.
const CONTAINER_START = /^ {0,3}(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)|^ {0,3}>|\|/;

// Where the text may be cut into a head the engine draws alike alone and within the whole: the
// start of the first line at or after `from` that opens a top-level block in the first column
// after a blank line, outside fences, formulas, raw HTML and front matter, with no list, quote
// or table just before it. -1 when there is none, or when the text holds what reaches across.
function headCut(text, from) {
  if (text.length <= from || ACROSS_BLOCKS.test(text)) return -1;
  let open = null;
  let container = false;
  let afterBlank = false;
  let content = false;
  let cut = -1;
  eachLine(text, (line, lineStart) => {
    if (open) {
      if (open.end.test(line)) open = null;
      return false;
    }
    if (/^[ \t]*$/.test(line)) {
      afterBlank = content;
      return false;
    }
    const indent = indentOf(line);
    const startsBlock = !content || (afterBlank && indent === 0);
    if (afterBlank && indent === 0 && !container && lineStart >= from) {
      cut = lineStart;
      return true;
    }
    afterBlank = false;
    content = true;
    if (indent >= 4) return false;
    if (CONTAINER_START.test(line)) container = true;
    else if (startsBlock) container = false;
    open = blockOpener(line, lineStart === 0);
    return false;
  });
  return cut;
}

// A piece as compared: without the blank lines around it.
function blockKey(piece) {
  return piece.replace(/^(?:[ \t]*\n)+/, '').replace(/\s+$/, '');
}

// Which element of `a` each element of `b` is, keeping the order: the common head and tail, then
// the keys that occur once on each side as anchors (the longest rising run of them), grown to the
// equal neighbours. Answers, per index of b, the index in a or -1.
function alignKeys(a, b) {
  const match = new Array(b.length).fill(-1);
  let lo = 0;
  while (lo < a.length && lo < b.length && a[lo] === b[lo]) {
    match[lo] = lo;
    lo++;
  }
  let ea = a.length;
  let eb = b.length;
  while (ea > lo && eb > lo && a[ea - 1] === b[eb - 1]) {
    ea--;
    eb--;
    match[eb] = ea;
  }
  if (ea > lo && eb > lo) alignMiddle(a, lo, ea, b, lo, eb, match);
  return match;
}

function alignMiddle(a, a0, a1, b, b0, b1, match) {
  const seen = new Map();
  for (let i = a0; i < a1; i++) {
    const s = seen.get(a[i]);
    seen.set(a[i], s ? { ia: -1, nb: 0 } : { ia: i, nb: 0 });
  }
  const pairs = [];
  for (let j = b0; j < b1; j++) {
    const s = seen.get(b[j]);
    if (s && s.ia >= 0) {
      s.nb++;
      s.jb = j;
    }
  }
  for (let j = b0; j < b1; j++) {
    const s = seen.get(b[j]);
    if (s && s.ia >= 0 && s.nb === 1) pairs.push([s.ia, j]);
  }
  // Longest run of anchors rising in both texts (patience sorting).
  const tails = [];
  const back = new Array(pairs.length);
  for (let p = 0; p < pairs.length; p++) {
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (pairs[tails[mid]][0] < pairs[p][0]) lo = mid + 1;
      else hi = mid;
    }
    back[p] = lo ? tails[lo - 1] : -1;
    tails[lo] = p;
  }
  const anchors = [];
  for (let p = tails.length ? tails[tails.length - 1] : -1; p >= 0; p = back[p]) anchors.push(pairs[p]);
  anchors.reverse();
  let prevA = a0 - 1;
  let prevB = b0 - 1;
  for (let k = 0; k <= anchors.length; k++) {
    const [nextA, nextB] = k < anchors.length ? anchors[k] : [a1, b1];
    let i = prevA + 1;
    let j = prevB + 1;
    while (i < nextA && j < nextB && a[i] === b[j]) match[j++] = i++;
    let ia = nextA - 1;
    let jb = nextB - 1;
    while (ia >= i && jb >= j && a[ia] === b[jb]) match[jb--] = ia--;
    if (k < anchors.length) match[nextB] = nextA;
    prevA = nextA;
    prevB = nextB;
  }
}

// The pieces of a load, grouped: each group is a run of the kit's pieces with the source that
// gave them. Pieces the kit gave for a source piece of their own form groups of one; where the
// kit joined, split or rewrote blocks past recognition, the run and its source form one group
// (refined only when an edit needs it: that costs the engine's pass over its pieces). A source
// with no kit piece at its place (a reference definition the kit moved to the end) is kept in
// its place; the kit's pieces without a source of their own are its moved copies.
function groupLoad(source, loaded) {
  const src = splitBlocks(source);
  // An empty rewrite has no block the user could have kept.
  const kit = /\S/.test(loaded) ? splitBlocks(loaded) : [];
  const kitKeys = kit.map(blockKey);
  const load = {
    src, kit, kitKeys, match: alignKeys(src.map(blockKey), kitKeys), refined: new Set(),
    groups: null, groupOf: null, endsWithBreak: !source || source.endsWith('\n'),
  };
  regroup(load);
  return load;
}

function regroup(load) {
  const { src, kit, match } = load;
  const groups = [];
  const groupOf = new Array(kit.length);
  const add = (g) => {
    groups.push(g);
    for (let k = g.from; k < g.to; k++) groupOf[k] = g;
  };
  let s = 0;
  let k = 0;
  const flushGap = (sEnd, kEnd) => {
    const text = src.slice(s, sEnd).join('');
    if (kEnd > k) add({ from: k, to: kEnd, srcFrom: s, srcTo: sEnd, source: text, moved: !text });
    else if (text) add({ from: k, to: k, srcFrom: s, srcTo: sEnd, source: text, stayed: true });
  };
  for (let j = 0; j < kit.length; j++) {
    if (match[j] < 0) continue;
    flushGap(match[j], j);
    add({ from: j, to: j + 1, srcFrom: match[j], srcTo: match[j] + 1, source: src[match[j]] });
    s = match[j] + 1;
    k = j + 1;
  }
  flushGap(src.length, kit.length);
  // Definitions stay where the source had them, wherever the kit puts them after an edit.
  for (const g of groups) {
    if (g.source && g.to > g.from && kit.slice(g.from, g.to).every(isDefinitions)) g.defs = true;
  }
  Object.assign(load, { groups, groupOf });
}

function isDefinitions(piece) {
  const lines = blockKey(piece).split('\n');
  return lines.every((l) => BLOCK_REF_DEF.test(l));
}

// The source pieces of a group that stands for several are each put through the kit's engine
// alone, and matched again by that form. Answers whether that made finer groups.
function refineGroup(load, g, normalise) {
  const id = g.from + ',' + g.srcFrom;
  if (load.refined.has(id) || g.srcTo - g.srcFrom + g.to - g.from < 3) return false;
  load.refined.add(id);
  const formed = load.src.slice(g.srcFrom, g.srcTo).map((p) => blockKey(normalise(p)));
  const inner = alignKeys(formed, load.kitKeys.slice(g.from, g.to));
  let finer = false;
  inner.forEach((m, j) => {
    if (m >= 0) {
      load.match[g.from + j] = g.srcFrom + m;
      finer = true;
    }
  });
  if (finer) regroup(load);
  return finer;
}

// Joins blocks, adding the blank line that separates two when the text so far does not end in
// one. Only the last two blocks are looked at: the text so far grows with every block.
function blockJoiner() {
  const parts = [];
  return {
    add(piece) {
      if (!piece) return;
      const n = parts.length;
      if (n && !/\n[ \t]*\n$/.test(n > 1 ? parts[n - 2] + parts[n - 1] : parts[0])) {
        parts.push(parts[n - 1].endsWith('\n') ? '\n' : '\n\n');
      }
      parts.push(piece);
    },
    text: () => parts.join(''),
  };
}

// The document's text for the kit's text `now`: the kept source of every group whose pieces are
// all still there, in order and unchanged; for a run of edited groups, their source with the
// user's edit carried over when the engine reads that as the kit's text; else the kit's text.
function restoreBlocks(load, now, normalise, afterKey) {
  const { cur, defsKept } = takeKeptDefinitions(load, splitBlocks(now));
  const match = alignKeys(load.kitKeys, cur.map(blockKey));
  const at = new Array(load.kitKeys.length).fill(-1);
  match.forEach((m, j) => { if (m >= 0) at[m] = j; });
  const whole = new Set(load.groups.filter((g) => {
    for (let k = g.from; k < g.to; k++) if (at[k] < 0 || at[k] !== at[g.from] + (k - g.from)) return false;
    return true;
  }));
  const kept = (g) => whole.has(g) || defsKept.has(g);
  // Moved copies changed: the kit's text rules for them, and the sources left in place would
  // contradict it.
  const movedKept = load.groups.every((g) => !g.moved || kept(g));
  // Written at their own place: sources the kit left out, and definitions.
  const placed = load.groups.filter((g) => g.stayed || (g.defs && kept(g)));
  const fromKit = cur.map((c, j) => {
    const g = match[j] >= 0 ? load.groupOf[match[j]] : null;
    return !(g && kept(g) && (!g.moved || movedKept));
  });
  const carried = normalise ? carryEdits(load, cur, match, fromKit, placed, normalise, afterKey) : carriedRuns();
  if (!carried) return null;
  // A moved copy that is no definition stands for text of another block's source; when no source
  // written holds it (that block was edited and is written as the kit's), the copy is written.
  const written = [];
  for (const g of load.groups) if (kept(g) && !g.moved) written.push(g.source);
  for (const run of carried.values()) written.push(run.text);
  const sourceHolds = (piece) => isDefinitions(piece) || written.some((t) => t.includes(blockKey(piece)));
  let nextPlaced = 0;
  const out = blockJoiner();
  let lastFromKit = false;
  const flushStayed = (before) => {
    while (nextPlaced < placed.length && placed[nextPlaced].from <= before) {
      const g = placed[nextPlaced++];
      if ((g.defs || movedKept) && !carried.emptied.has(g)) {
        out.add(g.source);
        lastFromKit = false;
      }
    }
  };
  flushStayed(0);
  for (let j = 0; j < cur.length; j++) {
    const k = match[j];
    const g = k >= 0 ? load.groupOf[k] : null;
    if (g) flushStayed(k);
    if (carried.has(j)) {
      const run = carried.get(j);
      out.add(run.text);
      lastFromKit = false;
      j = run.end - 1;
      continue;
    }
    if (!fromKit[j]) {
      if (k === g.from && !g.moved && !g.defs) {
        out.add(g.source);
        lastFromKit = false;
      } else if (g.moved && !sourceHolds(cur[j])) {
        out.add(cur[j]);
        lastFromKit = true;
      }
    } else {
      out.add(cur[j]);
      lastFromKit = true;
    }
    // Sources the kit left out follow the block they followed.
    if (g) flushStayed(k + 1);
  }
  flushStayed(Infinity);
  // A document keeps its own ending: without a final line break when it had none.
  const text = out.text();
  return lastFromKit ? text.replace(/\n+$/, load.endsWithBreak ? '\n' : '') : text;
}

// After an edit the kit gathers every block of definitions into one at the end of the document.
// The load's blocks of definitions found there unchanged are taken out of it (they are written
// from their source, where the source had them); what is left of it is the kit's.
function takeKeptDefinitions(load, pieces) {
  const defsKept = new Set();
  const count = (map, line, n) => map.set(line, (map.get(line) || 0) + n);
  const found = new Map();
  for (const p of pieces) if (isDefinitions(p)) for (const l of blockKey(p).split('\n')) count(found, l, 1);
  if (!found.size) return { cur: pieces, defsKept };
  const taken = new Map();
  for (const g of load.groups) {
    if (!g.defs) continue;
    const need = new Map();
    for (const l of blockKey(load.kit.slice(g.from, g.to).join('')).split('\n')) if (l.trim()) count(need, l, 1);
    if ([...need].some(([l, n]) => (found.get(l) || 0) - (taken.get(l) || 0) < n)) continue;
    for (const [l, n] of need) count(taken, l, n);
    defsKept.add(g);
  }
  if (!taken.size) return { cur: pieces, defsKept };
  const cur = [];
  for (const p of pieces) {
    if (!isDefinitions(p)) {
      cur.push(p);
      continue;
    }
    const key = blockKey(p);
    const left = key.split('\n').filter((l) => {
      if (!taken.get(l)) return true;
      count(taken, l, -1);
      return false;
    });
    if (left.length) cur.push(left.join('\n') + p.slice(p.indexOf(key) + key.length));
  }
  return { cur, defsKept };
}

// Each run of the kit's pieces that stand for no kept group, and the load's pieces between the
// kept ones around it: when those are whole plain groups, the edit that turned their kit text
// into the run's is made on their source instead, and kept when the engine reads the result as
// the run. Answers, by the run's first index, its end and text; null when a run failed that finer
// groups may carry, which are made.
// Carried runs by their first index, and the left-out blocks their kit text replaces.
function carriedRuns() {
  return Object.assign(new Map(), { emptied: new Set() });
}

function carryEdits(load, cur, match, fromKit, placed, normalise, afterKey) {
  const runs = carriedRuns();
  for (let ja = 0; ja < cur.length; ja++) {
    if (!fromKit[ja]) continue;
    let jb = ja;
    while (jb < cur.length && fromKit[jb]) jb++;
    const ka = ja > 0 ? match[ja - 1] + 1 : 0;
    const kb = jb < cur.length ? match[jb] : load.kitKeys.length;
    const now = cur.slice(ja, jb).join('');
    const text = ka < kb ? carryRun(load, now, ka, kb, placed, normalise, afterKey) : null;
    // Typed into a block the kit writes as nothing (an empty quote or list item): the kit's
    // text takes that block's place.
    const empty = ka === kb && placed.find((g) => g.stayed && g.from === ka && !/\S/.test(normalise(g.source)));
    if (empty) {
      runs.emptied.add(empty);
      runs.set(ja, { end: jb, text: now });
    } else if (text !== null) runs.set(ja, { end: jb, text });
    else if (refineRange(load, ka, kb, normalise)) return null;
    ja = jb;
  }
  return runs;
}

function refineRange(load, ka, kb, normalise) {
  const around = load.groups.filter((g) => g.to > ka && g.from < kb);
  let finer = false;
  for (const g of around) finer = refineGroup(load, g, normalise) || finer;
  return finer;
}

function carryRun(load, now, ka, kb, placed, normalise, afterKey) {
  const first = load.groupOf[ka];
  const last = load.groupOf[kb - 1];
  if (!first || !last || first.from !== ka || last.to !== kb) return null;
  let source = '';
  for (let k = ka; k < kb; k = load.groupOf[k].to) {
    const g = load.groupOf[k];
    if (g.moved || !g.source) return null;
    source += g.source;
  }
  if (placed.some((g) => g.from > ka && g.from < kb)) return null;
  const was = blockKey(load.kit.slice(ka, kb).join(''));
  const want = blockKey(now);
  // The kit rewrites a block it takes a key in once more, its own way: the carried text holds
  // when the engine reads it as the kit's text either at load or after that rewrite.
  // The edit is then what the key changed in that rewrite, which may differ from the load's.
  const holds = (text) => blockKey(normalise(text)) === want || (!!afterKey && blockKey(afterKey(text)) === want);
  const rewritten = afterKey ? blockKey(afterKey(source)) : was;
  const text = carryEdit(source, rewritten !== was ? [rewritten, was] : [was], want, holds);
  // An edit that made the source the kit's text kept nothing: finer groups may keep more.
  return text !== null && text.replace(/\n+$/, '') === want ? null : text;
}

// Each of `readings` is an engine's text of `source`, `now` the same text edited: the source with
// that edit, at a place where the source reads as that text, that `holds`; else null. Only when
// no reading takes the edit alone may it take in text the engine added beside it (the empty line
// it writes into an empty fence, typed into).
function carryEdit(source, readings, now, holds) {
  const text = carryEditSomewhere(source, readings, now, holds);
  // The engine's reading ends at the block's last character; the document's line break stays.
  return text !== null && source.endsWith('\n') && !text.endsWith('\n') ? text + '\n' : text;
}

function carryEditSomewhere(source, readings, now, holds) {
  // The reading that differs least from `now` first: its difference is the key, not a rewrite.
  readings = readings.map((was) => [editSize(was, now), was]).sort((a, b) => a[0] - b[0]).map(([, was]) => was);
  // The edit is made on the whole source (the line break after an open fence is its text), then
  // on the block without the blank lines around it, which the readings do not have and which an
  // edit that takes in more must leave.
  const lead = /^(?:[ \t]*\n)*/.exec(source)[0];
  const core = source.slice(lead.length).replace(/\s+$/, '');
  const trail = source.slice(lead.length + core.length);
  const around = (text) => holds(lead + text + trail);
  for (const was of readings) {
    const whole = carryEditAnywhere(source, was, now, holds, false);
    if (whole !== null) return whole;
    const text = core !== source ? carryEditAnywhere(core, was, now, around, false) : null;
    if (text !== null) return lead + text + trail;
  }
  for (const was of readings) {
    const text = carryEditAnywhere(core, was, now, around, true);
    if (text !== null) return lead + text + trail;
  }
  for (const was of readings) {
    const text = carryEditOnLines(source, was, now, holds);
    if (text !== null) return text;
  }
  return null;
}

// A block the engine rewrote on many of its lines (definitions that lose their titles, a long
// table padded its own way) differs from its source too much to be compared whole: the edit is
// carried on the lines it touched, found by their line number when the source has as many lines
// as the engine's text, else between the nearest lines both texts hold unchanged.
function carryEditOnLines(source, was, now, holds) {
  const lead = /^(?:[ \t]*\n)*/.exec(source)[0];
  const core = source.slice(lead.length).replace(/\s+$/, '');
  const trail = source.slice(lead.length + core.length);
  const src = core.split('\n');
  const w = was.split('\n');
  const n = now.split('\n');
  const { head, tail } = commonEnds(w, n);
  let wa = head;
  let wb = w.length - tail;
  let sa = wa;
  let sb = wb;
  if (src.length !== w.length) {
    const match = alignKeys(src, w);
    while (wa > 0 && match[wa - 1] < 0) wa--;
    while (wb < w.length && match[wb] < 0) wb++;
    sa = wa > 0 ? match[wa - 1] + 1 : 0;
    sb = wb < w.length ? match[wb] : src.length;
  }
  if (wa >= wb || sa >= sb || (wa === 0 && wb === w.length)) return null;
  const before = lead + src.slice(0, sa).map((l) => l + '\n').join('');
  const after = src.slice(sb).map((l) => '\n' + l).join('') + trail;
  const text = carryEditAnywhere(src.slice(sa, sb).join('\n'), w.slice(wa, wb).join('\n'),
    n.slice(wa, n.length - (w.length - wb)).join('\n'), (t) => holds(before + t + after));
  return text === null ? null : before + text + after;
}

// How long a start and an end two texts (or lists of lines) share, the end not overlapping the start.
function commonEnds(a, b) {
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  return { head, tail };
}

// How many characters differ between the two texts' common head and tail.
function editSize(a, b) {
  const { head, tail } = commonEnds(a, b);
  return a.length + b.length - 2 * (head + tail);
}

// `wide`: only the edit taking in the text beside it; false: only the edit alone; absent: both.
function carryEditAnywhere(source, was, now, holds, wide) {
  const { head, tail } = commonEnds(was, now);
  const runs = equalRuns(source, was, 256);
  if (!runs) return null;
  // Where a place of `was` lies in the source: inside or at either end of a stretch both share.
  const places = (at) => runs.filter(([, j, n]) => j <= at && at <= j + n).map(([i, j]) => i + (at - j));
  const shared = (c) => runs.some(([, j, n]) => j <= c && c < j + n);
  const added = (at, step) => {
    let to = at;
    while (step < 0 ? to > 0 && !shared(to - 1) : to < was.length && !shared(to)) to += step;
    return to;
  };
  const typedAt = (from, to) => now.slice(from, now.length - (was.length - to));
  const spans = [];
  if (wide !== true) {
    spans.push([head, was.length - tail, typedAt(head, was.length - tail)]);
    // Keys typed over padding the engine keeps its own way (a table cell's) leave the source's.
    if (spans[0][2] && /^[ \t]+$/.test(was.slice(head, was.length - tail))) spans.unshift([head, head, spans[0][2]]);
  }
  // Only white space the engine added: a wider stretch would put the engine's text in the source's place.
  const wider = [added(head, -1), added(was.length - tail, 1)];
  const besides = was.slice(wider[0], head) + was.slice(was.length - tail, wider[1]);
  if (wide !== false && besides && !/\S/.test(besides)) spans.push([...wider, typedAt(...wider)]);
  const tried = new Set();
  const attempt = (x, y, typed) => {
    if (y < x || tried.has(x + ',' + y + typed)) return null;
    tried.add(x + ',' + y + typed);
    const text = source.slice(0, x) + typed + source.slice(y);
    return holds(text) ? text : null;
  };
  for (const [from, to, typed] of spans) {
    const starts = places(from);
    const ends = from === to ? starts : places(to);
    for (const x of starts) {
      for (const y of ends) {
        const text = attempt(x, y, typed);
        if (text !== null) return text;
      }
    }
  }
  // Keys typed beside text the engine decoded or dropped (an entity, a title) go somewhere in the
  // source's stretch that the reading does not share, tried from its start; in a block small
  // enough that the engine's reading of each try stays cheap.
  if (wide === true || spans.length !== 1 || spans[0][0] !== spans[0][1] || source.length > 4096) return null;
  const [at, , typed] = spans[0];
  for (let r = 1; r < runs.length; r++) {
    const [i1, j1, n1] = runs[r - 1];
    const [i2, j2] = runs[r];
    if (j1 + n1 > at || at > j2 || i2 - (i1 + n1) > 64) continue;
    for (let x = i1 + n1; x <= i2; x++) {
      const text = attempt(x, x, typed);
      if (text !== null) return text;
    }
  }
  return null;
}

// The stretches two texts share, in order, as [index in a, index in b, length], by the shortest
// edit (Myers); null when more than `limit` characters differ.
function equalRuns(a, b, limit) {
  const { head, tail } = commonEnds(a, b);
  const n = a.length - head - tail;
  const m = b.length - head - tail;
  const off = limit + 1;
  const v = new Int32Array(2 * off + 1);
  const trace = [];
  let found = -1;
  for (let d = 0; d <= limit && found < 0; d++) {
    trace.push(v.slice(off - d - 1, off + d + 2));
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[off + k - 1] < v[off + k + 1]) ? v[off + k + 1] : v[off + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[head + x] === b[head + y]) {
        x++;
        y++;
      }
      v[off + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return null;
  // Back through the trace: each step is one character left out of a or b, then a shared stretch.
  const runs = [];
  let x = n;
  let y = m;
  for (let d = found; d > 0; d--) {
    const prev = trace[d];
    const get = (k) => prev[k + d + 1];
    const k = x - y;
    const down = k === -d || (k !== d && get(k - 1) < get(k + 1));
    const pk = down ? k + 1 : k - 1;
    const px = get(pk);
    const py = px - pk;
    const sx = down ? px : px + 1;
    const sy = sx - k;
    if (x > sx) runs.push([head + sx, head + sy, x - sx]);
    x = px;
    y = py;
  }
  if (x > 0) runs.push([head, head, x]);
  runs.reverse();
  if (head) {
    if (runs.length && runs[0][0] === head && runs[0][1] === head) runs[0] = [0, 0, runs[0][2] + head];
    else runs.unshift([0, 0, head]);
  }
  runs.push([a.length - tail, b.length - tail, tail]);
  return runs;
}

/* ---------- what the engine must not see as written ---------- */

// Not the `<![` that opens raw markup.
const ALT_WITH_MARKUP = /(?<!<)!\[([^\]\n]*[<>][^\]\n]*)\]/g;

// A line without its first four columns of indent.
function outdent(line) {
  let cols = 0;
  let i = 0;
  while (i < line.length && cols < 4 && (line[i] === ' ' || line[i] === '\t')) {
    cols += line[i] === '\t' ? 4 - (cols % 4) : 1;
    i++;
  }
  return (cols > 4 ? ' '.repeat(cols - 4) : '') + line.slice(i);
}

// Indented code as a fenced block of the same text: the engine reads indented code as a paragraph.
function fencedCode(lines) {
  const body = lines.map(outdent);
  let longest = 2;
  for (const l of body) {
    const m = /^ {0,3}(`+)/.exec(l);
    if (m) longest = Math.max(longest, m[1].length);
  }
  const fence = '`'.repeat(longest + 1);
  return [fence, ...body, fence];
}

// The engine writes an autolink as a link whose text is the address as it stands, unescaped: a
// backslash, bracket, star, underscore, tilde, dollar or entity in it then reads as Markdown. Such
// an autolink is given as that link with its text escaped and its address as a reader resolves it.
const AUTOLINK = /<([A-Za-z][A-Za-z0-9.+-]{1,31}:[^<>\x00-\x20]*)>/g;
const AUTOLINK_START = /^ {0,3}<[A-Za-z][A-Za-z0-9.+-]{1,31}:/;
const AUTOLINK_MARKUP = /[\\`*_[\]~$]|&#?[0-9A-Za-z]+;/;

function linkOfAutolink(all, url) {
  if (!AUTOLINK_MARKUP.test(url)) return all;
  let href;
  try {
    href = url.replace(/%(?![0-9A-Fa-f]{2})|[^A-Za-z0-9;/?:@&=+$,\-_.!~*'()#%]/gu, (c) => encodeURIComponent(c));
  } catch {
    return all;
  }
  let depth = 0;
  for (const ch of href) {
    depth += ch === '(' ? 1 : ch === ')' ? -1 : 0;
    if (depth < 0) return all;
  }
  if (depth) return all;
  return '[' + url.replace(/[\\`*_[\]&~$<>!|]/g, '\\$&') + '](' + href.replace(/&/g, '&amp;') + ')';
}

// The text as the kit's engine should read it so that its rewrite keeps the meaning: indented code
// stays code, markup in an image's alt text stays text (the engine would build an element of it),
// an autolink keeps its text. Lines with code spans and HTML blocks are left as they are.
// A definition whose destination goes on after a parenthesis that closes: the label and spaces,
// the destination.
const DEF_WITH_PAREN = /^( {0,3}\[(?:[^\]\\]|\\.)+\]:[ \t]*)([^\s<]*\)[^\s]+)/;

// The engine reads no definition whose destination goes on after a closing parenthesis (an
// anchor such as `#toJSON()_behavior`); escaped, its parentheses give the same address.
function escapedParens(line) {
  return line.replace(DEF_WITH_PAREN, (all, label, dest) =>
    label + dest.replace(/(\\*)([()])/g, (m, slashes, paren) => (slashes.length % 2 ? m : slashes + '\\' + paren)));
}

function guardForEngine(md) {
  if (!md.includes('![') && !/(?:^|\n)(?: {4}|\t| {1,3}\t)/.test(md) && !(md.includes('<') && md.search(AUTOLINK) >= 0) &&
    !/\]:[ \t]*[^\s<]*\)\S/.test(md)) return md;
  const lines = md.split('\n');
  const out = [];
  let fence = null;
  let prevBlank = true;
  let list = false;
  let html = false;
  let defs = false;
  let code = null;
  const endCode = () => {
    let blanks = 0;
    while (blanks < code.length && /^[ \t]*$/.test(code[code.length - 1 - blanks])) blanks++;
    out.push(...fencedCode(code.slice(0, code.length - blanks)), ...code.slice(code.length - blanks));
    code = null;
  };
  for (const line of lines) {
    if (fence) {
      if (fence.end.test(line)) fence = null;
      out.push(line);
      continue;
    }
    const blank = /^[ \t]*$/.test(line);
    const indent = indentOf(line);
    // Indented code: after a blank line, outside a list (there it is the item's text).
    if (code && (blank || indent >= 4)) {
      code.push(line);
      continue;
    }
    if (code) endCode();
    if (blank) {
      prevBlank = true;
      html = false;
      defs = false;
      out.push(line);
      continue;
    }
    if (indent >= 4 && !list && prevBlank) {
      code = [line];
      continue;
    }
    if (prevBlank && indent === 0 && !BLOCK_LIST_MARK.test(line)) list = false;
    if (indent < 4 && BLOCK_LIST_MARK.test(line)) list = true;
    const htmlStart = prevBlank && /^ {0,3}</.test(line) && !AUTOLINK_START.test(line);
    if (htmlStart) html = true;
    // A definition starts after a blank line or another definition, never inside a paragraph.
    const definition = !list && !html && BLOCK_REF_DEF.test(line) && (defs || prevBlank);
    defs = definition;
    prevBlank = false;
    if (indent < 4 && (BLOCK_FENCE.test(line) || htmlStart)) fence = blockOpener(line, false);
    let guarded = definition ? escapedParens(line) : line;
    if (!fence && line.includes('![')) {
      guarded = guarded.replace(ALT_WITH_MARKUP, (all, alt) => '![' + alt.replace(/</g, '&lt;').replace(/>/g, '&gt;') + ']');
    }
    if (!fence && !html && !line.includes('`') && line.includes('<')) guarded = guarded.replace(AUTOLINK, linkOfAutolink);
    out.push(guarded);
  }
  if (code) endCode();
  return out.join('\n');
}

// The engine decodes entities when it reads a code block's text back from the view (on every key
// in that block, and for the Markdown of the view), so an entity written in code, shown as text,
// comes back as that text only escaped once more. Front matter it reads as written.
const CODE_IN_VIEW = /(<pre class="vditor-ir__marker--pre[^"]*"><code(?![^>]*data-type="yaml-front-matter")[^>]*>)([\s\S]*?)(?=<\/code>)/g;

// A code span whose text begins or ends with a backtick is shown with a space inside that mark
// only; written so, one space stays in the code. Both marks then get their space, which a reader
// strips again.
const CODE_SPAN_IN_VIEW = /(<span data-type="code" class="vditor-ir__node[^"]*"><span class="vditor-ir__marker">`+)( ?)(<\/span><code[^>]*>(?:(?!<\/code>)[\s\S])*<\/code><span class="vditor-ir__marker">)( ?)(?=`+<\/span>)/g;

// The engine, building a fence's view anew with the caret after a line of its text that begins
// with the fence's own marks (an info-like word after them, or indented four), takes that line for
// the fence's end and drops or joins the text. Such a fence is given longer marks, which no line
// of its text reaches.
const FENCE_IN_VIEW = /(<span data-type="code-block-open-marker">)([`~]{3,})(<\/span>(?:(?!code-block-open-marker)[\s\S])*?<pre class="vditor-ir__marker--pre[^"]*"><code[^>]*>)((?:(?!<\/code>)[\s\S])*)(<\/code><\/pre>(?:(?!code-block-open-marker)[\s\S])*?<span data-type="code-block-close-marker">)([`~]{3,})(?=<\/span>)/g;

function longerFence(all, open, marks, middle, text, close, closing) {
  const mark = marks[0];
  let need = marks.length;
  for (const line of text.replace(/<wbr>/g, '').split('\n')) {
    const m = /^([ \t]*)(`+|~+)(.*)$/.exec(line);
    if (!m || m[2][0] !== mark || m[2].length < marks.length) continue;
    if (indentOf(m[1]) >= 4 || /\S/.test(m[3])) need = Math.max(need, m[2].length + 1);
  }
  if (need === marks.length) return all;
  return open + mark.repeat(need) + middle + text + close + (closing[0] === mark ? mark.repeat(need) : closing);
}

function guardViewForEngine(html) {
  let view = html;
  if (view.includes('code-block-open-marker')) view = view.replace(FENCE_IN_VIEW, longerFence);
  if (view.includes('&amp;')) {
    view = view.replace(CODE_IN_VIEW, (all, open, text) => open + text.replace(/&amp;(?=#?[0-9A-Za-z]+;)/g, '&amp;amp;'));
  }
  if (view.includes('data-type="code"')) {
    view = view.replace(CODE_SPAN_IN_VIEW, (all, open, a, middle, b) => (a === b ? all : open + ' ' + middle + ' '));
  }
  return view;
}

// The engine shows an HTML block's rendering as its raw markup inside the block's own elements. An
// end tag there that closes nothing the block opened (the `</div>` a README puts after a blank
// line) closes the block itself when the view is built, and the text after it spills out as a
// paragraph of its own, which the engine then writes twice. Each such rendering is given without
// its stray end tags: the block's own engine output, rendered alone, tells where its markup ends.
// The source may hold the kit's caret mark.
const HTML_BLOCK_SOURCE = /<code data-type="html-block">((?:[^<]|<wbr>)*)<\/code><\/pre><pre class="vditor-ir__preview" data-render="2">/g;
const HTML_BLOCK_ALONE = /^<div data-block="0" data-type="html-block" class="vditor-ir__node"><pre class="vditor-ir__marker--pre vditor-ir__marker"><code data-type="html-block">[^<]*<\/code><\/pre><pre class="vditor-ir__preview" data-render="2">([\s\S]*)<\/pre><\/div>$/;
const MARKUP_TAG = /<(\/?)([A-Za-z][A-Za-z0-9-]*)(?:[^>"']|"[^"]*"|'[^']*')*?(\/?)>/g;
const VOID_TAGS = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr']);

function unescapeMarkup(text) {
  return text.replace(/&(lt|gt|quot|#39|amp);/g, (all, name) => ({ lt: '<', gt: '>', quot: '"', '#39': "'", amp: '&' })[name]);
}

// Markup without the end tags that close no element it opened itself.
function withoutStrayEndTags(markup) {
  const open = [];
  return markup.replace(MARKUP_TAG, (tag, end, name, selfClosing) => {
    const lower = name.toLowerCase();
    if (!end) {
      if (!selfClosing && !VOID_TAGS.has(lower)) open.push(lower);
      return tag;
    }
    const at = open.lastIndexOf(lower);
    if (at < 0) return '';
    open.length = at;
    return tag;
  });
}

// `renderAlone(md)` is the engine's view of one piece of Markdown.
function guardViewFromEngine(view, renderAlone) {
  if (!view.includes('data-type="html-block"')) return view;
  let out = '';
  let done = 0;
  HTML_BLOCK_SOURCE.lastIndex = 0;
  for (let m = HTML_BLOCK_SOURCE.exec(view); m; m = HTML_BLOCK_SOURCE.exec(view)) {
    const source = unescapeMarkup(m[1].replace(/<wbr>/g, ''));
    if (!source.includes('</')) continue;
    const alone = HTML_BLOCK_ALONE.exec(renderAlone(source));
    const start = m.index + m[0].length;
    if (!alone || !view.startsWith(alone[1] + '</pre></div>', start)) continue;
    const shown = withoutStrayEndTags(alone[1]);
    if (shown === alone[1]) continue;
    out += view.slice(done, start) + shown;
    done = start + alone[1].length;
    HTML_BLOCK_SOURCE.lastIndex = done;
  }
  return out + view.slice(done);
}

// A load's source and the kit's text of it; grouped the first time an edited text is asked for.
function keepBlocks(source, loaded) {
  return { source, loaded, grouped: null };
}

function sourceOfBlocks(load, now, normalise, afterKey) {
  if (now === load.loaded) return load.source;
  if (!load.grouped) load.grouped = groupLoad(load.source, load.loaded);
  for (;;) {
    const text = restoreBlocks(load.grouped, now, normalise, afterKey);
    if (text !== null) return text;
  }
}
