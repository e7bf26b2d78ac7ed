'use strict';
// The preferences dialog: a list of sections and the chosen section's form, every control bound
// to one settings key by its data-k; a change is sent at once as a patch and applied at once.

// Filled in at build time from the same setting as the update feed's address.
const PREFS_MAKER_SITE = '@PENLUME_MAKER_SITE@';
const PREFS_SECTIONS = [
  ['general', '通用'],
  ['editor', '编辑器'],
  ['appearance', '外观'],
  ['image', '图片'],
  ['sync', '同步'],
  ['export', '导出与发布'],
  ['ai', 'AI 助手'],
  ['about', '关于'],
];
const PREFS_TYPING_MS = 400;
const PREFS_MEMORY_ONLY = '系统钥匙串不可用：该密钥只保存在本次运行的内存中';

/* ---------- settings as the dialog reads and writes them ---------- */

// The current value of a key; only the first two parts of a dotted key count.
function prefValue(settings, key) {
  const [a, b] = String(key).split('.');
  const top = settings ? settings[a] : undefined;
  if (b === undefined) return top;
  return top && typeof top === 'object' ? top[b] : undefined;
}

function prefsObject(value) {
  return value && typeof value === 'object' && !Array.isArray(value) ? Object.assign({}, value) : {};
}

// A dotted key sends its whole object with the one member changed; the AI key only travels when
// it is the key being changed.
function prefPatch(settings, key, value) {
  const [a, b] = String(key).split('.');
  if (b === undefined) return { [a]: value };
  const obj = prefsObject(settings ? settings[a] : undefined);
  obj[b] = value;
  if (a === 'ai' && b !== 'apiKey') delete obj.apiKey;
  return { [a]: obj };
}

// "key=value" or "key!=value" against the text form of the setting ("undefined" when missing).
function prefDepShown(settings, dep) {
  const m = /^([\w.]+)(!=|=)(.*)$/.exec(String(dep));
  if (!m) return true;
  const text = String(prefValue(settings, m[1]));
  return m[2] === '=' ? text === m[3] : text !== m[3];
}

// A drop-down's number reads as a number (the theme's ids stay texts); a switch is its state.
function prefControlValue(el) {
  if (el.type === 'checkbox') return !!el.checked;
  const v = el.value;
  const numeric = v.trim() !== '' && Number.isFinite(Number(v));
  if (el.tagName === 'SELECT' && el.getAttribute('data-k') !== 'theme' && numeric) return Number(v);
  return v;
}

function setPref(patch) {
  if (!state.settings) state.settings = {};
  for (const k of Object.keys(patch)) state.settings[k] = patch[k];
  return window.api.setSettings(patch).then((view) => {
    if (view && typeof view === 'object') for (const k of Object.keys(view)) state.settings[k] = view[k];
    return view;
  });
}

/* ---------- control builders ---------- */

function field(label, control, hint = '') {
  const h = hint ? `<div class="pf-hint">${hint}</div>` : '';
  return `<div class="pf-row"><div class="pf-label">${label}${h}</div><div class="pf-ctl">${control}</div></div>`;
}

function sw(key, on) {
  return `<label class="pf-switch"><input type="checkbox" data-k="${esc(key)}"${on ? ' checked' : ''}><span></span></label>`;
}

function sel(key, value, options) {
  const current = String(value);
  const opts = options
    .map(([v, label]) => `<option value="${esc(v)}"${String(v) === current ? ' selected' : ''}>${esc(label)}</option>`)
    .join('');
  return `<select data-k="${esc(key)}">${opts}</select>`;
}

function txt(key, value, placeholder = '', type = 'text') {
  const v = value === undefined || value === null ? '' : value;
  return `<input type="${esc(type)}" data-k="${esc(key)}" value="${esc(v)}" placeholder="${esc(placeholder)}"` +
    ' spellcheck="false" autocomplete="off">';
}

const prefsNote = (html) => `<div class="pf-note">${html}</div>`;
const prefsHeading = (text) => `<div class="pf-sub">${text}</div>`;
const prefsDep = (dep, html) => `<div data-dep="${esc(dep)}">${html}</div>`;
const prefsCurrent = (key) => prefValue(state.settings, key);

