// The service worker on a loopback http origin: registration only on "localhost", the precache,
// runtime caching rules, offline navigation and the removal of other versions' caches.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import { stagedDir, until, useFixture } from "./harness.mjs";

const CACHE_NAME = "zelqa-ai-shell-v1.0.2";
const PRECACHED = [
  "/", "/index.html", "/styles.css", "/app.js", "/manifest.webmanifest", "/fonts/inter-latin.woff2",
  "/fonts/jetbrains-mono-latin.woff2", "/icons/icon-32.png", "/icons/icon-180.png", "/icons/icon-192.png",
  "/icons/icon-512.png", "/icons/icon-maskable-512.png",
];

const env = useFixture();

const localOrigin = () => `http://localhost:${env.server.port}`;

async function openPage(host) {
  const context = await env.browser.newContext({ serviceWorkers: "allow" });
  const page = await context.newPage();
  await page.goto(`${host}/index.html`);
  return { context, page };
}

const cacheNames = (page) => page.evaluate(() => caches.keys());

// Opening a cache creates it, so this is only used once the worker has finished with the caches.
const cacheState = (page) =>
  page.evaluate(async () => {
    const result = {};
    for (const name of await caches.keys()) {
      const cache = await caches.open(name);
      result[name] = (await cache.keys()).map((r) => new URL(r.url).pathname + new URL(r.url).search).sort();
    }
    return result;
  });

// Registered and controlling the page (the worker claims open pages when it activates).
const waitControlled = (page) =>
  page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 15_000 });

