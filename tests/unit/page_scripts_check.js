// Runs the rendered page scripts in node's JavaScript engine against a small window/document model
// and checks what a page can see and what its clicks and window-opening calls turn into.
// Usage: node page_scripts_check.js <dir with bridge.js, ipc.js, opener.js, notification.js> <invoke key>
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const dir = process.argv[2];
const invokeKey = process.argv[3];
const scripts = {};
for (const name of ['bridge', 'ipc', 'opener', 'notification']) {
  scripts[name] = fs.readFileSync(path.join(dir, name + '.js'), 'utf8');
}

const WORKSPACE = 'https://app.zelqa.ai';
const failures = [];
let checks = 0;
function check(condition, what) {
  checks++;
  if (!condition) failures.push(what);
}
function same(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  check(a === e, `${what}: got ${a}, expected ${e}`);
}

// --- the page model -------------------------------------------------------------------------

class Element {
  constructor(localName, attributes, parent, baseUrl) {
    this.localName = localName;
    this.attributes = attributes || {};
    this.parentElement = parent || null;
    this.baseUrl = baseUrl;
  }
  getAttribute(name) {
    return Object.prototype.hasOwnProperty.call(this.attributes, name) ? this.attributes[name] : null;
  }
  hasAttribute(name) {
    return this.getAttribute(name) !== null;
  }
  get href() {
    const raw = this.getAttribute('href');
    if (raw === null) return '';
    try { return new URL(raw, this.baseUrl).href; } catch (e) { return raw; }
  }
  get target() {
    return this.getAttribute('target') || '';
  }
  // Only the one selector the scripts use.
  closest(selector) {
    if (selector !== 'a[href]') throw new Error('unexpected selector ' + selector);
    for (let node = this; node; node = node.parentElement) {
      if (node.localName === 'a' && node.hasAttribute('href')) return node;
    }
    return null;
  }
}

