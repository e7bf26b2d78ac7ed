// Links and web addresses: Ctrl+click opens them, a pasted address becomes a link or a video
// player, and the web view itself never navigates: every address goes to the system browser.

const LINK_TLDS = 'com|cn|net|org|io|dev|ai|app|me|tv|co|info|xyz|top|site|cc|edu|gov|so|im';
const BARE_DOMAIN = new RegExp('^(?:[A-Za-z0-9-]+\\.)+(?:' + LINK_TLDS + ')(?::\\d+)?(?:$|[/?#])', 'i');
const BARE_URL = /https?:\/\/[^\s<>()"'，。；、）]+/g;
const DOC_EXT = /\.(md|markdown|mdown|mkd|txt)$/i;
const ANCHOR_FOLLOW_MS = 120;
const YT_HOSTS = new Set(['youtube.com', 'www.youtube.com', 'm.youtube.com']);
const YT_SHORT_HOST = 'youtu.be';
const YT_ID = /^[A-Za-z0-9_-]{11}$/;
const BILI_HOSTS = new Set(['bilibili.com', 'www.bilibili.com', 'm.bilibili.com']);
const BILI_PATH = /^\/video\/(BV[A-Za-z0-9]{10})\/?$/;
const START_PARAM = /^(\d+)s?$/;
const YT_ALLOW = 'accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share';

function webUrl(text) {
  const t = String(text || '').trim();
  if (/^(?:https?|mailto):/i.test(t)) return t;
  if (/^www\./i.test(t) || BARE_DOMAIN.test(t)) return 'https://' + t;
  return null;
}

/* ---------- opening targets ---------- */

function anchorKey(text) {
  return String(text).toLowerCase().replace(/\s+/g, '-');
}

// A malformed escape compares as written.
function decodedAnchor(anchor) {
  try {
    return decodeURIComponent(anchor);
  } catch {
    return anchor;
  }
}

function followAnchor(anchor) {
  const key = anchorKey(decodedAnchor(anchor));
  const index = outlineItems().findIndex((h) => anchorKey(h.text) === key);
  if (index >= 0) scrollToHeading(index);
}

async function openUrl(text) {
  const target = String(text || '').trim();
  const web = webUrl(target);
  if (web) {
    window.api.openExternal(web).catch(() => {});
    return;
  }
  if (target.startsWith('#')) {
    followAnchor(target.slice(1));
    return;
  }
  const cut = target.indexOf('#');
  const ref = cut < 0 ? target : target.slice(0, cut);
  const anchor = cut < 0 ? '' : target.slice(cut + 1);
  const path = await window.api.resolveRef(ref, state.filePath || null).catch(() => null);
  if (!path) {
    toast('找不到链接的文件：' + ref);
    return;
  }
  if (!DOC_EXT.test(path)) {
    window.api.showInFolder(path).catch(() => {});
    return;
  }
  await cmdOpenPath(path);
  if (anchor) setTimeout(() => followAnchor(anchor), ANCHOR_FOLLOW_MS);
}

function urlAtPoint(x, y) {
  const range = document.caretRangeFromPoint && document.caretRangeFromPoint(x, y);
  if (!range || range.startContainer.nodeType !== Node.TEXT_NODE) return null;
  const text = range.startContainer.data;
  const at = range.startOffset;
  for (const m of text.matchAll(BARE_URL)) {
    if (m.index <= at && at <= m.index + m[0].length) return m[0];
  }
  return null;
}

/* ---------- clicks and hints ---------- */

// The target a rendered link of the rich editor was written with.
function writtenLinkTarget(el) {
  const node = el && el.closest && el.closest('[data-type="a"]');
  const marker = node && node.querySelector('.vditor-ir__marker--link');
  return marker ? marker.textContent : null;
}

function clickTarget(e) {
  const written = writtenLinkTarget(e.target);
  if (written) return written;
  const anchor = e.target.closest && e.target.closest('a[href]');
  if (anchor) return anchor.getAttribute('href');
  return urlAtPoint(e.clientX, e.clientY);
}

function onEditorClick(e) {
  if (!(e.ctrlKey || e.metaKey)) return;
  const mount = document.getElementById('vditor');
  if (!mount || !mount.contains(e.target)) return;
  const target = clickTarget(e);
  if (!target || !target.trim()) return;
  e.preventDefault();
  e.stopPropagation();
  openUrl(target.trim());
}

function onLinkHover(e) {
  const node = e.target.closest && e.target.closest('[data-type="a"]');
  if (!node || node.title) return;
  const target = writtenLinkTarget(node);
  if (target) node.title = MOD + ' + 单击打开链接\n' + target;
}

function inEditingArea(el) {
  return !!el.closest('.vditor-ir, .vditor-sv, .vditor-wysiwyg, penlume-source');
}

function onPageClick(e) {
  if (e.defaultPrevented) return;
  const anchor = e.target.closest && e.target.closest('a[href]');
  if (!anchor || inEditingArea(anchor)) return;
  const web = webUrl(anchor.getAttribute('href'));
  if (!web) return;
  e.preventDefault();
  window.api.openExternal(web).catch(() => {});
}

function setCtrlDown(on) {
  document.body.classList.toggle('ctrl-down', on);
}

/* ---------- pasted addresses ---------- */

function youtubeId(u) {
  const host = u.hostname.toLowerCase();
  if (host === YT_SHORT_HOST) return u.pathname.split('/')[1] || '';
  if (!YT_HOSTS.has(host)) return '';
  if (u.pathname === '/watch') return u.searchParams.get('v') || '';
  const m = /^\/(?:embed|shorts|live)\/([^/]+)\/?$/.exec(u.pathname);
  return m ? m[1] : '';
}

// Only the parsed id and digits reach the player address, on the site's own player host.
function videoEmbed(address) {
  let u;
  try {
    u = new URL(String(address).trim());
  } catch {
    return null;
  }
  if (u.protocol !== 'https:' && u.protocol !== 'http:') return null;
  const id = youtubeId(u);
  if (YT_ID.test(id)) {
    const t = START_PARAM.exec(u.searchParams.get('t') || u.searchParams.get('start') || '');
    const src = 'https://www.youtube.com/embed/' + id + (t ? '?start=' + t[1] : '');
    return '<iframe src="' + esc(src) + '" title="YouTube 视频" allow="' + YT_ALLOW +
      '" referrerpolicy="strict-origin-when-cross-origin" allowfullscreen></iframe>';
  }
  const bili = BILI_HOSTS.has(u.hostname.toLowerCase()) && BILI_PATH.exec(u.pathname);
  if (bili) {
    const p = /^\d+$/.exec(u.searchParams.get('p') || '');
    const src = 'https://player.bilibili.com/player.html?bvid=' + bili[1] + (p ? '&p=' + p[0] : '') + '&autoplay=0';
    return '<iframe src="' + esc(src) + '" title="哔哩哔哩视频" allowfullscreen></iframe>';
  }
  return null;
}

const BILI_PLAYER_HOST = 'player.bilibili.com';
const YT_PLAYER_HOSTS = new Set(['www.youtube.com', 'youtube.com', 'www.youtube-nocookie.com', 'youtube-nocookie.com']);
const YT_PRIVATE_PLAYER = 'https://www.youtube-nocookie.com/';

// A frame's address as one of the two sites' players, rebuilt by the video rule; null for any other.
function videoPlayer(src) {
  let u;
  try {
    u = new URL(String(src).trim());
  } catch {
    return null;
  }
  if (u.protocol !== 'https:' && u.protocol !== 'http:') return null;
  const host = u.hostname.toLowerCase();
  const bvid = host === BILI_PLAYER_HOST && u.pathname === '/player.html' && u.searchParams.get('bvid');
  if (bvid) {
    const p = /^\d+$/.test(u.searchParams.get('p') || '') ? '?p=' + u.searchParams.get('p') : '';
    return videoEmbed('https://www.bilibili.com/video/' + bvid + p);
  }
  if (YT_PLAYER_HOSTS.has(host) && u.pathname.startsWith('/embed/')) {
    const player = videoEmbed('https://www.youtube.com' + u.pathname + u.search);
    // A player chosen on the privacy-enhanced domain stays there.
    return player && host.endsWith('youtube-nocookie.com') ? player.replace('https://www.youtube.com/', YT_PRIVATE_PLAYER) : player;
  }
  return videoEmbed(u.href);
}

// "<", ">" and unbalanced parentheses would end the link target early.
function linkTarget(address) {
  let depth = 0;
  let balanced = true;
  for (const c of address) {
    if (c === '(') depth++;
    else if (c === ')' && --depth < 0) balanced = false;
  }
  let out = address.replace(/</g, '%3C').replace(/>/g, '%3E');
  if (!balanced || depth !== 0) out = out.replace(/\(/g, '%28').replace(/\)/g, '%29');
  return out;
}

function linkText(text) {
  return text.replace(/[[\]]/g, (c) => '\\' + c);
}

function pastedLinkSV(address) {
  const area = editorEl();
  const start = area.selectionStart;
  const end = area.selectionEnd;
  const selected = area.value.slice(start, end);
  const text = selected && !selected.includes('\n')
    ? '[' + linkText(selected) + '](' + linkTarget(address) + ')'
    : '<' + linkTarget(address) + '>';
  area.setRangeText(text, start, end, 'end');
  area.dispatchEvent(new Event('input', { bubbles: true }));
  onInput();
}

// Typed in as text, the link takes the kit's path for a key: only its block is parsed again,
// where an insert through the kit re-reads the whole document at once.
function pastedLinkRich(address) {
  const sel = getSelection();
  const selected = sel && sel.rangeCount ? sel.toString() : '';
  if (selected) sel.getRangeAt(0).deleteContents();
  // The address as its own label is encoded too: the kit renders "&lt;" in link text as markup.
  const label = selected && !selected.includes('\n') ? selected : linkTarget(address);
  document.execCommand('insertText', false, '[' + linkText(label) + '](' + linkTarget(address) + ')');
}

function insertVideo(html) {
  const block = '\n\n' + html + '\n\n';
  if (isSV()) insertMarkdown(block);
  else {
    vditor.insertValue(block);
    onInput();
  }
  toast('已识别为视频，自动嵌入播放器');
}

/* ---------- pasted markup ---------- */

const FRAME_TAGS = 'iframe, frame, object, embed';
const CODE_TAGS = 'pre, code, kbd, samp';
// Only these start markup or a character reference once the kit has turned the text into Markdown.
const MARKUP_START = /<|&(?=[A-Za-z0-9#]+;)/g;
const MARKUP_TEXT = /<|&[A-Za-z0-9#]+;/;
const guardedPastes = new WeakSet();
// Every read of a paste's data asks the clipboard's owner again, across processes: the page's
// handlers of one paste share one answer to each question.
const pasteAnswers = new WeakMap();

function pasteAnswer(data, question, ask) {
  let answers = pasteAnswers.get(data);
  if (!answers) pasteAnswers.set(data, (answers = new Map()));
  if (!answers.has(question)) answers.set(question, ask());
  return answers.get(question);
}

function pastedText(data) {
  return pasteAnswer(data, 'text', () => data.getData('text/plain'));
}

function pastedHTML(data) {
  return pasteAnswer(data, 'html', () => data.getData('text/html'));
}

function pastedFileCount(data) {
  return pasteAnswer(data, 'files', () => data.files.length);
}

function pastedTypeCount(data) {
  return pasteAnswer(data, 'types', () => data.types.length);
}

// The kit turns the text of pasted HTML into Markdown as it reads: text showing "<img …>" would
// come back as a live tag. Text stays text (code keeps its characters: there they are text
// already), and frames pass only as the video rule's players.
function guardedPasteHTML(html) {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  let changed = false;
  for (const frame of Array.from(doc.body.querySelectorAll(FRAME_TAGS))) {
    const player = frame.localName === 'iframe' ? videoPlayer(frame.getAttribute('src') || '') : null;
    if (player && frame.outerHTML === player) continue;
    if (player) {
      const t = doc.createElement('template');
      t.innerHTML = player;
      frame.replaceWith(t.content);
    } else {
      frame.remove();
    }
    changed = true;
  }
  const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!MARKUP_TEXT.test(n.data) || (n.parentElement && n.parentElement.closest(CODE_TAGS))) continue;
    n.data = n.data.replace(MARKUP_START, (c) => (c === '<' ? '&lt;' : '&amp;'));
    changed = true;
  }
  return changed ? doc.body.innerHTML : null;
}

// The kit reads what it pastes from the event: a guarded copy of the data goes to it instead.
function guardPastedHTML(e, data) {
  const html = pastedHTML(data);
  const safe = html && guardedPasteHTML(html);
  if (!safe) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  const copy = new DataTransfer();
  copy.setData('text/plain', pastedText(data));
  copy.setData('text/html', safe);
  const guarded = new ClipboardEvent('paste', { clipboardData: copy, bubbles: true, cancelable: true });
  guardedPastes.add(guarded);
  e.target.dispatchEvent(guarded);
}

function onEditorPasteText(e) {
  const data = e.clipboardData;
  if (!data || !vditor || guardedPastes.has(e) || pastedFileCount(data)) return;
  const address = pastedText(data).trim();
  if (!/^https?:\/\/\S+$/i.test(address)) {
    guardPastedHTML(e, data);
    return;
  }
  e.preventDefault();
  e.stopImmediatePropagation();
  const video = videoEmbed(address);
  if (video) insertVideo(video);
  else if (isSV()) pastedLinkSV(address);
  else pastedLinkRich(address);
}

if (window.api) {
  const wrap = document.getElementById('editor-wrap');
  if (wrap) {
    wrap.addEventListener('click', onEditorClick, true);
    wrap.addEventListener('mouseover', onLinkHover);
  }
  const mount = document.getElementById('vditor');
  if (mount) mount.addEventListener('paste', onEditorPasteText, true);
  document.addEventListener('click', onPageClick);
  document.addEventListener('keydown', (e) => { if (e.key === 'Control' || e.key === 'Meta') setCtrlDown(true); });
  document.addEventListener('keyup', (e) => { if (e.key === 'Control' || e.key === 'Meta') setCtrlDown(false); });
  window.addEventListener('blur', () => setCtrlDown(false));
}
