'use strict';
// A document's local images sent to the image host in one go, the folder's unused images moved to
// the recycle bin, and the preferences' test upload.

const HOST_IMAGE_NAME = /\.(png|jpe?g|gif|webp|svg|bmp|avif|ico)$/i;
const HOST_NOT_LOCAL = /^(https?|data):/i;
// A Markdown image: the head up to the reference, optional angle brackets, the reference, and the
// optional title with the closing bracket.
const HOST_MD_IMAGE = /(!\[[^\]]*\]\(\s*)(<?)([^)\s>]+)(>?)((?:\s+"[^"]*")?\s*\))/g;
const HOST_NO_URL = /[\s\x00-\x1f\x7f]/;
// 1×1 transparent PNG.
const HOST_TEST_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

/* ---------- batch upload ---------- */

function hostLocalRefs(text) {
  const refs = [];
  for (const m of text.matchAll(HOST_MD_IMAGE)) {
    const ref = m[3];
    if (!HOST_NOT_LOCAL.test(ref) && !refs.includes(ref)) refs.push(ref);
  }
  return refs;
}

// Brackets in an address would end the Markdown target or open a tag.
function hostRefText(url) {
  return url.replace(/[()<>]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

// Literal: a URL holding "$&" or "$1" stays as it came.
function hostReplaceRefs(text, urls) {
  return text.replace(HOST_MD_IMAGE, (whole, head, open, ref, close, tail) =>
    urls.has(ref) ? head + hostRefText(urls.get(ref)) + tail : whole);
}

function hostErrorText(e) {
  return (e && e.message) || String(e);
}

// Only a regular file with an image's name goes out: a document must not send other files.
async function hostUploadRef(ref, docPath) {
  const missing = { error: '找不到图片文件：' + ref };
  const path = await window.api.resolveRef(ref, docPath).catch(() => null);
  if (!path || !HOST_IMAGE_NAME.test(path)) return missing;
  const stat = await window.api.statFile(path).catch(() => null);
  if (!stat) return missing;
  let reply;
  try {
    reply = await window.api.uploadImage(path);
  } catch (e) {
    return { error: hostErrorText(e) };
  }
  if (reply && typeof reply.url === 'string' && reply.url && !HOST_NO_URL.test(reply.url)) return { url: reply.url };
  return { error: (reply && reply.error) || '未知错误' };
}

// The tab's text as it is now, not as it was when the uploads began: typing meanwhile stays.
function hostRewriteTab(tab, urls) {
  if (!tabs.includes(tab)) return;
  const before = vditorValueOf(tab);
  const after = hostReplaceRefs(before, urls);
  if (after === before) return;
  if (tab === activeTab && vditor) {
    const el = editorEl();
    const top = el ? el.scrollTop : 0;
    putEditorText(after);
    const now = editorEl();
    if (now) now.scrollTop = top;
    onInput();
  } else {
    tab.content = after;
    if (refreshDirty(tab, after)) renderTabs();
  }
}

async function uploadAllImages() {
  if (setting('uploadMode', 'off') === 'off') {
    toast('请先在偏好设置里配置图床（PicGo / 自定义接口）');
    runCommand('preferences', 'image');
    return;
  }
  const tab = activeTab;
  if (!tab) return;
  const refs = hostLocalRefs(vditorValueOf(tab));
  if (!refs.length) {
    toast('文档里没有本地图片');
    return;
  }
  const docPath = tab.filePath || null;
  const urls = new Map();
  let failures = 0;
  let lastError = '';
  for (let i = 0; i < refs.length; i++) {
    toast('正在上传 ' + (i + 1) + ' / ' + refs.length + '…', 60000);
    const r = await hostUploadRef(refs[i], docPath);
    if (r.url) {
      urls.set(refs[i], r.url);
    } else {
      failures++;
      lastError = r.error;
    }
  }
  if (urls.size) hostRewriteTab(tab, urls);
  const tail = failures ? '，失败 ' + failures + ' 张（' + lastError + '）' : '';
  toast('上传完成：成功 ' + urls.size + ' 张' + tail, failures ? 6000 : 3000);
}

/* ---------- unused images ---------- */

function hostRelative(root, path) {
  const prefix = root.endsWith('/') ? root : root + '/';
  return path.startsWith(prefix) ? path.slice(prefix.length) : path;
}

// A picture the scan is unsure of (its name appears in a document, say) starts unchecked:
// trashing a picture in use costs the user more than keeping one too many.
function hostCleanBody(root, list) {
  const total = list.reduce((sum, f) => sum + (Number(f.size) || 0), 0);
  const unsure = list.filter((f) => f.unsure !== false).length;
  const rows = list.map((f, i) =>
    `<label class="clean-row"><input type="checkbox" data-row="${i}"${f.unsure === false ? ' checked' : ''}>` +
    `<span class="clean-path">${esc(hostRelative(root, f.path))}</span>` +
    (f.unsure === false ? '' : '<span class="clean-size clean-unsure">可能仍在使用</span>') +
    `<span class="clean-size">${Math.round((Number(f.size) || 0) / 1024)} KB</span></label>`).join('');
  const doubt = unsure ? `其中 ${unsure} 张可能仍在使用，默认不勾选。` : '';
  return `<p class="clean-note">在 <b>${esc(root)}</b> 的 assets 图片文件夹里，有 ${list.length} 张图片没有被任何文档引用` +
    `（共 ${(total / 1048576).toFixed(2)} MB）。勾选的图片会移到回收站。${doubt}</p><div class="clean-list">${rows}</div>`;
}

function hostOpenCleanDialog(root, list) {
  const modal = openModal({
    title: '清理未使用的图片',
    body: hostCleanBody(root, list),
    actions: '<button class="text-btn" data-act="cancel">取消</button><button class="primary-btn" data-act="trash">移到回收站</button>',
  });
  modal.el.querySelector('[data-act="cancel"]').addEventListener('click', () => modal.close());
  const trash = modal.el.querySelector('[data-act="trash"]');
  trash.addEventListener('click', async () => {
    trash.disabled = true;
    const paths = Array.from(modal.el.querySelectorAll('input[data-row]:checked'), (box) => list[Number(box.getAttribute('data-row'))].path);
    const moved = paths.length ? await window.api.trashFiles(paths).catch(() => 0) : 0;
    toast('已将 ' + (Number(moved) || 0) + ' 张图片移到回收站');
    modal.close();
  });
}

// An image named only in a tab that could not be saved would look unused and be trashed.
function hostUnsavedWithPath() {
  return tabs.some((t) => t.filePath && vditorValueOf(t) !== t.saved);
}

async function cleanImages() {
  const root = state.folder || (state.filePath ? dirname(state.filePath) : null);
  if (!root) {
    toast('请先打开文件夹或保存文档');
    return;
  }
  await saveAllQuiet();
  if (hostUnsavedWithPath()) return;
  const list = await window.api.unusedImages(root).catch(() => null);
  if (!Array.isArray(list)) return;
  if (!list.length) {
    toast('没有发现未使用的图片 👍');
    return;
  }
  hostOpenCleanDialog(root, list);
}

/* ---------- the preferences' test upload ---------- */

async function testUpload() {
  const bytes = Uint8Array.from(atob(HOST_TEST_PNG), (c) => c.charCodeAt(0));
  toast('正在测试上传…', 8000);
  let reply;
  try {
    reply = await window.api.saveImage({ docPath: null, name: 'penlume-test.png', data: bytes, upload: true });
  } catch (e) {
    reply = { error: hostErrorText(e) };
  }
  if (reply && reply.uploaded) toast('上传成功：' + reply.src, 5000);
  else toast('上传失败：' + ((reply && reply.error) || '未知错误'), 6000);
}

if (window.api) {
  Object.assign(commands, {
    'upload-all-images': () => uploadAllImages(),
    'clean-images': () => cleanImages(),
  });
}