// A secret the keyring refused lives only in this run's memory: its hint must not claim otherwise.
function prefsSecretInMemory(key) {
  const list = state.settings && state.settings.memoryOnlySecrets;
  return Array.isArray(list) && list.includes(key);
}

function prefsSecretHint(key, kept) {
  const memory = prefsSecretInMemory(key);
  return `<span class="pf-secret${memory ? ' pf-warn' : ''}" data-secret="${esc(key)}" data-kept="${esc(kept)}">` +
    `${esc(memory ? PREFS_MEMORY_ONLY : kept)}</span>`;
}

// The answer to a commit tells whether a secret was kept: the hints follow at once.
function prefsRefreshSecretHints(view) {
  view.form.querySelectorAll('[data-secret]').forEach((el) => {
    const memory = prefsSecretInMemory(el.getAttribute('data-secret'));
    el.classList.toggle('pf-warn', memory);
    el.textContent = memory ? PREFS_MEMORY_ONLY : el.getAttribute('data-kept');
  });
}

/* ---------- sections ---------- */

const PREFS_OPEN_DATA = '<button class="text-btn" data-act="open-data">打开数据目录</button>';

function prefsGeneralSection() {
  return field('启动时恢复上次打开的文档', sw('restoreSession', prefsCurrent('restoreSession')), '包括所有标签页和滚动位置') +
    field('自动保存', sw('autoSave', prefsCurrent('autoSave')), '停止输入约 1.5 秒后自动保存；切换到其他窗口时也会保存') +
    field('关闭时记住未保存内容', sw('hotExit', prefsCurrent('hotExit')), '开启后关闭窗口不再询问，未保存的内容下次打开自动恢复') +
    field('大文件自动用源代码模式打开', sel('largeFileKB', prefsCurrent('largeFileKB'), [
      [256, '超过 256 KB'], [512, '超过 512 KB'], [1024, '超过 1 MB'], [999999, '从不'],
    ]), '实时预览处理超大文档会变慢') +
    field('启动时检查更新', sw('checkUpdate', prefsCurrent('checkUpdate'))) +
    prefsNote('崩溃保护：未保存的内容每 2 秒自动备份一次，即使软件崩溃或断电，下次启动也会自动恢复。<br>' +
      '历史版本：每次保存都会留存一个版本（每个文件最多 100 个），在 <b>文件 → 历史版本</b> 中查看和恢复。<br>' +
      PREFS_OPEN_DATA);
}

function prefsEditorSection() {
  const sizes = [12, 13, 14, 15, 16, 17, 18, 20, 22, 24].map((n) => [n, n + ' px']);
  return field('字号', sel('fontSize', prefsCurrent('fontSize'), sizes), 'Ctrl+滚轮 或 Ctrl+= / Ctrl+- 也可以调整') +
    field('正文宽度', sel('editorWidth', prefsCurrent('editorWidth'), [
      [720, '窄（720）'], [860, '标准（860）'], [1000, '宽（1000）'], [1200, '更宽（1200）'], [0, '铺满窗口'],
    ])) +
    field('行高', sel('lineHeight', prefsCurrent('lineHeight'), [
      [0, '跟随主题'], [1.5, '紧凑 1.5'], [1.65, '1.65'], [1.75, '标准 1.75'], [1.9, '宽松 1.9'], [2.1, '很宽松 2.1'],
    ])) +
    field('代码块显示行号', sw('codeLineNumbers', prefsCurrent('codeLineNumbers'))) +
    field('专注模式', sw('focusMode', prefsCurrent('focusMode')), '只高亮光标所在段落（F8）') +
    field('打字机模式', sw('typewriterMode', prefsCurrent('typewriterMode')), '光标所在行始终保持在屏幕中间（F9）');
}

