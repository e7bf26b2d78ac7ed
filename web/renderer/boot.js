// Start-up: settings, chrome, the editor, then the tabs of the last session, drafts left by a
// crash and the documents of the command line; shows the window when the first one is loaded.
(function () {
  'use strict';

  // Filled in at build time from the same setting as the update feed's address.
  const MAKER_SITE = '@PENLUME_MAKER_SITE@';

  const fileUrlDir = (path) => fileBaseUrl(path);

  // Nothing drawn before the window shows needs the features' scripts (AI, publishing, sync,
  // history, find, the palette, the preferences, ...), nor the kit, its converter and the source
  // view, which are most of the page's code: they load once it is on screen, in this order.
  const LATER_SCRIPTS = [
    'renderer/content-guard.js', 'renderer/block-source.js', 'renderer/block-morph.js', 'renderer/selection.js', 'renderer/format.js',
    'renderer/links.js', 'renderer/context-menu.js', 'renderer/find-worker.js', 'renderer/find.js',
    'renderer/palette.js', 'renderer/search.js', 'renderer/start-page.js', 'renderer/history.js',
    'renderer/publish.js', 'renderer/images.js', 'renderer/image-host.js', 'renderer/ai.js',
    'renderer/sync-stores.js', 'renderer/sync.js', 'renderer/extras.js', 'renderer/prefs.js',
  ];
  const EDITOR_SCRIPTS = ['vendor/vditor/dist/index.min.js', 'vendor/codemirror/codemirror.min.js', 'renderer/source-area.js'];

  function loadScripts(paths) {
    return Promise.all(paths.map((path) => new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = 'penlume://app/' + path;
      script.async = false;
      script.onload = resolve;
      script.onerror = () => reject(new Error('cannot load ' + path));
      document.head.appendChild(script);
    })));
  }

  // The kit's style sheet goes where it stood, before the page's own, which overrides it.
  function loadKitStyle() {
    return new Promise((resolve, reject) => {
      const link = document.createElement('link');
      link.rel = 'stylesheet';
      link.href = 'penlume://app/vendor/vditor/dist/index.css';
      link.onload = resolve;
      link.onerror = () => reject(new Error('cannot load the kit\'s style sheet'));
      document.head.insertBefore(link, document.querySelector('link[rel="stylesheet"]'));
    });
  }

  // Keys that reach the window before the editor shows its first document would be lost: they
  // are kept, and once it is there the text is typed into it and the shortcuts run, in order.
  const earlyKeys = [];

  function keepEarlyKey(e) {
    if (!e.isTrusted || e.isComposing || e.keyCode === 229) return;
    if (e.ctrlKey || e.metaKey || e.altKey) {
      if (document.querySelector('.modal-mask')) return;
      const key = combo(e);
      if (key) earlyKeys.push({ shortcut: key });
      dropEarly(e);
      return;
    }
    if (document.querySelector('.modal-mask')) return;
    // A backspace takes back a character typed, not a shortcut pressed.
    if (e.key === 'Enter') earlyKeys.push('\n');
    else if (e.key === 'Backspace') {
      if (typeof earlyKeys[earlyKeys.length - 1] === 'string') earlyKeys.pop();
    } else if ([...e.key].length === 1) earlyKeys.push(e.key);
    else return;
    e.preventDefault();
    e.stopImmediatePropagation();
  }

  function dropEarly(e) {
    e.preventDefault();
    e.stopImmediatePropagation();
  }

  // Until then a press acts only on the window itself (moving it, its buttons); tabs, menus and
  // the sidebar wait for the editor they act on.
  const EARLY_PRESS_EVENTS = ['mousedown', 'click', 'dblclick', 'auxclick', 'contextmenu'];
  const EARLY_PRESS_ALLOWED = '#titlebar, .modal-mask';
  const EARLY_PRESS_HELD = '#tb-menus';

  function dropEarlyPress(e) {
    if (!e.isTrusted) return;
    const t = e.target && e.target.closest ? e.target : null;
    if (t && t.closest(EARLY_PRESS_ALLOWED) && !t.closest(EARLY_PRESS_HELD)) return;
    dropEarly(e);
  }

  function endEarlyInput() {
    window.removeEventListener('keydown', keepEarlyKey, true);
    for (const name of EARLY_PRESS_EVENTS) window.removeEventListener(name, dropEarlyPress, true);
  }

  function typeEarlyKeys() {
    endEarlyInput();
    let text = '';
    // As the user's own typing: the editor sees an input, not a programmatic change.
    const typeText = () => {
      if (text && editorEl()) document.execCommand('insertText', false, text);
      text = '';
    };
    for (const key of earlyKeys.splice(0)) {
      if (typeof key === 'string') {
        text += key;
      } else {
        typeText();
        runEarlyShortcut(key.shortcut);
      }
    }
    typeText();
  }

  window.addEventListener('keydown', keepEarlyKey, true);
  for (const name of EARLY_PRESS_EVENTS) window.addEventListener(name, dropEarlyPress, true);

  // A tab record rebuilt from a draft, on top of the session document it belonged to.
  function draftDoc(dr, base) {
    const b = base || {};
    const doc = Object.assign({}, b);
    doc.path = dr.filePath || b.path || null;
    doc.baseUrl = dr.filePath ? fileUrlDir(dr.filePath) : '';
    doc.content = typeof dr.content === 'string' ? dr.content : '';
    if (typeof dr.saved === 'string') doc.saved = dr.saved;
    else doc.saved = typeof b.content === 'string' ? b.content : '';
    doc.normalized = true;
    doc.dirty = true;
    doc.draftId = dr.id;
    doc.encoding = dr.encoding || b.encoding;
    doc.eol = dr.eol || b.eol;
    doc.bom = 'bom' in dr ? dr.bom : b.bom;
    doc.recovered = true;
    return doc;
  }

  // Session tabs first, then drafts nobody claimed; answers the tabs and the recovered count.
  function rebuildTabs(st) {
    const drafts = new Map();
    for (const dr of st.drafts || []) {
      if (dr && typeof dr.id === 'string') drafts.set(dr.id, dr);
    }
    const built = [];
    for (const sd of st.sessionDocs || []) {
      const dr = typeof sd.draftId === 'string' ? drafts.get(sd.draftId) : undefined;
      if (dr) {
        drafts.delete(dr.id);
        built.push(makeTab(draftDoc(dr, sd)));
      } else if (sd.path) {
        built.push(makeTab(sd));
      }
    }
    let recovered = 0;
    for (const dr of drafts.values()) {
      recovered++;
      const same = dr.filePath ? built.find((t) => samePath(t.filePath, dr.filePath)) : null;
      if (same) {
        same.content = typeof dr.content === 'string' ? dr.content : '';
        if (typeof dr.saved === 'string') same.saved = dr.saved;
        same.normalized = true;
        same.dirty = true;
        same.recovered = true;
        same.id = dr.id;
      } else {
        built.push(makeTab(draftDoc(dr, null)));
      }
    }
    return { built, recovered };
  }

  function applyChrome(s, info) {
    if (info.platform === 'win32') document.body.classList.add('win');
    document.documentElement.style.setProperty('--titlebar-h', info.titlebarHeight + 'px');
    if (typeof buildTitlebarMenus === 'function') buildTitlebarMenus();
    if (typeof applyTheme === 'function') applyTheme(s.theme);
    if (typeof applyFont === 'function') applyFont(s.fontSize);
    if (typeof applyAppearance === 'function') applyAppearance();
    const sidebar = document.getElementById('sidebar');
    if (s.sidebarWidth && sidebar) sidebar.style.width = s.sidebarWidth + 'px';
    document.body.classList.toggle('focus-mode', s.focusMode === true);
    setFileView(s.fileView || 'list');
  }

  function startsDark(theme) {
    if (typeof resolveTheme !== 'function' || typeof DARK_THEMES === 'undefined') return false;
    return DARK_THEMES.includes(resolveTheme(theme));
  }

  function drawChromeFor(tab) {
    activeTab = tab;
    renderTabs();
    updateTitle();
    activeTab = null;
  }

  // After the next frame has been drawn; a view that draws no frames (never shown) waits no longer
  // than a moment.
  const painted = () => new Promise((resolve) => {
    requestAnimationFrame(() => setTimeout(resolve, 0));
    setTimeout(resolve, 100);
  });

  function saveOnBlur() {
    const tab = activeTab;
    if (setting('autoSave', false) !== true || !silentSaveAllowed(tab)) return;
    refreshDirty(tab);
    if (tab.dirty) saveDoc(false, 'auto');
  }

  async function start() {
    const api = window.api;
    // Asked together, the chrome's two first: each answer is a round trip, and none of the three
    // waits on another.
    const chrome = Promise.all([api.getSettings(), api.platform()]);
    const session = api.startup();
    [state.settings, platformInfo] = await chrome;
    const s = state.settings;
    applyChrome(s, platformInfo);
    toggleSidebar(s.sidebar);
    switchTab(s.sidebarTab || 'files');
    if (s.lastFolder) state.folder = s.lastFolder;
    Promise.resolve(reloadFolder()).catch((e) => console.error(e));

    const st = await session;
    const { built, recovered } = rebuildTabs(st);
    let show = built[st.active] || built[0] || null;
    for (const doc of st.docs || []) {
      const open = built.find((t) => samePath(t.filePath, doc.path));
      if (open) {
        show = open;
      } else {
        show = makeTab(doc);
        built.push(show);
      }
    }
    if (!built.length) {
      const firstRun = !(Array.isArray(s.recent) && s.recent.length);
      show = makeTab({ content: firstRun ? await api.readAsset('renderer/help.md') : '' });
      if (firstRun) show.isHelp = true;
      built.push(show);
    }
    tabs.push(...built);
    // The window shows with its title bar, tabs and title first: the kit takes a good part of a
    // second to start, and the rich view as long again to take and lay out a 200 KB text; both
    // follow right after. Until then no tab is active, so nothing reads the still empty editor
    // as a tab's text.
    drawChromeFor(show);
    await api.ready();
    performance.mark('chrome-shown');
    await painted();
    await Promise.all([loadKitStyle(), loadScripts([...LATER_SCRIPTS, ...EDITOR_SCRIPTS])]);
    await initEditor(startsDark(s.theme));
    bindEditorEvents();
    // Unless a key, a click or a close request has put a tab in already; a tab closed meanwhile
    // is not brought back.
    if (!activeTab) {
      activeTab = tabs.includes(show) ? show : tabs[0];
      loadTab(activeTab);
    }
    openHeldDocs();
    typeEarlyKeys();
    laterScriptsIn();
    performance.mark('editor-shown');
    sessionChanged();
    if (recovered) toast('已恢复 ' + recovered + ' 个上次未保存的文档', 4000);
    window.addEventListener('blur', saveOnBlur);
  }

  function onUpdate(u) {
    const rec = u || {};
    let msg = 'Penlume ' + rec.version + ' 已发布';
    if (rec.notes) msg += '：' + String(rec.notes).slice(0, 40);
    toast(msg, 10000, { label: '去下载', run: () => window.api.openExternal(rec.url || MAKER_SITE) });
  }

  window.api.on('update-available', onUpdate);
  start().catch((e) => {
    endEarlyInput();
    laterScriptsIn();
    console.error(e);
  });
})();
