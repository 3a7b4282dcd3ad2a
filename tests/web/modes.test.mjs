// The page's three modes, its start sequence, the runtime badge and hint, and texts from outside.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  DEFAULT_URL, NATIVE_LINUX, attr, commandCalls, config, openOfflinePage, text, unreachable, until, useFixture,
} from "./harness.mjs";

const MARKUP_HINT = "Toggle Window: \u2325\u21e7Space (macOS) \u00b7 Alt+Shift+Space (Windows / X11 Linux)";
const SETTINGS_TEXT = "Settings mode active \u2014 click Connect now when ready.";

const env = useFixture();

const settled = (page) =>
  page.waitForFunction(() => document.getElementById("status-text").textContent !== "Checking connection");

describe("normal mode", { timeout: 60_000 }, () => {
  test("the native origin wins over the stored one and is checked at once", async () => {
    const offline = await openOfflinePage(env.browser, env.server, {
      storage: "https://stored.example",
      ipc: { get_workspace_config: config("https://native.example"), probe_workspace_url: unreachable("Connection refused") },
    });
    try {
      const { page } = offline;
      await until(async () => (await commandCalls(page, "probe_workspace_url")).length === 1, 5000, "first probe");
      const all = await page.evaluate(() => window.__stub.calls);
      assert.deepEqual(all.map((c) => c.command), ["get_workspace_config", "probe_workspace_url"]);
      assert.deepEqual(all[0].args, {});
      assert.deepEqual(all[1].args, { url: "https://native.example" });
      assert.equal(await text(page, "active-target-label"), "https://native.example");
      assert.equal(await page.inputValue("#custom-url-input"), "https://native.example");
      assert.equal(await text(page, "toggle-auto-btn"), "Auto-reconnect: ON");
      assert.equal(await attr(page, "toggle-auto-btn", "aria-pressed"), "true");
      assert.equal(await attr(page, "status-pill", "data-state"), "offline");
      assert.equal(await text(page, "status-text"), "Offline");
      assert.equal(await text(page, "shell-heading"), "Workspace currently unreachable");
      assert.equal(await text(page, "form-feedback"), "Connection refused");
      assert.equal(await attr(page, "form-feedback", "data-kind"), "error");
      assert.equal(await text(page, "countdown-label"), "Connection refused. Next check in 10s...");
      assert.deepEqual(offline.errors, []);
    } finally {
      await offline.close();
    }
  });

  test("stored origins: a valid one is used when the native side fails, an invalid one falls back", async () => {
    const cases = [
      { storage: "http://localhost:8080", shown: "http://localhost:8080" },
      { storage: "ftp://files.example", shown: DEFAULT_URL },
      { storage: "https://user@example.com", shown: DEFAULT_URL },
      { storage: null, shown: DEFAULT_URL },
    ];
    for (const { storage, shown } of cases) {
      const offline = await openOfflinePage(env.browser, env.server, {
        storage,
        query: "?settings=1",
        ipc: { get_workspace_config: { reject: "no state" } },
      });
      try {
        await settled(offline.page);
        assert.equal(await text(offline.page, "active-target-label"), shown, `stored ${storage}`);
        // The invalid value is left where it was.
        assert.equal(await offline.page.evaluate(() => localStorage.getItem("zelqa.workspace.url")), storage);
      } finally {
        await offline.close();
      }
    }
  });

  test("a throwing local storage gives the default origin and nothing else", async () => {
    const offline = await openOfflinePage(env.browser, env.server, {
      query: "?settings=1",
      ipc: { get_workspace_config: { rejectEmpty: true } },
    });
    try {
      // Reload with a storage that throws on every access.
      await offline.page.addInitScript(() => {
        Storage.prototype.getItem = () => {
          throw new Error("denied");
        };
      });
      await offline.page.reload();
      await settled(offline.page);
      assert.equal(await text(offline.page, "active-target-label"), DEFAULT_URL);
      assert.equal(await text(offline.page, "form-feedback"), "");
      assert.deepEqual(offline.errors, []);
    } finally {
      await offline.close();
    }
  });
});

