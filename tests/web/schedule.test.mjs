// Automatic checks on the 5/10/20-second schedule, the pause after three failures, manual checks,
// the hand-over to the workspace and the browser's "online" event, all on Playwright's fake clock.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  DEFAULT_URL, attr, commandCalls, config, openOfflinePage, setRule, text, unreachable, until, useFixture,
} from "./harness.mjs";

const PAUSED = (detail) =>
  `${detail}. Automatic retries paused after 3 attempts \u2014 click Connect now when ready.`;

const env = useFixture();

const probes = async (page) => (await commandCalls(page, "probe_workspace_url")).length;
const waitProbes = (page, n) => until(async () => (await probes(page)) === n, 5000, `${n} probes`);

describe("automatic checks", { timeout: 90_000 }, () => {
  test("at once, then after 10 and 20 seconds, then paused; the toggle checks at once, then after 5 seconds", async () => {
    const offline = await openOfflinePage(env.browser, env.server);
    try {
      const { page } = offline;
      await waitProbes(page, 1);
      assert.equal(await text(page, "countdown-label"), "Connection refused. Next check in 10s...");
      // Real time alone does not move the page's clock.
      await new Promise((resolve) => setTimeout(resolve, 1500));
      assert.equal(await text(page, "countdown-label"), "Connection refused. Next check in 10s...");
      await page.clock.runFor(1000);
      assert.equal(await text(page, "countdown-label"), "Next automatic check in 9s (attempt 2/3)");
      await page.clock.runFor(8000);
      assert.equal(await probes(page), 1);
      assert.equal(await text(page, "countdown-label"), "Next automatic check in 1s (attempt 2/3)");
      await page.clock.runFor(1000);
      assert.equal(await probes(page), 2);
      assert.equal(await text(page, "countdown-label"), "Connection refused. Next check in 20s...");
      await page.clock.runFor(19_000);
      assert.equal(await probes(page), 2);
      assert.equal(await text(page, "countdown-label"), "Next automatic check in 1s (attempt 3/3)");
      await page.clock.runFor(1000);
      assert.equal(await probes(page), 3);
      assert.equal(await text(page, "countdown-label"), PAUSED("Connection refused"));
      assert.equal(await text(page, "toggle-auto-btn"), "Auto-reconnect: OFF");
      assert.equal(await attr(page, "toggle-auto-btn", "aria-pressed"), "false");

      // Paused: the timer no longer counts.
      await page.clock.runFor(120_000);
      assert.equal(await probes(page), 3);
      assert.equal(await text(page, "countdown-label"), PAUSED("Connection refused"));

      // Connect now still checks, with the count reset; auto-reconnect stays off.
      await page.click("#retry-btn");
      await waitProbes(page, 4);
      assert.equal(await text(page, "countdown-label"), PAUSED("Connection refused"));
      assert.equal(await text(page, "toggle-auto-btn"), "Auto-reconnect: OFF");

      // Turning auto-reconnect on is a try of the user's: a check at once, then the schedule afresh.
      await page.click("#toggle-auto-btn");
      assert.equal(await text(page, "toggle-auto-btn"), "Auto-reconnect: ON");
      assert.equal(await attr(page, "toggle-auto-btn", "aria-pressed"), "true");
      await waitProbes(page, 5);
      await until(async () => (await text(page, "countdown-label")) === "Connection refused. Next check in 5s...",
        5000, "the first check's result");
      await page.clock.runFor(4000);
      assert.equal(await text(page, "countdown-label"), "Next automatic check in 1s (attempt 1/3)");
      assert.equal(await probes(page), 5);
      await page.clock.runFor(1000);
      assert.equal(await probes(page), 6);
      assert.equal(await text(page, "countdown-label"), "Connection refused. Next check in 10s...");

      // Switching off: "paused" text, nothing more is checked.
      await page.click("#toggle-auto-btn");
      assert.equal(await text(page, "countdown-label"), "Auto-reconnect paused. Click Connect now to retry.");
      await page.clock.runFor(60_000);
      assert.equal(await probes(page), 6);
      assert.deepEqual(offline.errors, []);
    } finally {
      await offline.close();
    }
  });

  test("a failed manual check while auto-reconnect is on plans the next check 5 seconds later", async () => {
    const offline = await openOfflinePage(env.browser, env.server);
    try {
      const { page } = offline;
      await waitProbes(page, 1);
      await page.clock.runFor(3000);
      await page.click("#retry-btn");
      await waitProbes(page, 2);
      assert.equal(await text(page, "countdown-label"), "Connection refused. Next check in 5s...");
      await page.clock.runFor(4000);
      assert.equal(await text(page, "countdown-label"), "Next automatic check in 1s (attempt 1/3)");
      assert.equal(await probes(page), 2);
      await page.clock.runFor(1000);
      assert.equal(await probes(page), 3);
    } finally {
      await offline.close();
    }
  });

  test("a check in flight: the button is disabled, a second request is dropped, the countdown stands still", async () => {
    const offline = await openOfflinePage(env.browser, env.server, {
      ipc: { get_workspace_config: config(DEFAULT_URL), probe_workspace_url: { hold: true } },
    });
    try {
      const { page } = offline;
      await waitProbes(page, 1);
      assert.equal(await page.isDisabled("#retry-btn"), true);
      await page.clock.runFor(30_000);
      await page.evaluate(() => window.dispatchEvent(new Event("online")));
      await page.clock.runFor(5_000);
      assert.equal(await probes(page), 1);
      assert.equal(await text(page, "status-text"), "Checking...");
      await page.evaluate(() => window.__stub.settle(0, "resolve", { reachable: false, status: null, reason: "" }));
      await until(async () => (await text(page, "status-text")) === "Offline", 5000, "result");
      assert.equal(await page.isDisabled("#retry-btn"), false);
      // The full 10-second wait follows.
      assert.equal(await text(page, "countdown-label"), `Could not reach ${DEFAULT_URL}. Next check in 10s...`);
      await page.clock.runFor(9_000);
      assert.equal(await probes(page), 1);
    } finally {
      await offline.close();
    }
  });

  test("status texts for a status code, no status, and rejected probes", async () => {
    const cases = [
      [unreachable("Service Unavailable", 503), "offline", "HTTP 503", "Service Unavailable"],
      [unreachable("", null), "offline", "Offline", `Could not reach ${DEFAULT_URL}`],
      [{ reject: "Invalid workspace URL" }, "offline", "Offline", "Invalid workspace URL"],
      [{ reject: { message: "bridge gone" } }, "offline", "Offline", "bridge gone"],
      [{ rejectEmpty: true }, "offline", "Offline", "Reachability check failed"],
      [{ reject: "" }, "offline", "Offline", "Reachability check failed"],
    ];
    for (const [rule, state, status, feedback] of cases) {
      const offline = await openOfflinePage(env.browser, env.server, {
        ipc: { get_workspace_config: config(DEFAULT_URL), probe_workspace_url: rule },
      });
      try {
        const { page } = offline;
        await waitProbes(page, 1);
        await until(async () => (await attr(page, "status-pill", "data-state")) === state, 5000, "state");
        assert.equal(await text(page, "status-text"), status, JSON.stringify(rule));
        assert.equal(await text(page, "form-feedback"), feedback, JSON.stringify(rule));
        assert.equal(await text(page, "shell-heading"), "Workspace currently unreachable");
      } finally {
        await offline.close();
      }
    }
  });
});

