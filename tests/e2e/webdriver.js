'use strict';
// A small W3C WebDriver client: just the endpoints the end-to-end tests use.

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

class WebDriverError extends Error {}

class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  async cmd(method, path, body) {
    const res = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const data = await res.json();
    if (!res.ok) {
      throw new WebDriverError(`${method} ${path}: ${JSON.stringify(data.value)}`);
    }
    return data.value;
  }

  // Runs a function body in the page; `args` are passed as `arguments`.
  execute(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  // The last argument of the script is the callback that ends it.
  executeAsync(script, args = []) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  async find(css) {
    const el = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return el[ELEMENT];
  }

  click(elementId) {
    return this.cmd('POST', `/element/${elementId}/click`, {});
  }

  type(elementId, text) {
    return this.cmd('POST', `/element/${elementId}/value`, { text });
  }

  // Key presses with modifiers, e.g. keys(['\uE009', 's']) for Ctrl+S.
  async keys(sequence) {
    const down = sequence.map((value) => ({ type: 'keyDown', value }));
    const up = sequence.slice().reverse().map((value) => ({ type: 'keyUp', value }));
    await this.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'kb', actions: [...down, ...up] }] });
    await this.cmd('DELETE', '/actions');
  }

  // Each character pressed and let go in turn, in one action list: as fast as the driver sends keys.
  async strokes(text) {
    const actions = [...text].flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]);
    await this.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'kb', actions }] });
    await this.cmd('DELETE', '/actions');
  }

  async screenshotPng() {
    return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
  }

  async close() {
    await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' }).catch(() => {});
  }
}

async function newSession(base, capabilities, timeoutMs) {
  const ctrl = new AbortController();
  const timer = setTimeout(() => ctrl.abort(), timeoutMs);
  try {
    const res = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ capabilities }),
      signal: ctrl.signal,
    });
    const data = await res.json();
    if (!res.ok || !data.value || !data.value.sessionId) {
      throw new WebDriverError(`new session: ${JSON.stringify(data.value)}`);
    }
    return new Session(base, data.value.sessionId);
  } finally {
    clearTimeout(timer);
  }
}

const Keys = { CTRL: '\uE009', SHIFT: '\uE008', ALT: '\uE00A', ENTER: '\uE007', ESC: '\uE00C', TAB: '\uE004' };

module.exports = { newSession, Session, WebDriverError, Keys, ELEMENT };