describe("settings mode", { timeout: 60_000 }, () => {
  const queries = [
    { query: "?settings=1", settings: true },
    { query: "?stay=1", settings: true },
    { query: "?settings=1&reason=Connection+timed+out", settings: true },
    { query: "?settings=1&reason=x&paused=1", settings: true },
    { query: "?settings=1&settings=0", settings: true },
    { query: "?settings=0&settings=1", settings: false },
    { query: "?settings=true", settings: false },
    { query: "?settings=0", settings: false },
    { query: "?stay=yes", settings: false },
  ];
  for (const { query, settings } of queries) {
    test(`${query} ${settings ? "is" : "is not"} settings mode`, async () => {
      const offline = await openOfflinePage(env.browser, env.server, { query });
      try {
        const { page } = offline;
        await settled(page);
        await page.clock.runFor(60_000);
        const probes = await commandCalls(page, "probe_workspace_url");
        if (!settings) {
          assert.ok(probes.length >= 1, "a non-settings page probes at once");
          return;
        }
        assert.equal(probes.length, 0);
        assert.equal(await attr(page, "status-pill", "data-state"), "online");
        assert.equal(await text(page, "status-text"), "Settings ready");
        assert.equal(await text(page, "shell-heading"), "Workspace & Offline Settings");
        assert.equal(await text(page, "toggle-auto-btn"), "Auto-reconnect: OFF");
        assert.equal(await attr(page, "toggle-auto-btn", "aria-pressed"), "false");
        assert.equal(await text(page, "countdown-label"), SETTINGS_TEXT);
        assert.equal(await text(page, "form-feedback"), "", "settings mode shows no reason");
      } finally {
        await offline.close();
      }
    });
  }
});

describe("browser mode", { timeout: 60_000 }, () => {
  test("without the bridge the page is ready, probes nothing and keeps the markup's badge", async () => {
    const offline = await openOfflinePage(env.browser, env.server, { ipc: null, native: null });
    try {
      const { page } = offline;
      await settled(page);
      assert.equal(await attr(page, "status-pill", "data-state"), "online");
      assert.equal(await text(page, "status-text"), "Ready");
      assert.equal(await text(page, "countdown-label"), "Click Connect now to open your workspace.");
      assert.equal(await text(page, "toggle-auto-btn"), "Auto-reconnect: OFF");
      assert.equal(await text(page, "runtime-badge"), "Native Shell v1.0.2");
      assert.equal(await text(page, "shortcut-hint"), MARKUP_HINT);
      assert.equal(await text(page, "shell-heading"), "Connecting to your workspace");
    } finally {
      await offline.close();
    }
  });

  test("Connect now navigates to the target as a new history entry", async () => {
    const offline = await openOfflinePage(env.browser, env.server, { ipc: null, native: null, storage: env.workspace.origin });
    try {
      const { page } = offline;
      await settled(page);
      assert.equal(await text(page, "active-target-label"), env.workspace.origin);
      const entries = await page.evaluate(() => history.length);
      await page.click("#retry-btn");
      await page.waitForURL(`${env.workspace.origin}/`);
      assert.equal(await page.title(), "workspace");
      assert.equal(await page.evaluate(() => history.length), entries + 1);
    } finally {
      await offline.close();
    }
  });

  test("automatic checks without the bridge report and pause after the third", async () => {
    const offline = await openOfflinePage(env.browser, env.server, { ipc: null, native: null });
    try {
      const { page } = offline;
      await settled(page);
      await page.click("#toggle-auto-btn");
      assert.equal(await text(page, "toggle-auto-btn"), "Auto-reconnect: ON");
      await page.clock.runFor(5000);
      const detail = "Click Connect now to open workspace";
      assert.equal(await text(page, "countdown-label"), `${detail}. Next check in 10s...`);
      assert.equal(await text(page, "form-feedback"), detail);
      await page.clock.runFor(10_000);
      assert.equal(await text(page, "countdown-label"), `${detail}. Next check in 20s...`);
      await page.clock.runFor(20_000);
      assert.equal(await text(page, "countdown-label"),
        `${detail}. Automatic retries paused after 3 attempts \u2014 click Connect now when ready.`);
      assert.equal(await text(page, "toggle-auto-btn"), "Auto-reconnect: OFF");
      assert.equal(page.url(), `${env.server.origin}/index.html`);
    } finally {
      await offline.close();
    }
  });
});