function prefsAppearanceSection() {
  const css = prefsCurrent('customCSS');
  return field('主题', sel('theme', prefsCurrent('theme'), [
    ['github', 'GitHub（默认）'], ['penlume', '暖阳（奶油纸张）'], ['newsprint', 'Newsprint 报纸'],
    ['pixyll', 'Pixyll 简约'], ['night', 'Night 夜间'], ['dracula', 'Dracula 暗紫'],
    ['auto', '跟随系统（亮 / 暗自动切换）'],
  ])) +
    field('正文字体', txt('fontFamily', prefsCurrent('fontFamily'), '留空跟随主题，例如：霞鹜文楷, LXGW WenKai'),
      '填写电脑里已安装的字体名称，多个用逗号分隔') +
    prefsHeading('自定义 CSS') +
    '<div class="pf-small">会作用于编辑区和导出的 HTML / PDF，例如：<code>.vditor-reset h2 { color: #d97757; }</code></div>' +
    '<textarea class="pf-css" data-k="customCSS" spellcheck="false" placeholder="/* 在这里写 CSS，保存后立即生效 */">' +
    esc(typeof css === 'string' ? css : '') + '</textarea>';
}

function prefsAboutSection() {
  const s = state.settings || {};
  return '<div class="pf-about"><img class="pf-about-icon" src="penlume://app/build/icon.svg" alt="">' +
    `<div><div class="pf-about-name">Penlume ${esc(s.version)}</div>` +
    '<div>专业的所见即所得 Markdown 编辑器。</div>' +
    `<a href="#" data-url="${esc(PREFS_MAKER_SITE)}">${esc(PREFS_MAKER_SITE)}</a></div></div>` +
    prefsNote(`设置、历史版本、崩溃备份保存在：<br><code>${esc(s.userData)}</code><br>${PREFS_OPEN_DATA}`);
}

/* ---------- the AI section ---------- */

function prefsAIProviders() {
  return typeof AI_PROVIDERS === 'object' && AI_PROVIDERS ? AI_PROVIDERS : {};
}

function prefsAIProviderId() {
  const id = prefsCurrent('ai.provider');
  return typeof id === 'string' && Object.prototype.hasOwnProperty.call(prefsAIProviders(), id) ? id : 'custom';
}

function prefsPromptRow(p) {
  const rec = p && typeof p === 'object' ? p : {};
  return '<div class="pf-prompt">' +
    `<input class="pf-prompt-name" type="text" spellcheck="false" value="${esc(rec.name)}" placeholder="名称，如：写小红书文案">` +
    `<input class="pf-prompt-text" type="text" spellcheck="false" value="${esc(rec.prompt)}"` +
    ' placeholder="指令内容，如：把下面的内容改写成小红书风格，加 emoji 和话题标签">' +
    `<button class="pf-prompt-del" data-act="ai-prompt-del" title="删除">${ICON('close')}</button></div>`;
}

function prefsAISection() {
  const table = prefsAIProviders();
  const id = prefsAIProviderId();
  const row = table[id] || { key: true };
  const options = Object.keys(table).map((k) => [k, table[k].name]);
  if (!options.some(([k]) => k === 'custom')) options.push(['custom', '自定义（OpenAI 兼容）']);
  const site = row.site ? `<a href="#" class="pf-link" data-url="${esc(row.site)}">${row.key ? '获取 API Key' : '下载安装'} ↗</a>` : '';
  const prompts = prefsCurrent('ai.prompts');
  return field('服务商', `<div class="pf-inline">${sel('ai.provider', id, options)}${site}</div>`) +
    field('接口地址（Base URL）', txt('ai.baseUrl', prefsCurrent('ai.baseUrl'), 'https://api.example.com/v1'),
      'OpenAI 兼容格式，一般以 /v1 结尾') +
    field('API Key', txt('ai.apiKey', prefsCurrent('ai.apiKey'), row.key ? 'sk-…' : '本地模型不需要', 'password'),
      prefsSecretHint('ai.apiKey', '加密保存在本机（系统钥匙串），不会上传到任何地方')) +
    field('模型', '<div class="pf-inline">' + txt('ai.model', prefsCurrent('ai.model'), '模型名称') +
      '<button class="text-btn" data-act="ai-models">获取列表</button></div><div class="pf-chips" data-box="ai-models"></div>') +
    field('创意程度', sel('ai.temperature', prefsCurrent('ai.temperature'), [
      [0.2, '严谨（0.2）'], [0.5, '平衡（0.5）'], [0.7, '标准（0.7）'], [1, '发散（1.0）'],
    ])) +
    field('<button class="text-btn" data-act="ai-test">测试连接</button>', '<div class="pf-result" data-box="ai-test"></div>') +
    prefsHeading('我的指令') +
    '<div class="pf-small">常用的 AI 指令，会出现在 AI 面板里一键使用</div>' +
    `<div class="pf-prompts">${(Array.isArray(prompts) ? prompts : []).map(prefsPromptRow).join('')}</div>` +
    '<button class="text-btn" data-act="ai-prompt-add">＋ 添加指令</button>';
}

