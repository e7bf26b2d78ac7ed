// The one menu renderer behind the title-bar menus and every context menu of the page.

const ctxMenu = document.getElementById('ctx-menu');
let ctxSubs = [];
let hoverTimer = null;

const SUB_OPEN_MS = 170;
const SUB_OPEN_STICKY_MS = 320;
const SUB_CLOSE_MS = 300;
const EDGE = 8;

function hoverIntent(fn, ms) {
  clearTimeout(hoverTimer);
  hoverTimer = setTimeout(() => {
    hoverTimer = null;
    fn();
  }, ms);
}

function cancelHover() {
  clearTimeout(hoverTimer);
  hoverTimer = null;
}

function stickyPanelOpen() {
  return ctxSubs.some((p) => p.classList.contains('ctx-color-panel'));
}

function scheduleCloseSubs() {
  if (!ctxSubs.length || stickyPanelOpen()) return;
  hoverIntent(closeSubs, SUB_CLOSE_MS);
}

function isSeparator(el) {
  return el && el.classList.contains('ctx-sep');
}

function renderItems(el, items, level) {
  el.innerHTML = '';
  for (const item of items || []) {
    if (!item) continue;
    if (item === '-') {
      if (el.lastElementChild && !isSeparator(el.lastElementChild)) el.appendChild(makeEl('div', 'ctx-sep'));
      continue;
    }
    el.appendChild(renderItem(item, level));
  }
  while (isSeparator(el.lastElementChild)) el.lastElementChild.remove();
}

function makeEl(tag, cls, html) {
  const el = document.createElement(tag);
  if (cls) el.className = cls;
  if (html !== undefined) el.innerHTML = html;
  return el;
}

function renderItem(item, level) {
  if (item.info !== undefined) return makeEl('div', 'ctx-info', item.info);
  if (item.caption !== undefined) {
    const el = makeEl('div', 'ctx-caption');
    el.textContent = item.caption;
    return el;
  }
  if (item.swatchRow) return renderSwatchRow(item, level);
  if (item.bar || item.chips) return renderButtonRow(item, level);
  return renderRow(item, level);
}

function swatchFace(swatch) {
  if (typeof swatchHTML === 'function') return swatchHTML(swatch);
  return `<span class="ctx-swatch-face" style="background:${esc(swatch.color || swatch.bg || 'transparent')}"></span>`;
}

function renderSwatchRow(item, level) {
  const row = makeEl('div', 'ctx-swatches' + (item.grid ? ' grid' : ''));
  for (const swatch of item.swatchRow) {
    if (!swatch) continue;
    const b = makeEl('button', 'ctx-swatch' + (swatch.none ? ' none' : ''), swatchFace(swatch));
    if (swatch.label) b.title = swatch.label;
    b.addEventListener('click', () => {
      closeCtx();
      if (swatch.run) swatch.run();
    });
    row.appendChild(b);
  }
  if (level === 0) row.addEventListener('mouseenter', scheduleCloseSubs);
  return row;
}

function renderButtonRow(item, level) {
  const row = makeEl('div', item.bar ? 'ctx-bar' : 'ctx-chips');
  for (const btn of item.bar || item.chips) {
    if (!btn) continue;
    if (btn === '|') {
      row.appendChild(makeEl('span', 'ctx-divider'));
      continue;
    }
    const face = btn.html !== undefined ? btn.html : btn.text !== undefined ? btn.text : btn.icon ? icon(btn.icon) : '';
    const b = makeEl('button', 'ctx-btn' + (btn.active ? ' active' : '') + (btn.disabled ? ' disabled' : ''), face);
    if (btn.title) b.title = btn.title;
    b.addEventListener('click', () => {
      if (btn.disabled) return;
      if (btn.sub) {
        openSub(b, typeof btn.sub === 'function' ? btn.sub() : btn.sub, 'below');
        return;
      }
      closeCtx();
      if (btn.run) btn.run();
    });
    row.appendChild(b);
  }
  if (level === 0) row.addEventListener('mouseenter', scheduleCloseSubs);
  return row;
}

function renderRow(item, level) {
  const row = makeEl('div', 'ctx-item' + (item.disabled ? ' disabled' : '') + (item.checked ? ' checked' : ''));
  let slot = '';
  if (item.icon) slot = icon(item.icon);
  else if (item.swatch) slot = swatchFace(item.swatch);
  else if (item.checked) slot = '<span class="ctx-check">✓</span>';
  row.innerHTML =
    `<span class="ctx-ic">${slot}</span><span class="ctx-label">${item.label || ''}</span>` +
    (item.key ? `<span class="ctx-key">${esc(item.key)}</span>` : '') +
    (item.sub ? `<span class="ctx-arrow">${icon('c-tri')}</span>` : '');
  if (item.sub) {
    row.addEventListener('mouseenter', () => {
      if (item.disabled) return;
      hoverIntent(() => openSub(row, item.sub), stickyPanelOpen() ? SUB_OPEN_STICKY_MS : SUB_OPEN_MS);
    });
    row.addEventListener('mouseleave', () => {
      if (!row.classList.contains('open')) cancelHover();
    });
  } else if (level === 0) {
    row.addEventListener('mouseenter', scheduleCloseSubs);
  }
  row.addEventListener('click', () => {
    if (item.disabled) return;
    if (item.sub) {
      cancelHover();
      openSub(row, item.sub);
      return;
    }
    closeCtx();
    if (item.run) item.run();
  });
  return row;
}