describe("reasons and texts from outside", { timeout: 60_000 }, () => {
  test("a reason shows as the error feedback; with the bridge the check follows at once", async () => {
    const offline = await openOfflinePage(env.browser, env.server, {
      query: "?reason=Connection+timed+out",
      ipc: { get_workspace_config: config(DEFAULT_URL), probe_workspace_url: { hold: true } },
    });
    try {
      const { page } = offline;
      await until(async () => (await commandCalls(page, "probe_workspace_url")).length === 1, 5000, "probe");
      assert.equal(await text(page, "form-feedback"), "Connection timed out");
      assert.equal(await attr(page, "form-feedback", "data-kind"), "error");
      assert.equal(await text(page, "shell-heading"), "Workspace currently unreachable");
      // "Offline" lasted only until the immediate check began.
      assert.equal(await text(page, "status-text"), "Checking...");
      assert.equal(await attr(page, "status-pill", "data-state"), "checking");
      assert.equal(await page.isDisabled("#retry-btn"), true);
    } finally {
      await offline.close();
    }
  });

  test("without the bridge a reason stays next to the Ready status; an empty reason shows nothing", async () => {
    for (const [query, feedback, heading] of [
      ["?reason=Connection+timed+out", "Connection timed out", "Workspace currently unreachable"],
      ["?reason=", "", "Connecting to your workspace"],
      ["?reason=a%2Bb%20c", "a+b c", "Workspace currently unreachable"],
    ]) {
      const offline = await openOfflinePage(env.browser, env.server, { query, ipc: null, native: null });
      try {
        await settled(offline.page);
        assert.equal(await text(offline.page, "status-text"), "Ready", query);
        assert.equal(await text(offline.page, "form-feedback"), feedback, query);
        assert.equal(await text(offline.page, "shell-heading"), heading, query);
      } finally {
        await offline.close();
      }
    }
  });

  test("markup in a reason, a probe reason or a rejection is shown as text, never parsed", async () => {
    const evil = "<img src=x id=injected><b>bold</b>";
    const offline = await openOfflinePage(env.browser, env.server, {
      query: `?reason=${encodeURIComponent(evil)}`,
      ipc: { get_workspace_config: config(DEFAULT_URL), probe_workspace_url: { hold: true }, set_workspace_config: { reject: evil } },
    });
    try {
      const { page } = offline;
      await until(async () => (await commandCalls(page, "probe_workspace_url")).length === 1, 5000, "probe");
      const check = async (where) => {
        assert.equal(await text(page, "form-feedback"), evil, where);
        assert.equal(await page.locator("#form-feedback *").count(), 0, where);
        assert.equal(await page.locator("#injected").count(), 0, where);
      };
      await check("reason");
      await page.evaluate((reason) => window.__stub.settle(0, "resolve", { reachable: false, status: 502, reason }), evil);
      await until(async () => (await text(page, "status-text")) === "HTTP 502", 5000, "probe result");
      await check("probe reason");
      assert.equal(await text(page, "countdown-label"), `${evil}. Next check in 10s...`);
      await page.click(".preset >> nth=1");
      await until(async () => (await commandCalls(page, "set_workspace_config")).length === 1, 5000, "save");
      await check("rejection");
    } finally {
      await offline.close();
    }
  });
});