/* ---------- the sync section ---------- */

function prefsSyncSection() {
  const secret = (key, placeholder) => field(key === 'sync.password' ? '密码' : 'Secret Key',
    txt(key, prefsCurrent(key), placeholder, 'password'), prefsSecretHint(key, '加密保存在本机'));
  const webdav = field('WebDAV 地址', txt('sync.url', prefsCurrent('sync.url'), 'https://dav.jianguoyun.com/dav/'),
    '例如 https://dav.jianguoyun.com/dav/ 或 http://192.168.1.10:5244/dav/') +
    field('用户名', txt('sync.username', prefsCurrent('sync.username'), '账号 / 邮箱')) +
    secret('sync.password', '坚果云请填“第三方应用密码”') +
    field('远程文件夹', txt('sync.remoteDir', prefsCurrent('sync.remoteDir'), 'Penlume/我的笔记'),
      '会自动创建；不同的笔记文件夹建议同步到不同的远程文件夹');
  const s3 = field('Endpoint', txt('sync.endpoint', prefsCurrent('sync.endpoint'), 'https://oss-cn-hangzhou.aliyuncs.com'),
    '例如 https://cos.ap-guangzhou.myqcloud.com 或 https://&lt;账号 ID&gt;.r2.cloudflarestorage.com') +
    field('Region 区域', txt('sync.region', prefsCurrent('sync.region'), 'auto / oss-cn-hangzhou / ap-guangzhou')) +
    field('存储桶 Bucket', txt('sync.bucket', prefsCurrent('sync.bucket'), 'my-notes')) +
    field('Access Key', txt('sync.accessKey', prefsCurrent('sync.accessKey'), 'AccessKey ID')) +
    secret('sync.secretKey', 'AccessKey Secret') +
    field('路径前缀', txt('sync.prefix', prefsCurrent('sync.prefix'), 'Penlume/我的笔记')) +
    field('虚拟主机风格地址', sw('sync.virtualHost', prefsCurrent('sync.virtualHost')), '阿里云 OSS 需要开启；R2 / MinIO 保持关闭');
  const folder = state.folder ? esc(state.folder) : '（还没有打开文件夹）';
  const common = field('自动同步', sw('sync.auto', prefsCurrent('sync.auto')), '启动时、保存文档 30 秒后、以及每隔一段时间自动同步') +
    field('自动同步间隔', sel('sync.interval', prefsCurrent('sync.interval'), [
      [5, '5 分钟'], [10, '10 分钟'], [30, '30 分钟'], [60, '1 小时'],
    ])) +
    field('<button class="text-btn" data-act="sync-test">测试连接</button> <button class="text-btn" data-act="sync-now">立即同步</button>',
      '<div class="pf-result" data-box="sync-test"></div>') +
    prefsNote('当前文件夹：' + folder);
  return prefsNote('把当前打开的文件夹同步到 WebDAV 网盘或 S3 兼容存储，在几台电脑之间保持一致。' +
    '两边都改过的文件会保留两份（另存为“云端冲突”副本），删除的文件进回收站，不会丢内容。') +
    field('同步方式', sel('sync.provider', prefsCurrent('sync.provider'), [
      ['off', '不同步'],
      ['webdav', 'WebDAV（坚果云 / Alist / 群晖 NAS / Nextcloud）'],
      ['s3', 'S3 兼容存储（阿里云 OSS / 腾讯云 COS / R2 / MinIO）'],
    ])) +
    prefsDep('sync.provider=webdav', webdav) +
    prefsDep('sync.provider=s3', s3) +
    prefsDep('sync.provider!=off', common);
}

