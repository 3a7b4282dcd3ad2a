// Shared set-up of the browser tests: a loopback HTTP server for the staged offline page, Debian's
// Chromium driven by playwright-core, and a page opened with a stub command bridge, a stub bridge
// object and a controlled clock. The stubs stand in for the desktop client, which cannot run inside
// a plain browser.
import { createHash } from "node:crypto";
import { readFile, stat } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

export const DEFAULT_URL = "https://app.zelqa.ai";
export const STORAGE_KEY = "zelqa.workspace.url";
export const INVALID_URL_TEXT = "Enter a valid https:// URL (or http://localhost for local dev).";

// The policy the client sends with its HTML pages; the server below adds the script hashes to
// script-src the way the client does.
const BASE_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' data:; " +
  "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'self'";

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".webmanifest": "application/manifest+json",
  ".woff2": "font/woff2",
  ".png": "image/png",
  ".txt": "text/plain; charset=utf-8",
};

export function stagedDir() {
  const dir = process.env.ZELQA_STAGED_OFFLINE_PAGE;
  if (!dir) {
    throw new Error("ZELQA_STAGED_OFFLINE_PAGE must name the staged offline page directory");
  }
  return dir;
}

function cspHash(bytes) {
  return `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`;
}

export async function pagePolicy(root) {
  const hashes = [];
  for (const script of ["app.js", "sw.js"]) {
    hashes.push(cspHash(await readFile(path.join(root, script))));
  }
  return BASE_POLICY.replace("script-src 'self'", `script-src 'self' ${hashes.join(" ")}`);
}

// A static server on 127.0.0.1 for `root`. `overrides` maps a path to {status, body, type};
// `down` makes every connection drop without an answer, the way an unreachable network looks.
export async function startServer({ root, body } = {}) {
  const policy = root ? await pagePolicy(root) : null;
  const server = {
    requests: [],
    overrides: new Map(),
    down: false,
    port: 0,
  };
  const sockets = new Set();
  const handle = async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    server.requests.push({ method: req.method, path: url.pathname, search: url.search });
    const override = server.overrides.get(url.pathname);
    if (override) {
      res.writeHead(override.status ?? 200, { "Content-Type": override.type ?? "text/plain" });
      res.end(override.body ?? "");
      return;
    }
    if (!root) {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      res.end(body ?? "<!doctype html><title>workspace</title><p>workspace</p>");
      return;
    }
    let rel = decodeURIComponent(url.pathname);
    if (rel.endsWith("/")) {
      rel += "index.html";
    }
    const file = path.join(root, path.normalize(rel));
    if (!file.startsWith(root + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (!(await stat(file)).isFile()) {
        throw new Error("not a file");
      }
      const data = await readFile(file);
      const ext = path.extname(file);
      const headers = { "Content-Type": CONTENT_TYPES[ext] ?? "application/octet-stream", "Cache-Control": "no-store" };
      if (ext === ".html") {
        headers["Content-Security-Policy"] = policy;
      }
      res.writeHead(200, headers);
      res.end(req.method === "HEAD" ? undefined : data);
    } catch {
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end("not found");
    }
  };
  const httpServer = http.createServer((req, res) => {
    if (server.down) {
      req.socket.destroy();
      return;
    }
    handle(req, res).catch(() => req.socket.destroy());
  });
  httpServer.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    if (server.down) {
      socket.destroy();
    }
  });
  await new Promise((resolve, reject) => {
    httpServer.once("error", reject);
    httpServer.listen(0, "127.0.0.1", resolve);
  });
  server.port = httpServer.address().port;
  server.origin = `http://127.0.0.1:${server.port}`;
  server.stop = () =>
    new Promise((resolve) => {
      for (const socket of sockets) {
        socket.destroy();
      }
      httpServer.close(() => resolve());
    });
  return server;
}

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.ZELQA_CHROMIUM ?? "/usr/bin/chromium",
    args: CHROMIUM_ARGS,
    timeout: 30_000,
  });
}