describe("sent by the client after its own returns", { timeout: 60_000 }, () => {
  const REASON = "The workspace page did not load: Connection terminated unexpectedly";
  const reachable = { resolve: { reachable: true, status: 200, reason: "" } };
  const ipc = () => ({ get_workspace_config: config(DEFAULT_URL), probe_workspace_url: reachable, open_workspace: reachable });

  test("paused=1: the reason and the paused text, no check until Connect now, which the client hears as the user", async () => {
    const offline = await openOfflinePage(env.browser, env.server, {
      query: `?reason=${encodeURIComponent(REASON)}&paused=1`, ipc: ipc(),
    });
    try {
      const { page } = offline;
      await settled(page);
      await page.clock.runFor(120_000);
      assert.equal((await commandCalls(page, "probe_workspace_url")).length, 0);
      assert.equal(await text(page, "form-feedback"), REASON);
      assert.equal(await attr(page, "form-feedback", "data-kind"), "error");
      assert.equal(await text(page, "status-text"), "Offline");
      assert.equal(await text(page, "shell-heading"), "Workspace currently unreachable");
      assert.equal(await text(page, "toggle-auto-btn"), "Auto-reconnect: OFF");
      assert.equal(await attr(page, "toggle-auto-btn", "aria-pressed"), "false");
      assert.equal(await text(page, "countdown-label"), "Auto-reconnect paused. Click Connect now to retry.");

      await page.click("#retry-btn");
      await until(async () => (await commandCalls(page, "open_workspace")).length === 1, 5000, "open_workspace");
      assert.deepEqual((await commandCalls(page, "open_workspace"))[0].args, { manual: true });
      assert.deepEqual(offline.errors, []);
    } finally {
      await offline.close();
    }
  });

  test("paused=1: turning Auto-reconnect on checks at once as the user; later checks are automatic and stop after three", async () => {
    // The page's probe succeeds and the client's own check fails, so the page stays and keeps checking.
    const refused = { resolve: { reachable: false, status: 502, reason: "Bad gateway" } };
    const offline = await openOfflinePage(env.browser, env.server, {
      query: `?reason=${encodeURIComponent(REASON)}&paused=1`, ipc: { ...ipc(), open_workspace: refused },
    });
    try {
      const { page } = offline;
      await settled(page);
      await page.clock.runFor(60_000);
      assert.equal((await commandCalls(page, "open_workspace")).length, 0);

      await page.click("#toggle-auto-btn");
      await until(async () => (await commandCalls(page, "open_workspace")).length === 1, 5000, "the user's check");
      await until(async () => (await text(page, "countdown-label")) === "Bad gateway. Next check in 5s...", 5000,
        "its result");
      assert.equal(await text(page, "toggle-auto-btn"), "Auto-reconnect: ON");
      for (const [wait, next] of [[5, "Next check in 10s..."], [10, "Next check in 20s..."],
        [20, "Automatic retries paused after 3 attempts \u2014 click Connect now when ready."]]) {
        await page.clock.runFor(wait * 1000);
        await until(async () => (await text(page, "countdown-label")) === `Bad gateway. ${next}`, 5000, next);
      }
      await page.clock.runFor(120_000);
      const opened = await commandCalls(page, "open_workspace");
      assert.deepEqual(opened.map((c) => c.args), [{ manual: true }, {}, {}, {}]);
      assert.equal(await text(page, "toggle-auto-btn"), "Auto-reconnect: OFF");
      assert.deepEqual(offline.errors, []);
    } finally {
      await offline.close();
    }
  });

  test("turned back on while an automatic check runs: the user's check follows a failed one, once", async () => {
    const offline = await openOfflinePage(env.browser, env.server, {
      ipc: { ...ipc(), probe_workspace_url: [{ hold: true }, reachable] },
    });
    try {
      const { page } = offline;
      await until(async () => (await commandCalls(page, "probe_workspace_url")).length === 1, 5000, "the first check");
      await page.click("#toggle-auto-btn");
      await page.click("#toggle-auto-btn");
      assert.equal(await text(page, "toggle-auto-btn"), "Auto-reconnect: ON");
      assert.equal((await commandCalls(page, "probe_workspace_url")).length, 1);
      await page.evaluate(() => window.__stub.settle(0, "resolve", { reachable: false, status: null, reason: "x" }));
      await until(async () => (await commandCalls(page, "open_workspace")).length === 1, 5000, "the user's check");
      assert.equal((await commandCalls(page, "probe_workspace_url")).length, 2);
      assert.deepEqual((await commandCalls(page, "open_workspace"))[0].args, { manual: true });
      // The checks after it are automatic again.
      await page.clock.runFor(5000);
      await until(async () => (await commandCalls(page, "open_workspace")).length === 2, 5000, "the next check");
      assert.deepEqual((await commandCalls(page, "open_workspace")).map((c) => c.args), [{ manual: true }, {}]);
      assert.deepEqual(offline.errors, []);
    } finally {
      await offline.close();
    }
  });

  test("wait=1: the first automatic check follows the 5-second countdown and is not the user's", async () => {
    const offline = await openOfflinePage(env.browser, env.server, {
      query: `?reason=${encodeURIComponent(REASON)}&wait=1`, ipc: ipc(),
    });
    try {
      const { page } = offline;
      await settled(page);
      assert.equal(await text(page, "form-feedback"), REASON);
      assert.equal(await text(page, "toggle-auto-btn"), "Auto-reconnect: ON");
      assert.equal(await text(page, "countdown-label"), "Next automatic check in 5s (attempt 1/3)");
      await page.clock.runFor(4000);
      assert.equal((await commandCalls(page, "probe_workspace_url")).length, 0);
      assert.equal(await text(page, "countdown-label"), "Next automatic check in 1s (attempt 1/3)");
      await page.clock.runFor(1000);
      await until(async () => (await commandCalls(page, "open_workspace")).length === 1, 5000, "open_workspace");
      assert.deepEqual((await commandCalls(page, "open_workspace"))[0].args, {});
      assert.deepEqual(offline.errors, []);
    } finally {
      await offline.close();
    }
  });
});