describe("hand-over", { timeout: 60_000 }, () => {
  const REACHABLE = { resolve: { reachable: true, status: 200, reason: "" } };
  const RESTARTING = { reachable: false, status: 503, reason: "Workspace server returned HTTP 503" };

  // The client's own check answers after the page's succeeded: when it fails, that is a failed check
  // like any other, counted by the schedule; when it succeeds without navigating, the texts stay.
  for (const [label, query, reply, status, countdown] of [
    ["fails, automatic checks on", "", RESTARTING, "HTTP 503",
      "Workspace server returned HTTP 503. Next check in 10s..."],
    ["fails, automatic checks off", "?settings=1", RESTARTING, "HTTP 503",
      "Settings mode active \u2014 click Connect now when ready."],
    ["succeeds without navigating", "", { reachable: true, status: 200, reason: null }, "Workspace reachable",
      `Launching ${DEFAULT_URL}...`],
  ]) {
    test(`open_workspace ${label}`, async () => {
      const offline = await openOfflinePage(env.browser, env.server, {
        query,
        ipc: { get_workspace_config: config(DEFAULT_URL), probe_workspace_url: REACHABLE, open_workspace: { hold: true } },
      });
      try {
        const { page } = offline;
        if (query) {
          await page.waitForFunction(() => document.getElementById("status-text").textContent === "Settings ready");
          await page.click("#retry-btn");
        }
        await until(async () => (await commandCalls(page, "open_workspace")).length === 1, 5000, "open_workspace");
        assert.deepEqual((await commandCalls(page, "open_workspace"))[0].args, query ? { manual: true } : {});
        assert.equal(await text(page, "status-text"), "Workspace reachable");
        // One check at a time: the hand-over is part of it.
        assert.equal(await page.isDisabled("#retry-btn"), true);
        await page.evaluate((r) => window.__stub.settle(0, "resolve", r), reply);
        await until(async () => !(await page.isDisabled("#retry-btn")), 5000, "the check to end");
        assert.equal(await text(page, "status-text"), status);
        assert.equal(await text(page, "countdown-label"), countdown);
        if (reply.reachable === false) {
          assert.equal(await attr(page, "status-pill", "data-state"), "offline");
          assert.equal(await text(page, "shell-heading"), "Workspace currently unreachable");
          assert.equal(await text(page, "form-feedback"), reply.reason);
        }
        if (!query) {
          // Automatic checks go on: 10 seconds after a failure as the first, else where the
          // countdown stood.
          const wait = reply.reachable === false ? 10 : 5;
          await page.clock.runFor((wait - 1) * 1000);
          assert.equal(await probes(page), 1);
          await page.clock.runFor(1000);
          assert.equal(await probes(page), 2);
        }
        assert.deepEqual(offline.errors, []);
      } finally {
        await offline.close();
      }
    });
  }

  test("a rejected open_workspace makes the page replace itself with the workspace", async () => {
    const offline = await openOfflinePage(env.browser, env.server, {
      ipc: {
        get_workspace_config: config(env.workspace.origin),
        probe_workspace_url: { resolve: { reachable: true, status: 200, reason: "" } },
        open_workspace: { reject: "no window" },
      },
    });
    try {
      const { page } = offline;
      const entries = await page.evaluate(() => history.length);
      await page.waitForURL(`${env.workspace.origin}/`);
      assert.equal(await page.title(), "workspace");
      assert.equal(await page.evaluate(() => history.length), entries);
    } finally {
      await offline.close();
    }
  });
});