/* ---------- the image and export sections ---------- */

function prefsImageSection() {
  const c = prefsCurrent;
  const custom = field('上传接口地址', txt('customUpload.url', c('customUpload.url'), 'https://example.com/api/upload')) +
    field('文件字段名', txt('customUpload.field', c('customUpload.field'), 'file')) +
    field('图片地址字段', txt('customUpload.urlPath', c('customUpload.urlPath'), 'data.url'),
      '返回 JSON 里图片地址的位置，如 data.url、url、data.links.url') +
    field('地址前缀', txt('customUpload.urlPrefix', c('customUpload.urlPrefix'), '可选，接口只返回路径时填写域名')) +
    field('请求头（JSON）', txt('customUpload.headers', c('customUpload.headers'), '{"Authorization": "Bearer xxx"}')) +
    field('附加表单字段（JSON）', txt('customUpload.formData', c('customUpload.formData'), '{"token": "xxx"}'));
  return field('粘贴 / 拖入的图片保存到', sel('imageFolder', c('imageFolder'), [
    ['assets', '文档旁边的 assets 文件夹'], ['doc-assets', '文档旁边的“文件名.assets”文件夹'],
    ['same', '和文档放在同一个文件夹'], ['custom', '指定的文件夹…'],
  ])) +
    prefsDep('imageFolder=custom', field('指定文件夹', txt('imageCustomDir', c('imageCustomDir'), '绝对路径，或相对于文档的路径，如 ../images'))) +
    field('图片压缩', sel('imageCompress', c('imageCompress'), [
      ['off', '不压缩（保持原图）'], ['webp', '转成 WebP（体积最小，推荐）'], ['jpeg', '转成 JPG（兼容性最好）'],
    ]), '截图通常能缩小 60%~90%') +
    prefsDep('imageCompress!=off', field('压缩质量', sel('imageQuality', c('imageQuality'), [
      [0.95, '高（95%）'], [0.85, '标准（85%）'], [0.75, '较小（75%）'], [0.6, '最小（60%）'],
    ])) + field('最大宽度', sel('imageMaxWidth', c('imageMaxWidth'), [0, 2560, 1920, 1280, 960].map((n) => [n, n ? n + ' px' : '不限制'])),
      '超过这个宽度会等比缩小')) +
    prefsHeading('图床（上传到网络，方便发公众号、博客）') +
    field('上传方式', sel('uploadMode', c('uploadMode'), [
      ['off', '不上传'], ['picgo', 'PicGo / PicList（推荐）'], ['custom', '自定义上传接口'],
    ])) +
    prefsDep('uploadMode!=off', field('插入图片时自动上传', sw('uploadAuto', c('uploadAuto')), '关闭时可用 文件 → 发布 → 上传本地图片到图床 批量上传')) +
    prefsDep('uploadMode=picgo', field('PicGo 服务地址', txt('picgoUrl', c('picgoUrl'), 'http://127.0.0.1:36677/upload'),
      '在 PicGo 设置里开启 “Server”，支持七牛、腾讯云 COS、阿里云 OSS、GitHub、SM.MS 等')) +
    prefsDep('uploadMode=custom', custom) +
    prefsDep('uploadMode!=off', prefsNote('<button class="text-btn" data-act="test-upload">测试上传</button> 会上传一张 1×1 的测试图片'));
}

