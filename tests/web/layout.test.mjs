// The page's look: fonts, icons, the state colours, the 520 px breakpoint and the policy it is
// served with. Screenshots of the four main views go to $ZELQA_WEB_SCREENSHOTS when it is set.
import assert from "node:assert/strict";
import path from "node:path";
import { describe, test } from "node:test";
import { DEFAULT_URL, config, openOfflinePage, unreachable, useFixture } from "./harness.mjs";

const env = useFixture();

const box = (page, selector) => page.locator(selector).boundingBox();

async function recordViolations(page) {
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
  });
}

describe("look", { timeout: 60_000 }, () => {
  test("fonts and icons load under the page's policy, with no policy violation", async () => {
    const offline = await openOfflinePage(env.browser, env.server, { clock: false });
    try {
      const { page } = offline;
      await recordViolations(page);
      await page.reload();
      await page.waitForFunction(() => document.getElementById("status-text").textContent === "Offline");
      const fonts = await page.evaluate(async () => {
        await document.fonts.ready;
        return [...document.fonts].map((f) => `${f.family.replace(/"/g, "")}:${f.weight}:${f.status}`).sort();
      });
      assert.deepEqual(fonts, ["Inter:100 900:loaded", "JetBrains Mono:100 800:loaded"]);
      assert.ok(await page.evaluate(() => document.fonts.check("600 14px Inter") && document.fonts.check("13px 'JetBrains Mono'")));
      const mark = await page.evaluate(() => {
        const img = document.querySelector(".brand-mark img");
        return { complete: img.complete, natural: img.naturalWidth, drawn: img.getBoundingClientRect().width };
      });
      assert.deepEqual(mark, { complete: true, natural: 192, drawn: 36 });
      assert.deepEqual(await page.evaluate(() => window.__violations), []);
      const requested = env.server.requests.map((r) => r.path);
      for (const file of ["/fonts/inter-latin.woff2", "/fonts/jetbrains-mono-latin.woff2", "/icons/icon-192.png"]) {
        assert.ok(requested.includes(file), file);
      }
      // The policy is live: an inline script added now is refused.
      await page.evaluate(() => {
        const s = document.createElement("script");
        s.textContent = "window.__inlineRan = true";
        document.body.append(s);
      });
      assert.equal(await page.evaluate(() => window.__inlineRan), undefined);
      assert.deepEqual(await page.evaluate(() => window.__violations), ["script-src-elem"]);
      assert.deepEqual(offline.errors.filter((e) => !e.includes("Content Security Policy")), []);
    } finally {
      await offline.close();
    }
  });

  test("state colours: the dot pulses only while checking; feedback is red unless ok", async () => {
    const offline = await openOfflinePage(env.browser, env.server, {
      ipc: { get_workspace_config: config(DEFAULT_URL), probe_workspace_url: { hold: true } },
    });
    try {
      const { page } = offline;
      const dot = () => page.locator(".status-dot").evaluate((e) => {
        const s = getComputedStyle(e);
        return [s.animationName, s.backgroundColor];
      });
      const feedbackColour = () => page.locator("#form-feedback").evaluate((e) => getComputedStyle(e).color);
      await page.waitForFunction(() => document.getElementById("status-text").textContent === "Checking...");
      assert.deepEqual(await dot(), ["pulse", "rgb(201, 241, 58)"]);
      assert.equal(await feedbackColour(), "rgb(248, 113, 113)");
      await page.evaluate(() => window.__stub.settle(0, "resolve", { reachable: false, status: null, reason: "down" }));
      await page.waitForFunction(() => document.getElementById("status-text").textContent === "Offline");
      assert.deepEqual(await dot(), ["none", "rgb(248, 113, 113)"]);
      assert.equal(await page.locator("#status-pill").evaluate((e) => getComputedStyle(e).color), "rgb(254, 202, 202)");
      await page.evaluate(() => {
        document.getElementById("status-pill").dataset.state = "online";
        document.getElementById("form-feedback").dataset.kind = "ok";
      });
      assert.deepEqual(await dot(), ["none", "rgb(52, 211, 153)"]);
      assert.equal(await feedbackColour(), "rgb(52, 211, 153)");
    } finally {
      await offline.close();
    }
  });

  test("at 520 px the presets stack and the button goes under the input; at 521 px they sit side by side", async () => {
    for (const [width, narrow] of [[520, true], [521, false]]) {
      const offline = await openOfflinePage(env.browser, env.server, { query: "?settings=1", viewport: { width, height: 900 } });
      try {
        const { page } = offline;
        await page.waitForFunction(() => document.getElementById("status-text").textContent === "Settings ready");
        const [first, second] = [await box(page, ".preset >> nth=0"), await box(page, ".preset >> nth=1")];
        const [input, submit] = [await box(page, "#custom-url-input"), await box(page, "button[type=submit]")];
        const padding = await page.locator(".card >> nth=0").evaluate((e) => getComputedStyle(e).paddingLeft);
        if (narrow) {
          assert.ok(second.y >= first.y + first.height, `${width}: presets stacked`);
          assert.ok(submit.y >= input.y + input.height, `${width}: button under the input`);
          assert.equal(padding, "18px");
        } else {
          assert.equal(second.y, first.y, `${width}: presets side by side`);
          assert.ok(second.x >= first.x + first.width, `${width}: presets side by side`);
          assert.ok(submit.x >= input.x + input.width, `${width}: button beside the input`);
          assert.equal(padding, "24px");
        }
      } finally {
        await offline.close();
      }
    }
  });
});

describe("screenshots", { timeout: 60_000, skip: !process.env.ZELQA_WEB_SCREENSHOTS }, () => {
  test("normal and settings mode, wide and narrow", async () => {
    const dir = process.env.ZELQA_WEB_SCREENSHOTS;
    for (const [name, query] of [["normal", "?reason=Connection+timed+out"], ["settings", "?settings=1"]]) {
      for (const [size, viewport] of [["wide", { width: 1280, height: 840 }], ["narrow", { width: 390, height: 844 }]]) {
        const offline = await openOfflinePage(env.browser, env.server, {
          query,
          viewport,
          clock: false,
          ipc: { get_workspace_config: config(DEFAULT_URL), probe_workspace_url: unreachable("Connection timed out") },
        });
        try {
          const { page } = offline;
          await page.waitForFunction(() => document.getElementById("status-text").textContent !== "Checking connection");
          await page.evaluate(() => document.fonts.ready);
          await page.screenshot({ path: path.join(dir, `${name}-${size}.png`), fullPage: true });
        } finally {
          await offline.close();
        }
      }
    }
  });
});