describe("a server saved during a check", { timeout: 60_000 }, () => {
  const LEARN = "https://learn.zelqa.ai";

  // Automatic checks are off (settings mode), so nothing but the save can lead to a check of the new
  // server. The save comes while the page's probe runs, or while the client's own check runs.
  for (const [phase, ipc] of [
    ["the page's probe", { probe_workspace_url: [{ hold: true }, unreachable("Connection refused")] }],
    ["the hand-over", { probe_workspace_url: [{ resolve: { reachable: true, status: 200, reason: "" } }, unreachable("Connection refused")],
      open_workspace: { hold: true } }],
  ]) {
    test(`during ${phase}: the old answer is dropped and the new server is checked`, async () => {
      const offline = await openOfflinePage(env.browser, env.server, {
        query: "?settings=1",
        ipc: { get_workspace_config: config(DEFAULT_URL), set_workspace_config: { echo: true }, ...ipc },
      });
      try {
        const { page } = offline;
        await page.waitForFunction(() => document.getElementById("status-text").textContent === "Settings ready");
        await page.click("#retry-btn");
        await until(async () => (await page.evaluate(() => window.__stub.pending.length)) === 1, 5000, phase);
        await page.fill("#custom-url-input", LEARN);
        await page.press("#custom-url-input", "Enter");
        await until(async () => (await text(page, "active-target-label")) === LEARN, 5000, "the save");
        // Still one check at a time.
        assert.equal(await probes(page), 1);

        // The old server's answer: 503 from the page's probe, or "reachable, not opened" from the
        // client's check, which saw the origin change.
        const old = phase === "the page's probe"
          ? { reachable: false, status: 503, reason: "Workspace server returned HTTP 503" }
          : { reachable: true, status: 200, reason: null };
        await page.evaluate((r) => window.__stub.settle(0, "resolve", r), old);
        await waitProbes(page, 2);
        assert.deepEqual((await commandCalls(page, "probe_workspace_url")).map((c) => c.args.url), [DEFAULT_URL, LEARN]);
        await until(async () => (await text(page, "status-text")) === "Offline", 5000, "the new server's answer");
        assert.equal(await text(page, "form-feedback"), "Connection refused");
        assert.equal(await text(page, "active-target-label"), LEARN);
        assert.equal((await commandCalls(page, "open_workspace")).length, phase === "the hand-over" ? 1 : 0);
        assert.deepEqual(offline.errors, []);
      } finally {
        await offline.close();
      }
    });
  }
});

describe("the browser's online event", { timeout: 60_000 }, () => {
  test("restarts automatic checks at once after a pause, with the bridge and outside settings mode", async () => {
    const offline = await openOfflinePage(env.browser, env.server);
    try {
      const { page } = offline;
      await waitProbes(page, 1);
      await page.clock.runFor(30_000);
      await waitProbes(page, 3);
      assert.equal(await text(page, "toggle-auto-btn"), "Auto-reconnect: OFF");
      await setRule(page, "probe_workspace_url", { hold: true });
      await page.evaluate(() => window.dispatchEvent(new Event("online")));
      await waitProbes(page, 4);
      assert.equal(await text(page, "toggle-auto-btn"), "Auto-reconnect: ON");
      await page.evaluate(() => window.__stub.settle(0, "resolve", { reachable: false, status: null, reason: "x" }));
      // The count was reset: the wait after this first failure is 10 seconds.
      await until(async () => (await text(page, "countdown-label")) === "x. Next check in 10s...", 5000, "wait");
    } finally {
      await offline.close();
    }
  });

  for (const [label, options] of [
    ["settings mode", { query: "?settings=1" }],
    ["no bridge", { ipc: null, native: null }],
  ]) {
    test(`changes nothing in ${label}`, async () => {
      const offline = await openOfflinePage(env.browser, env.server, options);
      try {
        const { page } = offline;
        await page.waitForFunction(() => document.getElementById("status-text").textContent !== "Checking connection");
        const before = await page.locator("main").innerText();
        await page.evaluate(() => window.dispatchEvent(new Event("online")));
        await page.clock.runFor(30_000);
        assert.equal(await page.locator("main").innerText(), before);
        if (options.ipc !== null) {
          assert.equal(await probes(page), 0);
        }
      } finally {
        await offline.close();
      }
    });
  }
});