function prefsExportSection() {
  const c = prefsCurrent;
  const themes = typeof WX_THEMES === 'object' ? Object.keys(WX_THEMES).map((k) => [k, WX_THEMES[k].name]) : [];
  return prefsHeading('PDF') +
    field('纸张大小', sel('pdf.pageSize', c('pdf.pageSize'), ['A4', 'A5', 'Letter', 'Legal', 'A3'].map((s) => [s, s]))) +
    field('页边距', sel('pdf.margin', c('pdf.margin'), [['default', '标准'], ['narrow', '窄'], ['none', '无']])) +
    field('页脚显示页码', sw('pdf.pageNumbers', c('pdf.pageNumbers'))) +
    field('页眉显示标题', sw('pdf.header', c('pdf.header'))) +
    field('生成书签目录', sw('pdf.outline', c('pdf.outline')), 'PDF 阅读器侧边栏可按标题跳转') +
    prefsHeading('HTML / 长图') +
    field('导出样式', sel('exportTheme', c('exportTheme'), [['current', '使用当前主题'], ['light', '始终用浅色']]),
      'PDF 和 Word 始终使用浅色，方便打印') +
    prefsHeading('微信公众号') +
    field('排版主题', sel('wechatTheme', c('wechatTheme'), themes)) +
    field('外链转为文末参考资料', sw('wechatLinkFootnote', c('wechatLinkFootnote')), '公众号不允许正文外链，开启后自动转成脚注') +
    prefsNote('使用：写好后按 <b>Ctrl+Alt+W</b>（或 文件 → 发布 → 复制到微信公众号），到公众号后台编辑器里直接粘贴。' +
      '公式会转成图形，代码块保留高亮。');
}

// A Map, so that an id such as "constructor" names no section.
const PREFS_BUILDERS = new Map([
  ['general', prefsGeneralSection],
  ['editor', prefsEditorSection],
  ['appearance', prefsAppearanceSection],
  ['image', prefsImageSection],
  ['sync', prefsSyncSection],
  ['export', prefsExportSection],
  ['ai', prefsAISection],
  ['about', prefsAboutSection],
]);

/* ---------- the dialog ---------- */

function prefsNavHTML() {
  return PREFS_SECTIONS.map(([id, label]) => `<button class="pf-nav-btn" data-sec="${id}">${label}</button>`).join('');
}

function prefsUpdateDeps(view) {
  view.form.querySelectorAll('[data-dep]').forEach((el) => {
    el.hidden = !prefDepShown(state.settings, el.getAttribute('data-dep'));
  });
}

function prefsDraw(view) {
  prefsCommitTyped(view);
  view.el.querySelectorAll('.pf-nav-btn').forEach((b) => b.classList.toggle('on', b.getAttribute('data-sec') === view.section));
  const build = PREFS_BUILDERS.get(view.section);
  view.form.innerHTML = build ? build(view) : '';
  prefsUpdateDeps(view);
}

function openPreferences(section = 'general') {
  const view = { section: typeof section === 'string' ? section : 'general', typed: new Set(), timers: new Map() };
  const modal = openModal({
    title: '偏好设置',
    wide: true,
    body: `<div class="prefs"><nav class="pf-nav">${prefsNavHTML()}</nav><div class="pf-form"></div></div>`,
    // WebKitGTK fires no change for a focused field that is removed: what was typed is kept here.
    onClose: () => prefsCommitTyped(view),
  });
  Object.assign(view, { el: modal.el, form: modal.el.querySelector('.pf-form') });
  modal.el.classList.add('prefs-modal');
  modal.el.querySelector('.pf-nav').addEventListener('click', (e) => {
    const btn = e.target.closest('[data-sec]');
    if (!btn) return;
    view.section = btn.getAttribute('data-sec');
    prefsDraw(view);
  });
  view.form.addEventListener('change', (e) => prefsOnChange(view, e.target));
  view.form.addEventListener('input', (e) => prefsOnInput(view, e.target));
  view.form.addEventListener('click', (e) => prefsOnClick(view, e));
  prefsDraw(view);
  if (state.settings && state.settings.secretsLoading) {
    settingsSecrets().then(() => {
      if (view.form.isConnected) prefsDraw(view);
    }, () => {});
  }
}

/* ---------- reading and committing changes ---------- */

function prefsTypedField(el) {
  return el.tagName === 'TEXTAREA' || (el.tagName === 'INPUT' && el.type !== 'checkbox');
}

