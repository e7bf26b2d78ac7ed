// The transient notice, the generic modal dialog and the one-line input dialog.

const TOAST_MS = 1800;
const TOAST_ACTION_MS = 6000;

function toast(msg, ms = TOAST_MS, action) {
  const el = document.createElement('div');
  el.className = 'toast';
  const text = document.createElement('span');
  text.textContent = msg;
  el.appendChild(text);
  let time = ms;
  if (action) {
    el.classList.add('has-action');
    const btn = document.createElement('button');
    btn.textContent = action.label;
    btn.addEventListener('click', () => {
      el.remove();
      action.run();
    });
    el.appendChild(btn);
    time = Math.max(ms, TOAST_ACTION_MS);
  }
  document.querySelectorAll('.toast').forEach((t) => t.remove());
  document.body.appendChild(el);
  setTimeout(() => el.remove(), time);
}

function isTopModal(mask) {
  const masks = document.querySelectorAll('.modal-mask');
  return masks.length > 0 && masks[masks.length - 1] === mask;
}

function returnFocusToEditor() {
  if (typeof focusEditor === 'function') focusEditor();
}

// Esc reaches the top-most dialog only, in the capture phase, before menus and panels see it.
function onTopEscape(mask, close) {
  const onKey = (e) => {
    if (e.key !== 'Escape' || !isTopModal(mask)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    close();
  };
  document.addEventListener('keydown', onKey, true);
  return () => document.removeEventListener('keydown', onKey, true);
}

function openModal({ title, body, wide = false, onClose, actions = '' }) {
  const mask = document.createElement('div');
  mask.className = 'modal-mask';
  mask.innerHTML =
    `<div class="modal${wide ? ' wide' : ''}">` +
    `<div class="modal-head"><div class="modal-title">${title}</div>` +
    `<button class="modal-close" title="关闭 (Esc)">${ICON('close')}</button></div>` +
    `<div class="modal-body">${body || ''}</div>` +
    (actions ? `<div class="modal-actions">${actions}</div>` : '') +
    `</div>`;
  const el = mask.querySelector('.modal');
  let closed = false;
  let stopKeys = null;
  const close = () => {
    if (closed) return;
    closed = true;
    stopKeys();
    mask.remove();
    if (onClose) onClose();
    returnFocusToEditor();
  };
  stopKeys = onTopEscape(mask, close);
  mask.querySelector('.modal-close').addEventListener('click', close);
  mask.addEventListener('mousedown', (e) => {
    if (e.target === mask) close();
  });
  document.body.appendChild(mask);
  return { el, close };
}

function promptInput({ title, placeholder = '', value = '', ok = '确定', selectStem = false }) {
  return new Promise((resolve) => {
    const mask = document.createElement('div');
    mask.className = 'modal-mask';
    mask.innerHTML =
      `<div class="modal small prompt"><div class="modal-title">${esc(title)}</div>` +
      `<input class="prompt-input" type="text" spellcheck="false" placeholder="${esc(placeholder)}">` +
      `<div class="modal-actions"><button class="text-btn" data-act="cancel">取消</button>` +
      `<button class="primary-btn" data-act="ok">${esc(ok)}</button></div></div>`;
    const input = mask.querySelector('input');
    let stopKeys = null;
    const answer = (text) => {
      stopKeys();
      mask.remove();
      resolve(text);
      returnFocusToEditor();
    };
    stopKeys = onTopEscape(mask, () => answer(null));
    input.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Enter') {
        e.preventDefault();
        answer(input.value);
      }
    });
    mask.querySelector('[data-act="ok"]').addEventListener('click', () => answer(input.value));
    mask.querySelector('[data-act="cancel"]').addEventListener('click', () => answer(null));
    mask.addEventListener('mousedown', (e) => {
      if (e.target === mask) answer(null);
    });
    document.body.appendChild(mask);
    input.value = value;
    takeFocus(input);
    const dot = value.lastIndexOf('.');
    if (selectStem && dot >= 0) input.setSelectionRange(0, dot);
    else input.select();
  });
}
