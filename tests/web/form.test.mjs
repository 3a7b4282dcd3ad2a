// The page's own origin rules (and where they differ from the client's), presets and the custom form.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  DEFAULT_URL, INVALID_URL_TEXT, attr, commandCalls, config, openOfflinePage, text, until, useFixture,
} from "./harness.mjs";

const LEARN = "https://learn.zelqa.ai";

const env = useFixture();

const saves = (page) => commandCalls(page, "set_workspace_config");
const stored = (page) => page.evaluate(() => localStorage.getItem("zelqa.workspace.url"));
const openSettings = (ipc, extra = {}) =>
  openOfflinePage(env.browser, env.server, {
    query: "?settings=1",
    ipc: { get_workspace_config: config(DEFAULT_URL), probe_workspace_url: { hold: true }, ...ipc },
    ...extra,
  });

describe("typed server addresses", { timeout: 90_000 }, () => {
  // [typed text, origin saved or null for a refusal, what the client's own rules would do when different]
  const cases = [
    ["example.com", "https://example.com"],
    ["  Example.COM/some/path  ", "https://example.com"],
    ["HTTPS://Example.com:443/", "https://example.com"],
    ["https://example.com:8443", "https://example.com:8443"],
    ["localhost:3000", "https://localhost:3000"],
    ["http://localhost:8080/some/path?", "http://localhost:8080"],
    ["http://localhost:80", "http://localhost"],
    ["http://127.0.0.1:3000", "http://127.0.0.1:3000"],
    ["http://[::1]:8443/", "http://[::1]:8443"],
    ["https://m\u00fcnchen.example", "https://xn--mnchen-3ya.example"],
    ["https://example.com/?", "https://example.com", "refused: empty query"],
    ["https://example.com/#", "https://example.com", "refused: empty fragment"],
    ["https://exa\tmple.com", "https://example.com", "refused: control character"],
    ["example.com/path://x", "https://example.com", "refused: '://' inside, parsed without a scheme"],
    ["http://example.com", null],
    ["http://192.168.1.10", null],
    ["ftp://example.com", null],
    ["javascript:alert(1)", null],
    ["https://user@example.com", null],
    ["https://:secret@example.com", null],
    ["https://example.com/?q=1", null],
    ["https://example.com/#top", null],
    ["zelqa.localhost", null],
    ["http://zelqa.localhost:8080", null],
    ["https://ZELQA.LOCALHOST", null],
    ["https://", null],
    ["", null],
    ["   ", null],
  ];

  test("each address is saved as its origin or refused with the form's text", async () => {
    const offline = await openSettings({ set_workspace_config: { resolve: {} } });
    try {
      const { page } = offline;
      await page.waitForFunction(() => document.getElementById("status-text").textContent === "Settings ready");
      await page.evaluate(() => {
        window.__notReloaded = true;
      });
      for (const [typed, origin, nativeDiffers] of cases) {
        const label = `${JSON.stringify(typed)}${nativeDiffers ? ` (client: ${nativeDiffers})` : ""}`;
        const before = (await saves(page)).length;
        const storedBefore = await stored(page);
        await page.evaluate(() => {
          const fb = document.getElementById("form-feedback");
          fb.textContent = "";
          fb.removeAttribute("data-kind");
        });
        await page.fill("#custom-url-input", typed);
        await page.press("#custom-url-input", "Enter");
        if (origin === null) {
          await until(async () => (await text(page, "form-feedback")) === INVALID_URL_TEXT, 5000, label);
          assert.equal(await attr(page, "form-feedback", "data-kind"), "error", label);
          assert.equal((await saves(page)).length, before, label);
          assert.equal(await stored(page), storedBefore, label);
        } else {
          await until(async () => (await saves(page)).length === before + 1, 5000, label);
          assert.deepEqual((await saves(page)).at(-1).args, { url: origin }, label);
          assert.equal(await stored(page), origin, label);
          assert.equal(await text(page, "active-target-label"), origin, label);
        }
      }
      // The browser's own submission never ran: same document throughout.
      assert.equal(await page.evaluate(() => window.__notReloaded), true);
      assert.equal(page.url(), `${env.server.origin}/index.html?settings=1`);
    } finally {
      await offline.close();
    }
  });
});

