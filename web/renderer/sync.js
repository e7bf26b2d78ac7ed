'use strict';
// Folder sync: the open folder against a remote store, compared three ways with the state both
// sides had after the last complete run; the status button and the automatic schedule.
(function () {
  // The limits the stores read by are the local listing's too: no download may take the folder
  // past them.
  const MAX_FILE = STORE_MOST_FILE_BYTES;
  const DEEPEST_FOLDER = STORE_MOST_DEPTH;
  const MOST_FILES = STORE_MOST_FILES;
  const NAMES_SHOWN = 3;
  const NAME_SHOWN_CHARS = 40;
  // The longest file name, in bytes, that common file systems take.
  const NAME_MOST_BYTES = 255;
  // Transport failures one after another mean the server is gone, not one file.
  const LOST_IN_A_ROW = 3;
  // Uploads sent by one call: S3 signs each at the call's start and refuses a signature more than
  // 15 minutes old, so a call also stops at a size that a slow line still sends well within that.
  const UP_AT_ONCE = 100;
  const UP_AT_ONCE_BYTES = 8 << 20;
  const AFTER_SAVE_MS = 30000;
  const START_RUN_MS = 8000;
  const SETTINGS_POLLS = 50;
  const SETTINGS_POLL_MS = 100;
  // Browsers run a longer interval at once; an odd setting must not turn into a run per tick.
  const LONGEST_TIMER_MS = 2147483647;
  const KINDS = ['syncing', 'ok', 'error'];
  const LAST_NAME = 'sync-last';
  const PROVIDER_LABELS = { webdav: 'WebDAV', s3: 'S3 存储桶' };
  const TRASH_NOTE =
    '同步时删除的文件不会直接删掉，而是移到远程目录下的 .penlume-trash 文件夹（按日期分组），需要时可以用网盘客户端找回。';

  const syncState = { running: false, last: 0, error: '', progress: '' };
  let shownKind = null;
  let intervalTimer = null;
  let afterSaveTimer = null;

  /* ---------- settings and names ---------- */

  function syncConfig() {
    return (state.settings && state.settings.sync) || {};
  }

  function providerOff(cfg) {
    return !cfg.provider || cfg.provider === 'off';
  }

  function autoOn(cfg) {
    return !!cfg.auto && !providerOff(cfg);
  }

  const onWindows = () => platformInfo.platform === 'win32';

  function errorText(e) {
    return e && e.message ? String(e.message) : String(e);
  }

  // Case tells folders apart except on Windows, so only there does the key ignore it.
  async function baselineName(folder, cfg) {
    const values = [onWindows() ? folder.toLowerCase() : folder];
    for (const key of ['provider', 'url', 'remoteDir', 'endpoint', 'bucket', 'prefix']) {
      values.push(cfg[key] === undefined || cfg[key] === null ? '' : String(cfg[key]));
    }
    values.push('');
    return 'sync-' + (await sha256(values.join('|'))).slice(0, 24);
  }

  // "\" is a name character outside Windows: there the separator is always "/".
  function localPathOf(folder, rel) {
    if (onWindows() && folder.includes('\\')) return folder.replace(/[\\/]+$/, '') + '\\' + rel.replace(/\//g, '\\');
    return folder.replace(/\/+$/, '') + '/' + rel;
  }

  // Paths the local listing never shows: syncing them would read as a local deletion next time.
  function ignoredRel(rel) {
    return rel.split('/').some((seg) => seg === '' || seg.startsWith('.') || seg === 'node_modules' || seg === '__pycache__');
  }

  function pad2(n) {
    return String(n).padStart(2, '0');
  }

  const utf8Length = (text) => new TextEncoder().encode(text).length;

  function conflictParts(rel, when) {
    const d = when || new Date();
    const ext = (/\.[^./]+$/.exec(rel) || [''])[0];
    const stamp = d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()) + ' ' + pad2(d.getHours()) + pad2(d.getMinutes());
    return { stem: rel.slice(0, rel.length - ext.length), stamp, ext };
  }

  // The copy's file name fits one name of the file system: the stem loses whole characters from
  // its end; an extension too long to keep beside the tag is cut as part of the stem.
  function conflictCopyName(p, n) {
    const tag = ' (云端冲突 ' + p.stamp + (n > 1 ? ' ' + n : '') + ')';
    const [stem, ext] = utf8Length(tag + p.ext) < NAME_MOST_BYTES / 2 ? [p.stem, p.ext] : [p.stem + p.ext, ''];
    const tail = tag + ext;
    const cut = stem.lastIndexOf('/') + 1;
    const chars = Array.from(stem.slice(cut));
    const room = NAME_MOST_BYTES - utf8Length(tail);
    let bytes = utf8Length(chars.join(''));
    while (bytes > room) bytes -= utf8Length(chars.pop());
    return stem.slice(0, cut) + chars.join('') + tail;
  }

  function conflictName(rel, when) {
    return conflictCopyName(conflictParts(rel, when), 1);
  }

  /* ---------- status button ---------- */

  function ageText(now) {
    if (!syncState.last) return '还没有同步过';
    const ago = (now || Date.now()) - syncState.last;
    if (ago < 60000) return '刚刚同步';
    if (ago < 3600000) return Math.round(ago / 60000) + ' 分钟前同步';
    return new Date(syncState.last).toLocaleString('zh-CN', { hour12: false });
  }

  function syncTooltip(off) {
    if (off) return '还没有设置同步，点击进行设置';
    if (syncState.running) return syncState.progress || '同步中…';
    if (syncState.error) return '上次同步失败：' + syncState.error + '\n点击重试';
    return ageText() + '\n点击立即同步，右键更多选项';
  }

  function renderSyncStatus(kind) {
    if (kind) shownKind = kind;
    const btn = document.getElementById('btn-sync');
    if (!btn) return;
    const off = providerOff(syncConfig());
    btn.classList.toggle('off', off);
    for (const k of KINDS) btn.classList.toggle(k, k === shownKind);
    btn.title = syncTooltip(off);
  }

  function setProgress(text) {
    syncState.progress = text;
    renderSyncStatus(syncState.running ? 'syncing' : undefined);
  }

  function openSyncSettings() {
    runCommand('preferences', 'sync');
  }

  function folderTitle(folder) {
    return basename(String(folder).replace(/[\\/]+$/, '')) || folder;
  }

  function showTrashNote() {
    if (window.api && typeof window.api.alertBox === 'function') window.api.alertBox('云端回收站', TRASH_NOTE);
    else toast('删除的文件在远程目录的 .penlume-trash 文件夹里');
  }

  function syncMenuItems() {
    let info = esc(ageText());
    const label = PROVIDER_LABELS[syncConfig().provider];
    if (state.folder && label) info += '<br>' + esc(folderTitle(state.folder)) + ' ⇄ ' + label;
    return [
      { info },
      '-',
      { label: '立即同步', run: () => runSync() },
      { label: '同步设置…', run: openSyncSettings },
      { label: '打开云端回收站说明', run: showTrashNote },
    ];
  }

  function onSyncButtonMenu(e) {
    e.preventDefault();
    closeCtx();
    ctxMenu.className = 'ctx-panel';
    renderItems(ctxMenu, syncMenuItems(), 0);
    ctxMenu.hidden = false;
    placeMenu(ctxMenu, e.clientX, e.clientY - 160);
  }

  function onSyncButtonClick() {
    if (providerOff(syncConfig())) openSyncSettings();
    else runSync();
  }

  /* ---------- one run ---------- */

  function entriesOf(listing) {
    if (listing && typeof listing.get === 'function' && typeof listing[Symbol.iterator] === 'function') return new Map(listing);
    return new Map(Object.entries(listing || {}));
  }

  function baselineFiles(value) {
    const files = value && typeof value === 'object' && value.files && typeof value.files === 'object' ? value.files : {};
    return new Map(Object.entries(files).filter(([rel, b]) => b && typeof b === 'object' && !ignoredRel(rel)));
  }

  // A local name that is not UTF-8 comes marked unusable: it can be named, never synced.
  function localEntries(list, unusable) {
    const out = new Map();
    for (const f of Array.isArray(list) ? list : []) {
      if (!f || typeof f.path !== 'string' || ignoredRel(f.path)) continue;
      if (f.unusable) unusable.add(f.path);
      else out.set(f.path, { size: Number(f.size) || 0, mtime: Number(f.mtime) || 0 });
    }
    return out;
  }

  // A name read with U+FFFD in it was no UTF-8 on the server: it could never be asked for again.
  function remoteEntries(listing, unusable) {
    const out = new Map();
    for (const [rel, r] of entriesOf(listing)) {
      if (!r || ignoredRel(rel)) continue;
      if (!rel.includes('\ufffd')) out.set(rel, r);
      else if (unusable) unusable.add(rel);
    }
    return out;
  }

  // "café" typed on one system and stored decomposed by another is one file: names are compared in
  // NFC, and each side keeps its own spelling. The remote entry is filed under the local spelling,
  // or the baseline's when the local file is gone.
  function matchSpellings(local, remote, base, alias) {
    const byNfc = new Map();
    for (const rel of base.keys()) byNfc.set(rel.normalize('NFC'), rel);
    for (const rel of local.keys()) byNfc.set(rel.normalize('NFC'), rel);
    for (const [rel, r] of [...remote]) {
      if (local.has(rel) || base.has(rel)) continue;
      const mine = byNfc.get(rel.normalize('NFC'));
      if (mine === undefined || remote.has(mine) || alias.has(mine)) continue;
      remote.delete(rel);
      remote.set(mine, r);
      alias.set(mine, rel);
    }
  }

  function remoteRel(run, rel) {
    return run.alias.get(rel) || rel;
  }

  function unionOrder(local, remote, base) {
    const seen = new Set(local.keys());
    for (const rel of remote.keys()) seen.add(rel);
    for (const rel of base.keys()) seen.add(rel);
    return [...seen];
  }

  function guardTrips(dels, base, local, remote) {
    if (!dels) return false;
    const total = Math.max(1, base.size);
    const lists = (side) => [...base.keys()].some((rel) => side.has(rel));
    const sideEmpty = base.size > 0 && (!lists(local) || !lists(remote));
    return sideEmpty || (dels >= 3 && dels / total >= 0.5) || (dels >= 10 && dels / total > 0.3);
  }

  async function confirmDeletions(counts, silent) {
    const dels = counts.delLocal + counts.delRemote;
    if (silent) throw new Error('这次同步要删除 ' + dels + ' 个文件，比例过大，已暂停自动同步。请手动点“立即同步”确认');
    const choice = await window.api.ask({
      message: '这次同步要删除 ' + dels + ' 个文件，确定继续吗？',
      detail:
        '本地删除 ' + counts.delLocal + ' 个（进系统回收站）、云端删除 ' + counts.delRemote + ' 个（移到云端 .penlume-trash 文件夹）。' +
        '\n如果你没有删除过这么多文件，可能是同步地址填错了，建议点“取消”检查设置。',
      buttons: ['继续同步', '取消'],
      defaultId: 1,
      cancelId: 1,
    });
    return choice === 0;
  }

  // Everything one run needs, shared by the planning and the jobs. `refused` holds the paths
  // left alone, by reason, for the report; `room` the files the folder may still gain.
  function makeRun(folder, store, local) {
    return {
      store,
      folder,
      stats: { up: 0, down: 0, delLocal: 0, delRemote: 0, conflict: 0, skipped: 0 },
      next: new Map(),
      untokened: new Set(),
      refused: { big: new Set(), taken: new Set(), name: new Set(), limit: new Set(), encoding: new Set(), localEncoding: new Set() },
      // Jobs that could not be done: { rel, why }, in order.
      failed: [],
      // Local spelling -> the server's, where the two differ only in Unicode normalisation.
      alias: new Map(),
      room: MOST_FILES - local.size,
      path: (rel) => localPathOf(folder, rel),
    };
  }

  // The sync's own looks and writes below the folder: the native side walks down from the folder
  // and follows no link on the way, so a link, a FIFO or a linked folder is never written through.

  // A local failure names the file and the side, as a store's does.
  async function onDisk(what, rel, work) {
    try {
      return await work;
    } catch (e) {
      throw new Error(what + ' ' + rel + ' 失败：' + errorText(e));
    }
  }

  // A FileStat, null for nothing there, or { refused: 'taken' | 'name' }.
  function lookBelow(run, rel) {
    return onDisk('查看本地', rel, window.api.statFile(run.path(rel), run.folder));
  }

  // A store's request by path failed on the local file: named as any local failure is.
  async function byPath(what, rel, work) {
    try {
      return await work;
    } catch (e) {
      if (e && e.local) throw new Error(what + ' ' + rel + ' 失败：' + errorText(e));
      throw e;
    }
  }

  // The job is left for the next run: the baseline keeps what it held for the path.
  function leaveUndone(run, job, e) {
    if (job.b && !run.next.has(job.rel)) run.next.set(job.rel, job.b);
    if (e) run.failed.push({ rel: job.rel, why: errorText(e) });
  }

  // Every folder some path runs through: a file of one of those names cannot sit beside it.
  function foldersOf(...listings) {
    const out = new Set();
    for (const listing of listings) {
      for (const rel of listing.keys()) {
        for (let cut = rel.indexOf('/'); cut > 0; cut = rel.indexOf('/', cut + 1)) out.add(rel.slice(0, cut));
      }
    }
    return out;
  }

  // A new local file must keep the folder within what the local listing reads.
  function roomFor(run, rel) {
    if (rel.split('/').length - 1 > DEEPEST_FOLDER || run.room <= 0) {
      run.refused.limit.add(rel);
      return false;
    }
    return true;
  }

  // Hashed on the native side: the bytes never come into the page.
  async function hashLocal(run, rel) {
    return (await onDisk('读取本地', rel, window.api.hashFile(run.path(rel), run.folder))).sha256;
  }

  function tooLarge(run, rel) {
    run.stats.skipped++;
    run.refused.big.add(rel);
  }

  // Decides every path; answers the jobs in decision order.
  async function plan(run, local, remote, base) {
    const jobs = [];
    const folders = foldersOf(local, remote);
    for (const rel of unionOrder(local, remote, base)) {
      const l = local.get(rel);
      const r = remote.get(rel);
      const b = base.get(rel);
      if ((l && l.size > MAX_FILE) || (r && Number(r.size) > MAX_FILE)) {
        tooLarge(run, rel);
        if (b) run.next.set(rel, b);
        continue;
      }
      // S3 holds "same" beside "same/x.md"; a folder holds one or the other. The folder's files go on.
      if (folders.has(rel) && (l || r)) {
        leaveUndone(run, { rel, b }, new Error(rel + '：和同名的文件夹冲突，文件和文件夹不能同名'));
        continue;
      }
      let localChanged = false;
      if (l && b && !(l.size === b.lsize && l.mtime === b.lmtime)) {
        try {
          localChanged = (await hashLocal(run, rel)) !== b.lhash;
        } catch (e) {
          leaveUndone(run, { rel, b }, e);
          continue;
        }
      }
      const remoteChanged = !!(r && b) && r.token !== b.rtoken;
      const job = (kind) => jobs.push({ kind, rel, l, r, b });
      if (!b) {
        if (l && r) job('compare');
        else if (l) job('up');
        else job('down');
      } else if (l && r) {
        if (localChanged && remoteChanged) job('compare');
        else if (localChanged) job('up');
        else if (remoteChanged) job('down');
        else run.next.set(rel, { lsize: l.size, lmtime: l.mtime, lhash: b.lhash, rtoken: b.rtoken });
      } else if (r) {
        job(remoteChanged ? 'down' : 'delRemote');
      } else if (l) {
        job(localChanged ? 'up' : 'delLocal');
      }
    }
    return jobs;
  }

  function record(run, rel, entry) {
    run.next.set(rel, entry);
    if (!entry.rtoken) run.untokened.add(rel);
  }

  // A file the listing showed must still be as listed; one it did not show must still be absent.
  // Whatever else stands there (a link, a FIFO, a folder) counts as present and is named.
  async function stillAsListed(run, rel, l) {
    const st = await lookBelow(run, rel);
    if (st && st.refused) {
      run.refused[st.refused].add(rel);
      return false;
    }
    if (!l) return st === null || st === undefined;
    return !!st && st.size === l.size && st.mtime === l.mtime;
  }

  // Null when no copy can be named next to rel.
  async function freeConflictName(run, rel, local, remote) {
    const p = conflictParts(rel);
    for (let n = 1; ; n++) {
      const name = conflictCopyName(p, n);
      if (local.has(name) || remote.has(name) || run.next.has(name)) continue;
      const st = await lookBelow(run, name);
      if (st === null || st === undefined) return name;
      if (st.refused === 'name') {
        run.refused.name.add(rel);
        return null;
      }
    }
  }

  // The file goes from its path to the server, or went already with others (`ahead`, see
  // `sendAhead`); the hash recorded is that of the bytes sent.
  async function upload(run, rel, l, ahead) {
    const sending = ahead ? Promise.resolve().then(() => putResult(ahead)) : run.store.putFile(remoteRel(run, rel), run.path(rel), run.folder);
    const sent = await byPath('读取本地', rel, sending);
    record(run, rel, { lsize: l.size, lmtime: l.mtime, lhash: sent.hash, rtoken: sent.token || null });
  }

  // The uploads that follow job i go out together, one page call for many files; each job then
  // finds its outcome on itself. A job the call did not get to is sent on its own when its turn
  // comes, so a server that stopped answering is noticed as before.
  async function sendAhead(run, jobs, i) {
    const batch = [];
    let bytes = 0;
    for (let j = i; j < jobs.length && jobs[j].kind === 'up' && !jobs[j].ahead && batch.length < UP_AT_ONCE; j++) {
      if (batch.length && bytes + jobs[j].l.size > UP_AT_ONCE_BYTES) break;
      bytes += jobs[j].l.size;
      batch.push(jobs[j]);
    }
    if (batch.length < 2) return;
    const items = batch.map((job) => ({ rel: remoteRel(run, job.rel), file: run.path(job.rel), root: run.folder }));
    let outcomes;
    try {
      outcomes = await run.store.putFiles(items);
    } catch {
      // The call itself failed: each job goes on its own and meets the trouble there.
      return;
    }
    batch.forEach((job, k) => {
      if (outcomes[k]) job.ahead = outcomes[k];
    });
  }

  const JOBS = {
    async up(run, { rel, l, ahead }) {
      await upload(run, rel, l, ahead);
      run.stats.up++;
    },
    async down(run, { rel, l, r, b }) {
      const keep = () => {
        if (b) run.next.set(rel, b);
      };
      if ((!l && !roomFor(run, rel)) || !(await stillAsListed(run, rel, l))) return keep();
      // Saved straight into the path, put in place only while it still holds what was listed.
      const expect = l ? { size: l.size, mtime: l.mtime } : null;
      let saved;
      try {
        saved = await byPath('写入本地', rel, run.store.getFile(remoteRel(run, rel), run.path(rel), run.folder, expect));
      } catch (e) {
        // A server sending more than the limit, whatever its listing said, costs this file only.
        if (!e.cutOff) throw e;
        tooLarge(run, rel);
        return keep();
      }
      if (saved.refused) {
        if (saved.refused === 'taken') run.refused.taken.add(rel);
        return keep();
      }
      if (!l) run.room--;
      record(run, rel, { lsize: saved.size, lmtime: saved.mtime, lhash: saved.sha256, rtoken: r.token || null });
      run.stats.down++;
    },
    async delRemote(run, { rel, b }) {
      // A file made again locally since the listing is no deletion.
      if (!(await stillAsListed(run, rel, null))) {
        run.next.set(rel, b);
        return;
      }
      await run.store.remove(remoteRel(run, rel));
      run.stats.delRemote++;
    },
    async delLocal(run, { rel, l, b }) {
      const path = run.path(rel);
      if (!(await stillAsListed(run, rel, l))) {
        run.next.set(rel, b);
        return;
      }
      const res = await window.api.fileOp('trash', path).catch((e) => ({ error: errorText(e) }));
      if (res && res.error) throw new Error('移到本地回收站 ' + rel + ' 失败：' + String(res.error));
      run.stats.delLocal++;
    },
    // Both sides hashed where they are; only a difference brings the remote file down, into
    // its copy's path, from where it goes up under that name.
    async compare(run, { rel, l, r, b }, local, remote) {
      const keep = () => {
        if (b) run.next.set(rel, b);
      };
      // The two hashes are taken at once: neither waits on the other's round trip.
      const [mine, theirs] = await Promise.allSettled([hashLocal(run, rel), run.store.getHash(remoteRel(run, rel))]);
      if (mine.status === 'rejected') throw mine.reason;
      if (theirs.status === 'rejected') throw theirs.reason;
      const localHash = mine.value;
      const remoteHash = theirs.value.sha256;
      if (localHash === remoteHash) {
        record(run, rel, { lsize: l.size, lmtime: l.mtime, lhash: localHash, rtoken: r.token || null });
        return;
      }
      const copy = roomFor(run, rel) ? await freeConflictName(run, rel, local, remote) : null;
      if (!copy) return keep();
      const saved = await byPath('写入本地', copy, run.store.getFile(remoteRel(run, rel), run.path(copy), run.folder, null));
      if (saved.refused) {
        if (saved.refused === 'taken') run.refused.taken.add(copy);
        return keep();
      }
      run.room--;
      const sent = await byPath('读取本地', copy, run.store.putFile(copy, run.path(copy), run.folder));
      record(run, copy, { lsize: saved.size, lmtime: saved.mtime, lhash: saved.sha256, rtoken: sent.token || null });
      await upload(run, rel, l);
      run.stats.conflict++;
    },
  };

  async function fillTokens(run) {
    if (!run.untokened.size) return;
    const again = remoteEntries(await run.store.list());
    for (const rel of run.untokened) {
      const r = again.get(remoteRel(run, rel));
      const entry = run.next.get(rel);
      if (r && entry) entry.rtoken = r.token || null;
    }
  }

  // `big` names the files a notice has told of, so silent runs tell of each only once.
  function baselineValue(run, time) {
    const files = Object.create(null);
    for (const [rel, entry] of run.next) files[rel] = entry;
    return { files, time, big: [...run.refused.big] };
  }

  function notedBig(value) {
    const big = value && typeof value === 'object' && Array.isArray(value.big) ? value.big : [];
    return new Set(big.filter((rel) => typeof rel === 'string'));
  }

  // The failure's own text when it names the file, else the name first; long names shortened.
  function failureText({ rel, why }) {
    return why.includes(rel) ? why.split(rel).join(shownName(rel)) : shownName(rel) + '：' + why;
  }

  // Control characters (a server's "%00") are shown as U+FFFD.
  function shownName(rel) {
    const text = rel.replace(/[\u0000-\u001f\u007f]/g, '\ufffd');
    return text.length > NAME_SHOWN_CHARS ? text.slice(0, NAME_SHOWN_CHARS - 1) + '…' : text;
  }

  // "跳过 2 个…（a.md、b.md）": the paths a run left alone, so the user can see to them.
  function refusedParts(refused) {
    const kinds = [
      ['big', '个超过 50 MB 的文件'],
      ['taken', '个本地是链接或特殊文件的路径'],
      ['name', '个本地不能用的文件名'],
      ['limit', '个超出本地 20 层或 20000 个文件上限的文件'],
      ['encoding', '个云端不是 UTF-8 编码的文件名'],
      ['localEncoding', '个本地不是 UTF-8 编码的文件名'],
    ];
    const parts = [];
    for (const [kind, what] of kinds) {
      const rels = [...refused[kind]];
      if (!rels.length) continue;
      const names = rels.slice(0, NAMES_SHOWN).map(shownName).join('、') + (rels.length > NAMES_SHOWN ? ' 等' : '');
      parts.push('跳过 ' + rels.length + ' ' + what + '（' + names + '）');
    }
    return parts;
  }

  function report(stats, refused, failed, silent) {
    const left = refusedParts(refused);
    const parts = [];
    if (stats.up) parts.push('上传 ' + stats.up);
    if (stats.down) parts.push('下载 ' + stats.down);
    if (stats.delRemote) parts.push('云端删除 ' + stats.delRemote);
    if (stats.delLocal) parts.push('本地删除 ' + stats.delLocal);
    parts.push(...left);
    if (failed.length) {
      const names = failed.slice(0, NAMES_SHOWN).map(failureText).join('；') + (failed.length > NAMES_SHOWN ? ' 等' : '');
      const conflicts = stats.conflict ? '。有 ' + stats.conflict + ' 个文件两边都改过，云端版本已另存为“(云端冲突 …)”副本' : '';
      toast('同步完成，但有 ' + failed.length + ' 个文件没有同步：' + names + (parts.length ? '。' + parts.join('，') : '') + conflicts, 8000);
    } else if (stats.conflict) {
      const also = left.length ? '。' + left.join('，') : '';
      toast('同步完成。有 ' + stats.conflict + ' 个文件两边都改过，云端版本已另存为“(云端冲突 …)”副本，请对比后合并' + also, 8000);
    } else if (!silent || parts.length) {
      toast(parts.length ? '同步完成：' + parts.join('，') : '同步完成，两边已经一致', silent ? 2500 : 3000);
    }
  }

  async function syncFolder(folder, cfg, silent) {
    if (typeof saveAllQuiet === 'function') await saveAllQuiet();
    const store = makeStore(cfg);
    const name = await baselineName(folder, cfg);
    const stored = await window.api.kvGet(name);
    const base = baselineFiles(stored);
    setProgress('读取文件列表…');
    const [localList, remoteList] = await Promise.all([window.api.listFiles(folder), store.list()]);
    const unnamed = new Set();
    const local = localEntries(localList, unnamed);
    const run = makeRun(folder, store, local);
    for (const rel of unnamed) run.refused.localEncoding.add(rel);
    const remote = remoteEntries(remoteList, run.refused.encoding);
    matchSpellings(local, remote, base, run.alias);
    for (const rel of store.tooDeep || []) run.refused.limit.add(rel);
    for (const rel of store.unusable || []) run.refused.encoding.add(rel);
    const jobs = await plan(run, local, remote, base);
    const counts = { delLocal: 0, delRemote: 0 };
    for (const j of jobs) if (j.kind in counts) counts[j.kind]++;
    if (guardTrips(counts.delLocal + counts.delRemote, base, local, remote) && !(await confirmDeletions(counts, silent))) {
      toast('已取消同步，两边都没有改动');
      renderSyncStatus('ok');
      return undefined;
    }
    // A job that cannot be done is named and left for the next run; only a server that stopped
    // answering ends the run, and what was done until then is still kept.
    let lost = null;
    for (let i = 0, inARow = 0; i < jobs.length; i++) {
      if (lost) {
        leaveUndone(run, jobs[i]);
        continue;
      }
      setProgress('同步中 ' + (i + 1) + ' / ' + jobs.length);
      try {
        if (jobs[i].kind === 'up' && !jobs[i].ahead) await sendAhead(run, jobs, i);
        await JOBS[jobs[i].kind](run, jobs[i], local, remote);
        inARow = 0;
      } catch (e) {
        leaveUndone(run, jobs[i], e);
        inARow = e && e.transport ? inARow + 1 : 0;
        if (inARow >= LOST_IN_A_ROW) lost = e;
      }
    }
    if (!lost) await fillTokens(run);
    const now = Date.now();
    await window.api.kvSet(name, baselineValue(run, now));
    syncState.last = now;
    await window.api.kvSet(LAST_NAME, { time: now, folder });
    const s = run.stats;
    if ((s.down || s.delLocal || s.conflict) && typeof reloadFolder === 'function') {
      Promise.resolve(reloadFolder()).catch((e) => console.error(e));
    }
    if (lost) throw lost;
    const noted = notedBig(stored);
    const refused = silent ? { ...run.refused, big: new Set([...run.refused.big].filter((rel) => !noted.has(rel))) } : run.refused;
    report(s, refused, run.failed, silent);
    renderSyncStatus('ok');
    return s;
  }

  async function runSync({ silent = false } = {}) {
    await settingsSecrets().catch(() => {});
    const cfg = syncConfig();
    if (providerOff(cfg)) {
      if (!silent) {
        toast('请先选择同步方式（WebDAV 或 S3）');
        openSyncSettings();
      }
      return undefined;
    }
    const folder = state.folder;
    if (!folder) {
      if (!silent) toast('先打开一个文件夹，同步的是整个文件夹');
      return undefined;
    }
    if (syncState.running) {
      if (!silent) toast('正在同步中…');
      return undefined;
    }
    syncState.running = true;
    syncState.error = '';
    renderSyncStatus('syncing');
    try {
      return await syncFolder(folder, cfg, silent);
    } catch (e) {
      syncState.error = errorText(e);
      shownKind = 'error';
      toast('同步失败：' + syncState.error, 6000, { label: '同步设置', run: openSyncSettings });
      return undefined;
    } finally {
      syncState.running = false;
      syncState.progress = '';
      renderSyncStatus();
    }
  }

  async function testSync() {
    try {
      await settingsSecrets();
      const n = await makeStore(syncConfig()).test();
      return { ok: true, msg: '连接成功 ✓ 远程目录里有 ' + n + ' 个文件' };
    } catch (e) {
      return { ok: false, msg: errorText(e) };
    }
  }

  /* ---------- schedule ---------- */

  function intervalMs(cfg) {
    const minutes = Math.max(2, Number(cfg.interval) || 10);
    return Math.min(minutes * 60000, LONGEST_TIMER_MS);
  }

  function scheduleAutoSync() {
    clearInterval(intervalTimer);
    intervalTimer = null;
    const cfg = syncConfig();
    if (!autoOn(cfg)) return;
    intervalTimer = setInterval(() => {
      if (!document.hidden) runSync({ silent: true });
    }, intervalMs(cfg));
  }

  function afterSave() {
    clearTimeout(afterSaveTimer);
    afterSaveTimer = setTimeout(() => {
      afterSaveTimer = null;
      if (autoOn(syncConfig())) runSync({ silent: true });
    }, AFTER_SAVE_MS);
  }

  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // The start-up script restores the last folder a little after the settings arrive: the age
  // text compares with that folder so it shows at once.
  async function startSchedule() {
    for (let i = 0; i < SETTINGS_POLLS && !state.settings; i++) await pause(SETTINGS_POLL_MS);
    const rec = await window.api.kvGet(LAST_NAME).catch(() => null);
    const folder = state.folder || (state.settings && state.settings.lastFolder);
    if (rec && typeof rec.time === 'number' && folder && samePath(rec.folder, folder)) syncState.last = rec.time;
    renderSyncStatus('ok');
    scheduleAutoSync();
    if (autoOn(syncConfig())) setTimeout(() => runSync({ silent: true }), START_RUN_MS);
  }

  function wireSync() {
    Object.assign(commands, {
      'sync-now': () => runSync(),
      'sync-settings': () => openSyncSettings(),
    });
    window.onDocSaved = afterSave;
    const btn = document.getElementById('btn-sync');
    if (btn) {
      btn.addEventListener('click', onSyncButtonClick);
      btn.addEventListener('contextmenu', onSyncButtonMenu);
      btn.addEventListener('mouseenter', () => renderSyncStatus());
    }
    startSchedule().catch((e) => console.error(e));
  }

  Object.assign(window, { runSync, renderSyncStatus, scheduleAutoSync, testSync, conflictName, syncState, setProgress });
  if (window.api) wireSync();
})();