function makePage(href, options = {}) {
  const documentListeners = [];
  const windowListeners = [];
  const opened = [];
  const posted = [];
  const location = new URL(href);
  const sandbox = {
    URL,
    Event,
    EventTarget,
    console,
    location,
    document: {
      addEventListener(type, listener, capture) { documentListeners.push({ type, listener, capture: !!capture }); },
      querySelector(selector) {
        if (selector !== 'base[target]') throw new Error('unexpected selector ' + selector);
        return options.baseTarget ? new Element('base', { target: options.baseTarget }) : null;
      },
    },
    webkit: {
      messageHandlers: {
        zelqa: {
          postMessage(message) {
            posted.push(message);
            return Promise.resolve(options.native ? options.native(message) : JSON.stringify({ ok: true, value: null }));
          },
        },
      },
    },
  };
  if (options.withoutOpen !== true) {
    sandbox.open = function (url, target, features) {
      opened.push([url, target, features]);
      return { opened: url };
    };
  }
  const context = vm.createContext(sandbox);
  vm.runInContext('var window = globalThis;', context);
  if (options.inFrame) vm.runInContext('window.top = {};', context);
  else vm.runInContext('window.top = window;', context);
  const page = {
    context,
    opened,
    posted,
    documentListeners,
    windowListeners,
    run(source) { vm.runInContext(source, context); },
    eval(source) { return vm.runInContext(source, context); },
    element(localName, attributes, parent) { return new Element(localName, attributes, parent, href); },
    // Document capture listeners first, then the page's own handler (which may cancel), then the
    // document's and the window's bubbling listeners, as for a click on a link.
    click(target, modifiers = {}) {
      const event = {
        type: 'click',
        target,
        button: modifiers.button || 0,
        ctrlKey: !!modifiers.ctrl,
        shiftKey: !!modifiers.shift,
        metaKey: !!modifiers.meta,
        altKey: !!modifiers.alt,
        defaultPrevented: false,
        preventDefault() { this.defaultPrevented = true; },
        composedPath() {
          const pathList = [];
          for (let node = target; node; node = node.parentElement) pathList.push(node);
          return pathList;
        },
      };
      for (const entry of documentListeners) if (entry.type === 'click' && entry.capture) entry.listener(event);
      if (modifiers.cancelledByPage) event.preventDefault();
      for (const entry of documentListeners) if (entry.type === 'click' && !entry.capture) entry.listener(event);
      for (const entry of windowListeners) if (entry.type === 'click') entry.listener(event);
      return event;
    },
  };
  vm.runInContext('window.addEventListener = function (type, listener) { __windowListeners.push({ type: type, listener: listener }); };',
    Object.assign(context, { __windowListeners: windowListeners }));
  return page;
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

// --- the bridge object -----------------------------------------------------------------------

function checkBridgeObject() {
  const page = makePage(WORKSPACE + '/chat');
  page.run(scripts.bridge);
  const descriptor = page.eval('Object.getOwnPropertyDescriptor(window, "__ZELQA_NATIVE__")');
  same([descriptor.writable, descriptor.configurable, descriptor.enumerable], [false, false, false], 'bridge object flags');
  same(Object.keys(descriptor.value), ['platform', 'version', 'shell', 'toggleShortcut'], 'bridge object fields in order');
  same(descriptor.value, { platform: 'linux', version: '1.0.2', shell: 'webkitgtk', toggleShortcut: 'Alt+Shift+Space' },
    'bridge object values');
  check(page.eval('Object.isFrozen(window.__ZELQA_NATIVE__)'), 'bridge object frozen');
  check(page.eval('Object.keys(window).indexOf("__ZELQA_NATIVE__") < 0'), 'bridge object not enumerable');
  same(page.eval(`(function () {
      var outcomes = [];
      try { 'use strict'; (function () { 'use strict'; window.__ZELQA_NATIVE__ = {}; })(); outcomes.push('assigned'); } catch (e) { outcomes.push(e.constructor.name); }
      try { (function () { 'use strict'; window.__ZELQA_NATIVE__.version = '9'; })(); outcomes.push('changed'); } catch (e) { outcomes.push(e.constructor.name); }
      try { Object.defineProperty(window, '__ZELQA_NATIVE__', { value: 1 }); outcomes.push('redefined'); } catch (e) { outcomes.push(e.constructor.name); }
      window.__ZELQA_NATIVE__ = 1;
      delete window.__ZELQA_NATIVE__;
      return [outcomes, window.__ZELQA_NATIVE__.version];
    })()`), [['TypeError', 'TypeError', 'TypeError'], '1.0.2'], 'page cannot change the bridge object');
  // node's context global does not throw on a strict delete as a browser window does; the value stays all the same.
  same(page.eval('delete window.__ZELQA_NATIVE__; typeof window.__ZELQA_NATIVE__'), 'object', 'delete leaves it');

  const listeners = page.documentListeners.length;
  page.run(scripts.bridge);
  same(page.documentListeners.length, listeners, 'second run installs nothing');
  same(page.documentListeners.map((entry) => [entry.type, entry.capture]), [['click', true], ['click', false]],
    'one click listener in the capture phase, one in the bubbling phase');

  const frame = makePage(WORKSPACE + '/frame', { inFrame: true });
  frame.run(scripts.bridge);
  check(frame.eval('window.__ZELQA_NATIVE__') === undefined, 'nothing in a sub-frame');
  same(frame.documentListeners.length, 0, 'no listener in a sub-frame');

  // A page that changes the global URL constructor or window.open later does not change the routing.
  const tampered = makePage(WORKSPACE + '/');
  tampered.run(scripts.bridge);
  tampered.run('window.URL = function () { throw new Error("tampered"); };');
  const event = tampered.click(tampered.element('a', { href: 'https://elsewhere.example/x' }));
  check(event.defaultPrevented, 'captured URL constructor survives page tampering');
  same(tampered.opened, [['https://elsewhere.example/x', '_blank', 'noopener,noreferrer']], 'routed through captured open');
}

// --- link routing ------------------------------------------------------------------------------

function checkLinkRouting() {
  const cases = [
    // page, href, target attribute, routed address or null
    [WORKSPACE + '/a', 'https://APP.ZELQA.AI/b', null, null],
    [WORKSPACE + '/a', 'https://app.zelqa.ai:443/b', null, null],
    [WORKSPACE + '/a', '/api/auth/oauth/google', null, WORKSPACE + '/api/auth/oauth/google'],
    [WORKSPACE + '/a', 'https://app.zelqa.ai/api/auth/oauth/', null, WORKSPACE + '/api/auth/oauth/'],
    [WORKSPACE + '/a', '/API/AUTH/OAUTH/google', null, null],
    [WORKSPACE + '/a', '/api/auth/oauth', null, null],
    [WORKSPACE + '/a', 'https://other.example/page?q=1', null, 'https://other.example/page?q=1'],
    [WORKSPACE + '/a', 'http://app.zelqa.ai/b', null, 'http://app.zelqa.ai/b'],
    [WORKSPACE + '/a', 'https://app.zelqa.ai:8443/b', null, 'https://app.zelqa.ai:8443/b'],
    [WORKSPACE + '/a', 'https://sub.app.zelqa.ai/', null, 'https://sub.app.zelqa.ai/'],
    [WORKSPACE + '/a', 'https://other.example/', '_BLANK', 'https://other.example/'],
    [WORKSPACE + '/a', '/same-origin', '_blank', WORKSPACE + '/same-origin'],
    [WORKSPACE + '/a', 'b/relative', null, null],
    [WORKSPACE + '/a', '//other.example/x', null, 'https://other.example/x'],
    [WORKSPACE + '/a', 'mailto:someone@example.com', '_blank', null],
    [WORKSPACE + '/a', 'tel:+123', null, null],
    [WORKSPACE + '/a', 'javascript:void(0)', '_blank', null],
    [WORKSPACE + '/a', 'data:text/html,hi', null, null],
    [WORKSPACE + '/a', 'zelqa-shell://localhost/index.html', null, null],
    [WORKSPACE + '/a', 'https://[bad', null, null],
    [WORKSPACE + '/a', '', null, null],
    ['zelqa-shell://localhost/index.html', 'https://other.example/', '_blank', null],
    ['zelqa-shell://localhost/index.html', 'https://app.zelqa.ai/api/auth/oauth/x', null, null],
    ['http://zelqa.localhost/index.html', 'https://other.example/', null, null],
  ];
  for (const [pageUrl, href, target, routed] of cases) {
    const page = makePage(pageUrl);
    page.run(scripts.bridge);
    const attributes = { href };
    if (target !== null) attributes.target = target;
    const link = page.element('a', attributes);
    const event = page.click(page.element('span', {}, link));
    const what = `click on ${JSON.stringify(href)} target ${target} from ${pageUrl}`;
    same(event.defaultPrevented, routed !== null, what + ' cancelled');
    same(page.opened, routed === null ? [] : [[routed, '_blank', 'noopener,noreferrer']], what + ' opened');
  }

  // Targets that are not elements, and anchors without href, are left alone.
  const page = makePage(WORKSPACE + '/a');
  page.run(scripts.bridge);
  same(page.click({ nodeType: 3 }).defaultPrevented, false, 'text node target');
  same(page.click(page.element('a', { name: 'x' })).defaultPrevented, false, 'anchor without href');

  // With no window-opening function the click is still cancelled and nothing opens.
  const bare = makePage(WORKSPACE + '/a', { withoutOpen: true });
  bare.run(scripts.bridge);
  same(bare.click(bare.element('a', { href: 'https://other.example/' })).defaultPrevented, true, 'cancelled without open');
}

function checkWindowOpen() {
  const cases = [
    // page, call arguments (as source), expected recorded call, expected result is the open's
    [WORKSPACE + '/a', '"https://other.example/x", "w", "width=1"', ['https://other.example/x', '_blank', 'noopener,noreferrer']],
    [WORKSPACE + '/a', '"/api/auth/oauth/github"', [WORKSPACE + '/api/auth/oauth/github', '_blank', 'noopener,noreferrer']],
    [WORKSPACE + '/a', '"/inside", "_self", "x"', ['/inside', '_self', 'x']],
    [WORKSPACE + '/a', '"https://APP.zelqa.ai/inside"', ['https://APP.zelqa.ai/inside', undefined, undefined]],
    [WORKSPACE + '/a', '""', ['', undefined, undefined]],
    [WORKSPACE + '/a', '{ toString: function () { return "https://other.example/"; } }', [{}, undefined, undefined]],
    [WORKSPACE + '/a', '"mailto:a@b.example"', ['mailto:a@b.example', undefined, undefined]],
    ['zelqa-shell://localhost/index.html', '"https://other.example/"', ['https://other.example/', undefined, undefined]],
  ];
  for (const [pageUrl, args, expected] of cases) {
    const page = makePage(pageUrl);
    page.run(scripts.bridge);
    const result = page.eval(`window.open(${args})`);
    same(page.opened, [expected], `window.open(${args}) on ${pageUrl}`);
    check(result && result.opened === page.opened[0][0], `window.open(${args}) returns the open's result`);
  }
  const bare = makePage(WORKSPACE + '/a', { withoutOpen: true });
  bare.run(scripts.bridge);
  same(bare.eval('[window.open("https://other.example/"), window.open("/inside")]'), [null, null], 'no open: null');
}

// --- the command bridge ------------------------------------------------------------------------

async function checkCommandBridge() {
  const replies = {
    'get_workspace_config': JSON.stringify({ ok: true, value: { origin: WORKSPACE, isCustom: false } }),
    'probe_workspace_url': JSON.stringify({ ok: false, error: 'Command probe_workspace_url not allowed by ACL' }),
  };
  const page = makePage('zelqa-shell://localhost/index.html', { native: (m) => replies[m.command] });
  page.run(scripts.ipc);
  const descriptor = page.eval('Object.getOwnPropertyDescriptor(window, "__ZELQA_IPC__")');
  same([descriptor.writable, descriptor.configurable, descriptor.enumerable], [false, false, false], 'invoke object flags');
  check(Object.isFrozen(descriptor.value), 'invoke object frozen');
  same(Object.getOwnPropertyNames(descriptor.value), ['invoke'], 'invoke object has one member');
  check(!page.eval('window.__ZELQA_IPC__.invoke.toString()').includes(invokeKey), 'key not in the function text');

  // The page swaps the message channel after start: the bridge keeps the one it captured.
  page.run('window.webkit.messageHandlers.zelqa.postMessage = function () { throw new Error("swapped"); };');
  const value = await page.eval('window.__ZELQA_IPC__.invoke("get_workspace_config")');
  same(value, { origin: WORKSPACE, isCustom: false }, 'resolved value');
  same(page.posted[0], { key: invokeKey, command: 'get_workspace_config', args: {}, url: 'zelqa-shell://localhost/index.html' },
    'posted message');
  const refusal = await page.eval('window.__ZELQA_IPC__.invoke("probe_workspace_url", { url: "x" })').then(
    () => 'resolved', (error) => error);
  same(refusal, 'Command probe_workspace_url not allowed by ACL', 'rejection is the refusal text');
  same(page.posted[1].args, { url: 'x' }, 'arguments passed');

  const gone = makePage(WORKSPACE + '/');
  gone.run('delete window.webkit;');
  gone.run(scripts.ipc);
  check(gone.eval('window.__ZELQA_IPC__') === undefined, 'no channel: no invoke object');
}

// --- the link opener and notification scripts ---------------------------------------------------

const refuseAll = (message) => JSON.stringify({ ok: false, error: `Command ${message.command} not allowed by ACL` });

async function checkOpener() {
  // A workspace link that asks for a new window becomes the bridge script's new-window request (which the
  // native policy shows in the main window); only other schemes reach the link opener, which is refused.
  const cases = [
    // href, target, modifiers, base target, new-window request of the bridge script, opener request
    ['/same', '_blank', {}, null, WORKSPACE + '/same', null],
    ['/same', '_BLANK', {}, null, WORKSPACE + '/same', null],
    ['/same', null, { ctrl: true }, null, WORKSPACE + '/same', null],
    ['/same', null, { shift: true }, null, WORKSPACE + '/same', null],
    ['/same', null, {}, '_blank', WORKSPACE + '/same', null],
    ['/same', '_self', {}, '_blank', null, null],
    ['/same', null, {}, null, null, null],
    ['/same', '_blank', { button: 1 }, null, null, null],
    ['/same', '_blank', { meta: true }, null, null, null],
    ['/same', '_blank', { alt: true }, null, null, null],
    ['/same', '_blank', { cancelledByPage: true }, null, null, null],
    ['mailto:a@b.example', '_blank', {}, null, null, 'mailto:a@b.example'],
    ['tel:+123', null, { shift: true }, null, null, 'tel:+123'],
    ['ftp://files.example/x', '_blank', {}, null, null, null],
    ['javascript:void(0)', '_blank', {}, null, null, null],
    ['https://other.example/', '_blank', {}, null, 'https://other.example/', null],
    ['https://other.example/', null, { ctrl: true }, null, 'https://other.example/', null],
  ];
  for (const [href, target, modifiers, baseTarget, newWindow, request] of cases) {
    const page = makePage(WORKSPACE + '/a', { native: refuseAll, baseTarget });
    page.run(scripts.bridge);
    page.run(scripts.ipc);
    page.run(scripts.opener);
    const attributes = { href };
    if (target !== null) attributes.target = target;
    const event = page.click(page.element('a', attributes), modifiers);
    await settle();
    const what = `opener: ${href} target ${target} ${JSON.stringify(modifiers)} base ${baseTarget}`;
    same(event.defaultPrevented, newWindow !== null || request !== null || !!modifiers.cancelledByPage, what + ' cancelled');
    same(page.opened, newWindow === null ? [] : [[newWindow, '_blank', 'noopener,noreferrer']],
      what + ' new-window request');
    same(page.posted.map((m) => [m.command, m.args]),
      request === null ? [] : [['plugin:opener|open_url', { url: request }]], what + ' opener request');
  }

  // A link with the download attribute is the engine's to save, whatever asks for a new window.
  for (const [pageUrl, href, target, modifiers] of [
    [WORKSPACE + '/a', '/export', '_blank', {}],
    [WORKSPACE + '/a', '/export', null, { ctrl: true }],
    [WORKSPACE + '/a', 'mailto:a@b.example', '_blank', {}],
  ]) {
    const page = makePage(pageUrl, { native: refuseAll });
    page.run(scripts.bridge);
    page.run(scripts.ipc);
    page.run(scripts.opener);
    const attributes = { href, download: 'export.csv' };
    if (target !== null) attributes.target = target;
    const event = page.click(page.element('a', attributes), modifiers);
    await settle();
    const what = `download link ${href} target ${target} ${JSON.stringify(modifiers)} on ${pageUrl}`;
    same([event.defaultPrevented, page.opened, page.posted.length], [false, [], 0], what + ' left to the engine');
  }
}

async function checkNotification() {
  const refused = makePage(WORKSPACE + '/a', { native: refuseAll });
  refused.run(scripts.ipc);
  refused.run(scripts.notification);
  await settle();
  same(refused.eval('Notification.permission'), 'default', 'permission stays default when refused');
  const request = await refused.eval('Notification.requestPermission()').then(() => 'resolved', (error) => error);
  same(request, 'Command plugin:notification|request_permission not allowed by ACL', 'permission request rejects');
  same(refused.eval('Notification.permission'), 'default', 'permission still default');
  const shown = await refused.eval(`new Promise(function (resolve) {
      var n = new Notification('Hello', { body: 'World' });
      n.onshow = function () { resolve('show'); };
      n.addEventListener('error', function () { resolve('error'); });
    })`);
  same(shown, 'error', 'refused notification fires error');
  same(refused.posted.map((m) => m.command), [
    'plugin:notification|is_permission_granted',
    'plugin:notification|request_permission',
    'plugin:notification|notify',
  ], 'notification commands sent');
  same(refused.posted[2].args.options.title, 'Hello', 'notify carries the title');
  same(refused.eval('typeof new Notification("x").close'), 'function', 'close exists');
  check(refused.eval('(function () { try { new Notification(); return false; } catch (e) { return e instanceof TypeError; } })()'),
    'constructor needs a title');

  const granted = makePage('zelqa-shell://localhost/index.html', {
    native: (m) => JSON.stringify({ ok: true, value: m.command.endsWith('is_permission_granted') ? true : 'granted' }),
  });
  granted.run(scripts.ipc);
  granted.run(scripts.notification);
  same(granted.eval('Notification.permission'), 'default', 'default before the answer');
  await settle();
  same(granted.eval('Notification.permission'), 'granted', 'granted after the answer');
  same(await granted.eval('Notification.requestPermission()'), 'granted', 'request resolves with the answer');
}

(async () => {
  checkBridgeObject();
  checkLinkRouting();
  checkWindowOpen();
  await checkCommandBridge();
  await checkOpener();
  await checkNotification();
  if (failures.length > 0) {
    for (const failure of failures) console.log('FAIL ' + failure);
    console.log(`${failures.length} of ${checks} checks failed`);
    process.exit(1);
  }
  console.log(`${checks} checks passed`);
})().catch((error) => {
  console.log('FAIL ' + (error && error.stack ? error.stack : error));
  process.exit(1);
});