describe("presets and saving", { timeout: 60_000 }, () => {
  test("the current preset is marked; a click saves, reports and checks the chosen origin", async () => {
    const offline = await openSettings({ set_workspace_config: config(LEARN) });
    try {
      const { page } = offline;
      await page.waitForFunction(() => document.getElementById("status-text").textContent === "Settings ready");
      const current = () => page.locator(".preset").evaluateAll((els) => els.map((e) => e.getAttribute("aria-current")));
      assert.deepEqual(await current(), ["true", "false"]);
      assert.deepEqual(await page.locator(".preset").evaluateAll((els) => els.map((e) => e.dataset.url)),
        [DEFAULT_URL, LEARN]);

      await page.click(".preset >> nth=1");
      await until(async () => (await commandCalls(page, "probe_workspace_url")).length === 1, 5000, "probe");
      assert.deepEqual((await saves(page))[0].args, { url: LEARN });
      assert.deepEqual((await commandCalls(page, "probe_workspace_url"))[0].args, { url: LEARN });
      assert.equal(await text(page, "form-feedback"), `Saved workspace target ${LEARN}. Checking connection...`);
      assert.equal(await attr(page, "form-feedback", "data-kind"), "ok");
      assert.deepEqual(await current(), ["false", "true"]);
      assert.equal(await text(page, "active-target-label"), LEARN);
      assert.equal(await page.inputValue("#custom-url-input"), LEARN);
      assert.equal(await stored(page), LEARN);

      // The check that follows is a manual one: its failure replaces the ok text.
      await page.evaluate(() => window.__stub.settle(0, "resolve", { reachable: false, status: null, reason: "Timed out" }));
      await until(async () => (await text(page, "form-feedback")) === "Timed out", 5000, "probe result");
      assert.equal(await attr(page, "form-feedback", "data-kind"), "error");
    } finally {
      await offline.close();
    }
  });

  test("the client's answer decides the active origin; the form's ok text names it", async () => {
    const offline = await openSettings({ set_workspace_config: config("https://example.com:8443") });
    try {
      const { page } = offline;
      await page.waitForFunction(() => document.getElementById("status-text").textContent === "Settings ready");
      await page.fill("#custom-url-input", "example.com");
      await page.click("button[type=submit]");
      await until(async () => (await commandCalls(page, "probe_workspace_url")).length === 1, 5000, "probe");
      assert.equal(await text(page, "form-feedback"), "Saved https://example.com:8443. Checking connection...");
      assert.equal(await text(page, "active-target-label"), "https://example.com:8443");
      // Local storage holds what the page itself normalised.
      assert.equal(await stored(page), "https://example.com");
    } finally {
      await offline.close();
    }
  });

  test("a refused save shows the client's text, checks nothing and keeps the active origin", async () => {
    const cases = [
      [{ reject: "Could not save workspace config: Permission denied (os error 13)" },
        "Could not save workspace config: Permission denied (os error 13)"],
      [{ rejectEmpty: true }, "Could not save workspace URL."],
    ];
    for (const [rule, shown] of cases) {
      const offline = await openSettings({ set_workspace_config: rule });
      try {
        const { page } = offline;
        await page.waitForFunction(() => document.getElementById("status-text").textContent === "Settings ready");
        await page.click(".preset >> nth=1");
        await until(async () => (await text(page, "form-feedback")) === shown, 5000, shown);
        assert.equal(await attr(page, "form-feedback", "data-kind"), "error");
        assert.equal((await commandCalls(page, "probe_workspace_url")).length, 0);
        assert.equal(await text(page, "active-target-label"), DEFAULT_URL);
        assert.equal(await stored(page), LEARN, "local storage already holds the new origin");
      } finally {
        await offline.close();
      }
    }
  });

  test("a preset with an invalid address does nothing; one with a trailing slash is never current", async () => {
    const offline = await openSettings({ set_workspace_config: { echo: true } });
    try {
      const { page } = offline;
      await page.waitForFunction(() => document.getElementById("status-text").textContent === "Settings ready");
      await page.evaluate(() => {
        const [first, second] = document.querySelectorAll(".preset");
        first.dataset.url = "https://app.zelqa.ai/";
        second.dataset.url = "http://example.com";
      });
      await page.click(".preset >> nth=1");
      await page.click("#toggle-auto-btn"); // any syncUi
      assert.equal((await saves(page)).length, 0);
      assert.equal(await text(page, "form-feedback"), "");
      assert.deepEqual(await page.locator(".preset").evaluateAll((els) => els.map((e) => e.getAttribute("aria-current"))),
        ["false", "false"]);
    } finally {
      await offline.close();
    }
  });

  test("without the bridge a preset is stored locally and opened at once", async () => {
    const offline = await openOfflinePage(env.browser, env.server, { ipc: null, native: null });
    try {
      const { page } = offline;
      await page.waitForFunction(() => document.getElementById("status-text").textContent === "Ready");
      await page.evaluate((origin) => {
        document.querySelectorAll(".preset")[1].dataset.url = origin;
      }, env.workspace.origin);
      await page.click(".preset >> nth=1");
      await page.waitForURL(`${env.workspace.origin}/`);
      assert.equal(await page.title(), "workspace");
      await page.goto(`${env.server.origin}/index.html`);
      assert.equal(await text(page, "active-target-label"), env.workspace.origin);
    } finally {
      await offline.close();
    }
  });
});