function prefsOnChange(view, el) {
  if (el.closest('.pf-prompt')) {
    prefsSavePrompts(view);
    return;
  }
  const key = el.getAttribute('data-k');
  if (!key) return;
  view.typed.delete(el);
  commitPref(view, key, prefControlValue(el));
}

function prefsOnInput(view, el) {
  if (el.closest('.pf-prompt')) {
    view.typed.add(el);
    prefsRestartTimer(view, 'prompts', () => prefsSavePrompts(view));
    return;
  }
  const key = el.getAttribute('data-k');
  if (!key || !prefsTypedField(el)) return;
  view.typed.add(el);
  if (key === 'customCSS') {
    prefsRestartTimer(view, key, () => {
      view.typed.delete(el);
      commitPref(view, key, el.value);
    });
  }
}

function prefsRestartTimer(view, name, fn) {
  clearTimeout(view.timers.get(name));
  view.timers.set(name, setTimeout(() => {
    view.timers.delete(name);
    fn();
  }, PREFS_TYPING_MS));
}

// Commits what was typed and not yet sent: the dialog closes or the form is drawn anew.
function prefsCommitTyped(view) {
  for (const t of view.timers.values()) clearTimeout(t);
  view.timers.clear();
  const typed = [...view.typed];
  view.typed.clear();
  if (typed.some((el) => el.closest('.pf-prompt'))) prefsSavePrompts(view);
  for (const el of typed) {
    const key = el.getAttribute('data-k');
    if (key && el.value !== String(prefsCurrent(key) ?? '')) commitPref(view, key, el.value);
  }
}

async function commitPref(view, key, value) {
  try {
    await setPref(prefPatch(state.settings, key, value));
  } catch (e) {
    return;
  }
  if (key === 'ai.apiKey' && state.settings.ai && typeof state.settings.ai === 'object') state.settings.ai.apiKey = value;
  await prefsApply(view, key, value);
  if (!view.form.isConnected) return;
  prefsUpdateDeps(view);
  prefsRefreshSecretHints(view);
}

const prefsCallSeam = (name, ...args) => {
  const fn = window[name];
  if (typeof fn === 'function') fn(...args);
};

async function prefsApply(view, key, value) {
  const top = key.split('.')[0];
  if (key === 'theme') {
    applyTheme(value);
    paintTextColorsSoon();
  } else if (key === 'fontSize') {
    applyFont(value);
  } else if (key === 'editorWidth') {
    prefsCallSeam('setEditorWidth', value);
  } else if (key === 'fontFamily' || key === 'lineHeight' || key === 'customCSS') {
    applyAppearance();
  } else if (key === 'focusMode') {
    prefsCallSeam('setFocusMode', value);
  } else if (key === 'typewriterMode') {
    prefsCallSeam('setTypewriter', value);
  } else if (key === 'codeLineNumbers') {
    prefsRedrawCodeBlocks(value);
  } else if (top === 'sync') {
    prefsCallSeam('scheduleAutoSync');
    prefsCallSeam('renderSyncStatus');
    if (key === 'sync.provider' && view.form.isConnected) prefsDraw(view);
  } else if (key === 'ai.provider') {
    await prefsApplyAIPreset(value);
    if (view.form.isConnected) prefsDraw(view);
  }
}

// Code blocks take the line-number option only when they are drawn: the text is loaded again
// where it was scrolled to.
function prefsRedrawCodeBlocks(on) {
  if (!vditor || !activeTab) return;
  vditor.vditor.options.preview.hljs.lineNumber = !!on;
  stashActive();
  const el = editorEl();
  const top = el ? el.scrollTop : 0;
  loadTab(activeTab);
  const after = editorEl();
  if (after) after.scrollTop = top;
}

function prefsApplyAIPreset(id) {
  const row = prefsAIProviders()[id];
  if (!row || id === 'custom') return Promise.resolve();
  const ai = prefsObject(state.settings.ai);
  delete ai.apiKey;
  Object.assign(ai, { provider: id, baseUrl: row.baseUrl, model: row.model });
  return setPref({ ai }).catch(() => {});
}

/* ---------- the AI and sync sections' buttons ---------- */