// Runs in the page before its own scripts. `ipc` maps a command to a rule, or is null for a page
// without the command bridge: {resolve: value}, {reject: text}, {rejectEmpty: true} (a rejection
// without a value), {echo: true} (answers {origin: args.url}), {hold: true} (stays pending until the test settles it), or an array of rules
// taken in turn, the last one repeating.
function installStubs({ ipc, native, storage }) {
  if (storage !== undefined && location.protocol === "http:") {
    try {
      if (storage === null) {
        localStorage.removeItem("zelqa.workspace.url");
      } else {
        localStorage.setItem("zelqa.workspace.url", storage);
      }
    } catch (_) {}
  }
  if (native !== null) {
    const value = typeof native === "object" ? Object.freeze({ ...native }) : native;
    Object.defineProperty(window, "__ZELQA_NATIVE__", { value });
  }
  if (ipc === null) {
    return;
  }
  const stub = { calls: [], pending: [], rules: ipc };
  stub.settle = (index, outcome, value) => {
    const entry = stub.pending[index];
    stub.pending[index] = null;
    if (outcome === "resolve") {
      entry.resolve(value);
    } else {
      entry.reject(value);
    }
  };
  const ruleFor = (command) => {
    const rule = stub.rules[command];
    if (Array.isArray(rule)) {
      return rule.length > 1 ? rule.shift() : rule[0];
    }
    return rule;
  };
  window.__stub = stub;
  window.__ZELQA_IPC__ = {
    invoke(command, args) {
      stub.calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      const rule = ruleFor(command);
      if (rule && rule.echo) {
        return Promise.resolve({ origin: args.url });
      }
      if (!rule || rule.hold) {
        return new Promise((resolve, reject) => stub.pending.push({ command, resolve, reject }));
      }
      if (rule.rejectEmpty) {
        return Promise.reject();
      }
      if ("reject" in rule) {
        return Promise.reject(rule.reject);
      }
      return Promise.resolve(rule.resolve);
    },
  };
}

// One server of the staged offline page, one plain "workspace" server and one browser for a test file.
export function useFixture() {
  const env = {};
  before(async () => {
    env.server = await startServer({ root: stagedDir() });
    env.workspace = await startServer();
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.stop();
    await env.workspace?.stop();
  });
  return env;
}

export const NATIVE_LINUX = { platform: "linux", version: "1.0.2", shell: "webkitgtk", toggleShortcut: "Alt+Shift+Space" };

export function unreachable(reason, status = null) {
  return { resolve: { reachable: false, status, reason } };
}

export function config(origin) {
  return { resolve: { origin, defaultOrigin: DEFAULT_URL, isCustom: origin !== DEFAULT_URL } };
}

// Where the page's paused clock stands when it starts. Far enough past the install time that
// the real time spent between installing and pausing can never overtake it.
const CLOCK_START_MS = 60_000;

// Opens the page with the given stubs. With `clock` the page's timers run on Playwright's fake
// clock, paused before the page loads: it moves only when the test runs it, so a busy machine
// cannot tick the page's countdown between two steps of a test.
export async function openOfflinePage(browser, server, {
  ipc = { get_workspace_config: config(DEFAULT_URL), probe_workspace_url: unreachable("Connection refused") },
  native = NATIVE_LINUX,
  storage,
  query = "",
  clock = true,
  viewport = { width: 900, height: 900 },
  host = server.origin,
  routes = {},
} = {}) {
  const context = await browser.newContext({ viewport, serviceWorkers: "block" });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("console", (msg) => {
    if (msg.type() === "error") {
      errors.push(msg.text());
    }
  });
  for (const [pattern, body] of Object.entries(routes)) {
    await context.route(pattern, (route) => route.fulfill({ status: 200, contentType: "text/html", body }));
  }
  await page.addInitScript(installStubs, { ipc, native, storage });
  if (clock) {
    await page.clock.install({ time: 0 });
    // An installed clock follows real time until it is paused.
    await page.clock.pauseAt(CLOCK_START_MS);
  }
  await page.goto(`${host}/index.html${query}`);
  return { context, page, errors, close: () => context.close() };
}

export const text = (page, id) => page.locator(`#${id}`).textContent();
export const attr = (page, id, name) => page.locator(`#${id}`).getAttribute(name);
export const calls = (page) => page.evaluate(() => window.__stub.calls);
export const commandCalls = async (page, command) => (await calls(page)).filter((c) => c.command === command);
export const setRule = (page, command, rule) =>
  page.evaluate(([c, r]) => {
    window.__stub.rules[c] = r;
  }, [command, rule]);

// Polls `probe` until it returns a truthy value; fails after `timeoutMs`.
export async function until(probe, timeoutMs = 5000, what = "condition") {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) {
      return value;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}
