// A small WebDriver client for WebKitWebDriver: one session that starts the program, finds
// elements by CSS selector, clicks, types, sends pointer actions, runs scripts in the page and
// takes pictures of the window.

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
// How long a wait in the page may last before it fails: a bound against a hang, not a measure.
const kWaitSeconds = 60;

export class WebDriverError extends Error {}

export class Session {
  /** @param {string} base the driver's address; @param {string} id the session's id */
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  /** Starts the program at `binary` under the driver at `base` and opens a session on its window. */
  static async start(base, binary) {
    const value = await request(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] } } },
    });
    const session = new Session(base, value.sessionId);
    // Waits are made inside the page; the bound here only keeps a broken run from hanging.
    await session.call('POST', '/timeouts', { script: kWaitSeconds * 1000, pageLoad: 60_000, implicit: 0 });
    return session;
  }

  call(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  /** Ends the session; the driver closes the window if it is still open. */
  async end() {
    await this.call('DELETE', '').catch(() => {});
  }

  async find(selector) {
    const value = await this.call('POST', '/element', { using: 'css selector', value: selector });
    return value[ELEMENT];
  }

  async findAll(selector) {
    const value = await this.call('POST', '/elements', { using: 'css selector', value: selector });
    return value.map((element) => element[ELEMENT]);
  }

  /**
   * Finds the first element of `selector` whose rendered text, trimmed, is `text`. One look at
   * the page, so an element the page draws afresh meanwhile is never read stale.
   */
  async findByText(selector, text) {
    const found = await this.run(
      'return [...document.querySelectorAll(arguments[0])].find((e) => e.innerText.trim() === arguments[1]) ?? null;',
      selector,
      text,
    );
    if (!found) throw new WebDriverError(`no ${selector} reads "${text}"`);
    return found[ELEMENT];
  }

  async click(element) {
    await this.call('POST', `/element/${element}/click`, {});
  }

  async rect(element) {
    return this.call('GET', `/element/${element}/rect`);
  }

  /** Types `text` into the element (WebDriver key codes for special keys). */
  async type(element, text) {
    await this.call('POST', `/element/${element}/value`, { text });
  }

  /** Runs `source` (a function body) in the page with `args`; returns its result. */
  async run(source, ...args) {
    return this.call('POST', '/execute/sync', { script: source, args });
  }

  /** Runs `source` in the page; it ends by calling the last argument with its result. */
  async runAsync(source, ...args) {
    return this.call('POST', '/execute/async', { script: source, args });
  }

  /**
   * Waits in the page until `condition` (a function body returning a truthy value) holds,
   * checking it at every change of the page and every frame; returns that value. `what` names
   * the wait in the error when the script bound runs out.
   */
  async waitFor(condition, what, ...args) {
    return this.waitLonger(1, condition, what, ...args);
  }

  /** `waitFor` with a bound `factor` times the usual one, for the program's jobs. */
  async waitLonger(factor, condition, what, ...args) {
    const source = `
      const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      const check = () => { try { return (function () { ${condition} }).apply(null, args); } catch (e) { return undefined; } };
      let observer;
      const finish = (value) => { if (observer) observer.disconnect(); done({ value }); };
      const first = check();
      if (first) return finish(first);
      observer = new MutationObserver(() => { const v = check(); if (v) finish(v); });
      observer.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
      const frame = () => { if (!observer) return; const v = check(); if (v) finish(v); else requestAnimationFrame(frame); };
      requestAnimationFrame(frame);`;
    if (factor !== 1) await this.call('POST', '/timeouts', { script: factor * kWaitSeconds * 1000 });
    try {
      return (await this.runAsync(source, ...args)).value;
    } catch (error) {
      throw new WebDriverError(`waiting for ${what}: ${error.message}`);
    } finally {
      if (factor !== 1) await this.call('POST', '/timeouts', { script: kWaitSeconds * 1000 });
    }
  }

  /** Key presses: each entry a key (WebDriver key code or character); modifiers held around. */
  async keys(keys, modifiers = []) {
    const actions = [];
    for (const m of modifiers) actions.push({ type: 'keyDown', value: m });
    for (const k of keys) actions.push({ type: 'keyDown', value: k }, { type: 'keyUp', value: k });
    for (const m of [...modifiers].reverse()) actions.push({ type: 'keyUp', value: m });
    await this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.call('DELETE', '/actions');
  }

  /**
   * Pointer actions over `element`, at offsets from its top left corner in CSS pixels:
   * `steps` is a list of { move: [x, y] } | { down: button } | { up: button } | { pause: ms };
   * `heldKey`, when given, is held down through them all.
   */
  async pointer(element, steps, heldKey = null) {
    const rect = await this.rect(element);
    const actions = steps.map((step) => {
      if (step.move) {
        // The origin is the element's centre.
        const x = Math.round(step.move[0] - rect.width / 2);
        const y = Math.round(step.move[1] - rect.height / 2);
        return { type: 'pointerMove', duration: 0, origin: { [ELEMENT]: element }, x, y };
      }
      if (step.down !== undefined) return { type: 'pointerDown', button: step.down };
      if (step.up !== undefined) return { type: 'pointerUp', button: step.up };
      return { type: 'pause', duration: step.pause };
    });
    const sources = [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }];
    if (heldKey) {
      // The key goes down in the first tick and up after the last one.
      const pauses = actions.slice(1).map(() => ({ type: 'pause', duration: 0 }));
      sources.push({ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: heldKey }, ...pauses, { type: 'keyUp', value: heldKey }] });
      actions.push({ type: 'pause', duration: 0 });
    }
    await this.call('POST', '/actions', { actions: sources });
    await this.call('DELETE', '/actions');
  }

  /** A PNG picture of the window, as bytes. */
  async picture() {
    return Buffer.from(await this.call('GET', '/screenshot'), 'base64');
  }
}

export const Keys = { Enter: '\uE007', Escape: '\uE00C', Space: ' ', Control: '\uE009', Shift: '\uE008' };

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new WebDriverError(`${method} ${path}: ${response.status} ${text.slice(0, 200)}`);
  }
  if (!response.ok || (json.value && json.value.error)) {
    throw new WebDriverError(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
  }
  return json.value;
}