describe("service worker", { timeout: 90_000 }, () => {
  test("is not registered on a loopback origin whose host name is not localhost", async () => {
    const { context, page } = await openPage(env.server.origin);
    try {
      await page.waitForFunction(() => document.readyState === "complete");
      // Give a registration that should not happen time to show up.
      await page.waitForTimeout(500);
      assert.equal(await page.evaluate(async () => (await navigator.serviceWorker.getRegistrations()).length), 0);
    } finally {
      await context.close();
    }
  });

  test("precaches the offline page, caches successful same-origin reads only, and serves navigations offline", async () => {
    const { context, page } = await openPage(localOrigin());
    try {
      await waitControlled(page);
      assert.equal(await page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).scope),
        `${localOrigin()}/`);
      assert.deepEqual(await cacheState(page), { [CACHE_NAME]: [...PRECACHED].sort() });

      // Cached files are answered from the cache with the staged bytes.
      const cachedSize = await page.evaluate(async () => (await (await fetch("styles.css")).arrayBuffer()).byteLength);
      assert.equal(cachedSize, (await readFile(path.join(stagedDir(), "styles.css"))).length);

      // The licence text is fetched once and then kept; a 404 is not.
      const statuses = await page.evaluate(async () => {
        const ofl = await fetch("fonts/OFL.txt");
        const missing = await fetch("nothing-here.txt");
        return [ofl.status, missing.status];
      });
      assert.deepEqual(statuses, [200, 404]);
      await until(async () => (await page.evaluate(async () => Boolean(await caches.match("fonts/OFL.txt")))), 5000,
        "OFL.txt cached");

      // A controlled page without the offline page's policy may reach other origins: the worker leaves
      // those requests alone, and POSTs go to the network.
      env.server.overrides.set("/bare.html", { body: "<!doctype html><title>bare</title>", type: "text/html" });
      await page.goto(`${localOrigin()}/bare.html`);
      await waitControlled(page);
      const foreign = await page.evaluate(async (other) => {
        const opaque = await fetch(`${other}/fonts/OFL.txt?foreign`, { mode: "no-cors" });
        const posted = await fetch("index.html?posted", { method: "POST", body: "x" });
        return [opaque.type, posted.status];
      }, env.server.origin);
      assert.deepEqual(foreign, ["opaque", 200]);
      assert.ok(env.server.requests.some((r) => r.method === "POST" && r.search === "?posted"), "POST reached the server");
      await page.waitForTimeout(300);
      const state = await cacheState(page);
      assert.deepEqual(Object.keys(state), [CACHE_NAME]);
      // Navigations are read from the network and never stored.
      assert.deepEqual(state[CACHE_NAME], [...PRECACHED, "/fonts/OFL.txt"].sort());

      // An HTTP error on a navigation is passed on as it came.
      env.server.overrides.set("/broken", { status: 500, body: "server says no" });
      const response = await page.goto(`${localOrigin()}/broken`);
      assert.equal(response.status(), 500);
      assert.equal(await page.textContent("body"), "server says no");

      // Network gone: a navigation shows the cached page and keeps its query. (Its files are
      // referenced relative to the page, so this holds for addresses in the scope's own directory.)
      env.server.down = true;
      await page.goto(`${localOrigin()}/somewhere?settings=1`);
      await page.waitForFunction(() => document.getElementById("status-text")?.textContent === "Settings ready");
      assert.equal(page.url(), `${localOrigin()}/somewhere?settings=1`);
      assert.equal(await page.textContent("#shell-heading"), "Workspace & Offline Settings");
      assert.equal(await page.evaluate(() => document.fonts.check("600 14px Inter")), true);
      // An uncached file fails like the network does.
      assert.equal(await page.evaluate(() => fetch("not-cached.txt").then(() => "answered", () => "failed")), "failed");
    } finally {
      env.server.down = false;
      env.server.overrides.clear();
      await context.close();
    }
  });

  test("a failed precache fetch fails the installation", async () => {
    env.server.overrides.set("/icons/icon-512.png", { status: 404, body: "gone" });
    const { context, page } = await openPage(localOrigin());
    try {
      const state = await page.evaluate(async () => {
        // The same registration the page asks for on load.
        const reg = await navigator.serviceWorker.register("sw.js");
        const worker = reg.installing || reg.waiting || reg.active;
        if (worker.state !== "redundant") {
          await new Promise((resolve, reject) => {
            worker.addEventListener("statechange", () => worker.state === "redundant" && resolve());
            setTimeout(() => reject(new Error(`worker still ${worker.state}`)), 10_000);
          });
        }
        return { active: reg.active !== null, controller: navigator.serviceWorker.controller !== null };
      });
      assert.deepEqual(state, { active: false, controller: false });
    } finally {
      env.server.overrides.clear();
      await context.close();
    }
  });

  test("a new version takes over at once and leaves only its own cache", async () => {
    const oldWorker = (await readFile(path.join(stagedDir(), "sw.js"), "utf8")).replace(CACHE_NAME, "zelqa-ai-shell-v1.0.1");
    assert.notEqual(oldWorker.indexOf("zelqa-ai-shell-v1.0.1"), -1);
    env.server.overrides.set("/sw.js", { body: oldWorker, type: "text/javascript" });
    const { context, page } = await openPage(localOrigin());
    try {
      await waitControlled(page);
      await page.evaluate(async () => {
        const other = await caches.open("something-else");
        await other.put("/x", new Response("x"));
      });
      assert.deepEqual(Object.keys(await cacheState(page)).sort(), ["something-else", "zelqa-ai-shell-v1.0.1"]);

      env.server.overrides.delete("/sw.js");
      await page.evaluate(async () => {
        const reg = await navigator.serviceWorker.getRegistration();
        await reg.update();
      });
      await until(async () => {
        const names = await cacheNames(page);
        return names.length === 1 && names[0] === CACHE_NAME;
      }, 15_000, "old caches removed");
      assert.deepEqual((await cacheState(page))[CACHE_NAME], [...PRECACHED].sort());
      // The page is controlled by the new worker without a reload.
      await page.waitForFunction(async () => {
        const reg = await navigator.serviceWorker.getRegistration();
        const script = await (await fetch(reg.active.scriptURL, { cache: "no-store" })).text();
        return reg.active === navigator.serviceWorker.controller && script.includes("zelqa-ai-shell-v1.0.2");
      }, null, { timeout: 10_000 });
    } finally {
      env.server.overrides.clear();
      await context.close();
    }
  });
});