describe("runtime badge and shortcut hint", { timeout: 60_000 }, () => {
  const linuxTail = " \u00b7 Close window minimizes to tray";
  const cases = [
    [NATIVE_LINUX, "webkitgtk \u00b7 linux \u00b7 v1.0.2", "Toggle Window: Alt+Shift+Space" + linuxTail],
    [{ ...NATIVE_LINUX, toggleShortcut: "Unavailable on Wayland" }, "webkitgtk \u00b7 linux \u00b7 v1.0.2",
      "Tray icon active (global shortcut requires X11)" + linuxTail],
    [{ ...NATIVE_LINUX, toggleShortcut: "" }, "webkitgtk \u00b7 linux \u00b7 v1.0.2",
      "Tray icon active (global shortcut requires X11)" + linuxTail],
    [{ platform: "windows", version: "2.0.0", shell: "x" }, "x \u00b7 windows \u00b7 v2.0.0",
      "Toggle Window: Alt+Shift+Space \u00b7 Close window minimizes to tray"],
    [{ platform: "macos" }, "native \u00b7 macos \u00b7 v1.0.2",
      "Toggle Window: \u2325\u21e7Space \u00b7 Close window keeps menu bar active"],
    [{}, "native \u00b7 desktop \u00b7 v1.0.2", MARKUP_HINT],
    [{ platform: "freebsd", version: "", shell: "" }, "native \u00b7 freebsd \u00b7 v1.0.2", MARKUP_HINT],
    [null, "Native Shell v1.0.2", MARKUP_HINT],
    ["not an object", "Native Shell v1.0.2", MARKUP_HINT],
  ];
  test("each bridge object gives its badge and hint", async () => {
    for (const [native, badge, hint] of cases) {
      const offline = await openOfflinePage(env.browser, env.server, { native, query: "?settings=1" });
      try {
        await settled(offline.page);
        assert.equal(await text(offline.page, "runtime-badge"), badge, JSON.stringify(native));
        assert.equal(await text(offline.page, "shortcut-hint"), hint, JSON.stringify(native));
      } finally {
        await offline.close();
      }
    }
  });
});