function openSub(row, items, where) {
  if (row.classList.contains('open')) return;
  closeSubs();
  row.classList.add('open');
  const panel = makeEl('div', 'ctx-panel ctx-sub' + (where === 'below' ? ' ctx-color-panel' : ''));
  panel.addEventListener('mousedown', (e) => e.preventDefault());
  panel.addEventListener('mouseenter', cancelHover);
  document.body.appendChild(panel);
  ctxSubs.push(panel);
  renderItems(panel, items, 1);
  if (where === 'below') placeColorPanel(panel, row);
  else placeSubmenu(panel, row);
}

function placeSubmenu(panel, row) {
  const r = row.getBoundingClientRect();
  const w = panel.offsetWidth;
  const h = panel.offsetHeight;
  let x = r.right + 4;
  if (x + w > window.innerWidth - EDGE) x = r.left - 4 - w;
  let y = r.top - 6;
  if (y + h > window.innerHeight - EDGE) y = window.innerHeight - h - EDGE;
  panel.style.left = Math.max(EDGE, x) + 'px';
  panel.style.top = Math.max(EDGE, y) + 'px';
}

function placeColorPanel(panel, button) {
  const r = button.getBoundingClientRect();
  const w = panel.offsetWidth;
  const selBar = button.closest('#sel-bar');
  let x;
  let y;
  if (selBar) {
    x = r.left - 8;
    y = selBar.getBoundingClientRect().bottom + 6;
  } else {
    const menu = (button.closest('.ctx-panel') || ctxMenu).getBoundingClientRect();
    x = menu.right + 6;
    if (x + w > window.innerWidth - EDGE) x = menu.left - 6 - w;
    y = r.top - 10;
  }
  // Kept inside the window: moved up, and scrolling when it is taller than the window.
  const room = window.innerHeight - 2 * EDGE;
  if (panel.offsetHeight > room) {
    panel.style.maxHeight = room + 'px';
    panel.style.overflowY = 'auto';
  }
  const h = panel.offsetHeight;
  if (y + h > window.innerHeight - EDGE) y = window.innerHeight - h - EDGE;
  panel.style.left = Math.max(EDGE, x) + 'px';
  panel.style.top = Math.max(EDGE, y) + 'px';
}

function placeMenu(el, x, y, alt) {
  const w = el.offsetWidth;
  const h = el.offsetHeight;
  if (x + w > window.innerWidth - EDGE) x = alt !== undefined && alt !== null ? alt - w : window.innerWidth - w - EDGE;
  if (y + h > window.innerHeight - EDGE) y = Math.max(EDGE, window.innerHeight - h - EDGE);
  el.style.left = Math.max(EDGE, x) + 'px';
  el.style.top = Math.max(EDGE, y) + 'px';
}

function closeSubs() {
  cancelHover();
  ctxSubs.forEach((p) => p.remove());
  ctxSubs = [];
  document.querySelectorAll('#ctx-menu .open, #sel-bar .open').forEach((el) => el.classList.remove('open'));
}

function closeCtx() {
  cancelHover();
  ctxMenu.hidden = true;
  ctxMenu.innerHTML = '';
  closeSubs();
  if (typeof hideSelBar === 'function') hideSelBar();
}

function menuShown() {
  const selBar = document.getElementById('sel-bar');
  return !ctxMenu.hidden || ctxSubs.length > 0 || !!(selBar && !selBar.hidden);
}

function insideMenus(target) {
  return !!(target && target.closest && target.closest('#ctx-menu, .ctx-sub, #sel-bar'));
}

// A press inside the menu never takes the focus or the selection from the editor.
ctxMenu.addEventListener('mousedown', (e) => e.preventDefault());

document.addEventListener(
  'mousedown',
  (e) => {
    if (menuShown() && !insideMenus(e.target)) closeCtx();
  },
  true
);
// Esc closes the menu and nothing else: later handlers would see no menu and leave a mode too.
document.addEventListener('keydown', (e) => {
  if (e.key !== 'Escape' || !menuShown()) return;
  closeCtx();
  e.stopImmediatePropagation();
});
document.addEventListener(
  'wheel',
  (e) => {
    if (menuShown() && !(e.target.closest && e.target.closest('.ctx-sub'))) closeCtx();
  },
  { capture: true, passive: true }
);
window.addEventListener('blur', () => closeCtx());
// The view also reports a resize when the window is first shown, at the same size: only a real
// change moves what a menu is placed against.
let ctxViewSize = window.innerWidth + 'x' + window.innerHeight;
window.addEventListener('resize', () => {
  const size = window.innerWidth + 'x' + window.innerHeight;
  if (size === ctxViewSize) return;
  ctxViewSize = size;
  closeCtx();
});