function prefsPromptValues(view) {
  return [...view.form.querySelectorAll('.pf-prompt')].map((row) => ({
    name: row.querySelector('.pf-prompt-name').value.trim(),
    prompt: row.querySelector('.pf-prompt-text').value.trim(),
  }));
}

function prefsSavePrompts(view) {
  clearTimeout(view.timers.get('prompts'));
  view.timers.delete('prompts');
  for (const el of [...view.typed]) if (el.closest('.pf-prompt')) view.typed.delete(el);
  return commitPref(view, 'ai.prompts', prefsPromptValues(view));
}

function prefsBox(view, name) {
  return view.form.querySelector(`[data-box="${name}"]`);
}

function prefsShowResult(box, ok, msg) {
  if (!box) return;
  box.className = 'pf-result ' + (ok ? 'ok' : 'bad');
  box.textContent = msg;
}

async function prefsRunTest(view, name, test) {
  const box = prefsBox(view, name);
  if (!box || typeof test !== 'function') return;
  box.className = 'pf-result';
  box.textContent = '连接中…';
  let r;
  try {
    r = await test();
  } catch (e) {
    r = { ok: false, msg: String((e && e.message) || e) };
  }
  if (box.isConnected) prefsShowResult(box, !!(r && r.ok), r && typeof r.msg === 'string' ? r.msg : '');
}

async function prefsListModels(view) {
  const box = prefsBox(view, 'ai-models');
  if (!box || typeof aiModelNames !== 'function') return;
  box.textContent = '获取中…';
  const r = await aiModelNames();
  if (!box.isConnected) return;
  if (r.error) box.textContent = '获取失败：' + r.error;
  else if (!r.models.length) box.textContent = '没有返回模型';
  else box.innerHTML = r.models.slice(0, 80).map((m) => `<button class="pf-chip" data-model="${esc(m)}">${esc(m)}</button>`).join('');
}

function prefsPickModel(view, chip) {
  const name = chip.getAttribute('data-model');
  const input = view.form.querySelector('[data-k="ai.model"]');
  if (input) {
    input.value = name;
    view.typed.delete(input);
  }
  chip.parentElement.querySelectorAll('.pf-chip').forEach((c) => c.classList.toggle('on', c === chip));
  commitPref(view, 'ai.model', name);
}

const PREFS_ACTIONS = {
  'open-data': () => window.api.openUserDir('').catch(() => {}),
  'ai-test': (view) => prefsRunTest(view, 'ai-test', typeof testAI === 'function' ? testAI : null),
  'ai-models': (view) => prefsListModels(view),
  'ai-prompt-add': (view) => {
    const list = view.form.querySelector('.pf-prompts');
    if (!list) return;
    list.insertAdjacentHTML('beforeend', prefsPromptRow(null));
    list.lastElementChild.querySelector('.pf-prompt-name').focus();
  },
  'ai-prompt-del': (view, el) => {
    const row = el.closest('.pf-prompt');
    if (!row) return;
    row.querySelectorAll('input').forEach((i) => view.typed.delete(i));
    row.remove();
    prefsSavePrompts(view);
  },
  'sync-test': (view) => prefsRunTest(view, 'sync-test', typeof testSync === 'function' ? testSync : null),
  'sync-now': () => prefsCallSeam('runSync'),
  'test-upload': () => prefsCallSeam('testUpload'),
};

function prefsOnClick(view, e) {
  const link = e.target.closest('[data-url]');
  if (link) {
    e.preventDefault();
    window.api.openExternal(link.getAttribute('data-url')).catch(() => {});
    return;
  }
  const chip = e.target.closest('[data-model]');
  if (chip) {
    prefsPickModel(view, chip);
    return;
  }
  const act = e.target.closest('[data-act]');
  const run = act && PREFS_ACTIONS[act.getAttribute('data-act')];
  if (typeof run === 'function' && Object.prototype.hasOwnProperty.call(PREFS_ACTIONS, act.getAttribute('data-act'))) {
    run(view, act);
  }
}

if (window.api) {
  Object.assign(commands, {
    preferences: (section) => openPreferences(section),
  });
}
