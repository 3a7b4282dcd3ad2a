// Offline launcher: checks the workspace server, hands over as soon as it answers, retries on a
// fixed schedule and lets the user pick or type another server. Talks to the desktop client only
// through its page commands; in an ordinary browser it never probes and only navigates on request.
(function () {
  "use strict";

  // Must equal the client's built-in default workspace origin.
  const DEFAULT_URL = "https://app.zelqa.ai";
  const STORAGE_KEY = "zelqa.workspace.url";
  const BACKOFF_SCHEDULE_SEC = [5, 10, 20];
  const MAX_AUTO_RETRIES = BACKOFF_SCHEDULE_SEC.length;
  const APP_VERSION = "1.0.2";
  // The http alias of the local shell origin is never a workspace.
  const LOCAL_SHELL_HOST = "zelqa.localhost";
  const LOOPBACK_HOSTS = ["localhost", "127.0.0.1", "::1", "[::1]"];
  const SCHEME_PREFIX = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;

  const INVALID_URL_TEXT = "Enter a valid https:// URL (or http://localhost for local dev).";
  const SAVE_FAILED_TEXT = "Could not save workspace URL.";
  const PAUSED_TEXT = "Auto-reconnect paused. Click Connect now to retry.";
  const SETTINGS_TEXT = "Settings mode active \u2014 click Connect now when ready.";

  const query = new URLSearchParams(window.location.search);
  const stayOnSettings = query.get("settings") === "1" || query.get("stay") === "1";
  const initialReason = query.get("reason") || "";
  // The client has sent the window back to the workspace too often on its own: the page waits for
  // the user.
  const startPaused = query.get("paused") === "1";
  // After a failed load the server still answers a check; the first one waits for the countdown so
  // that the window does not go straight back to the failing page.
  const firstCheckLater = query.get("wait") === "1";

  const nativeInvoke = (function () {
    const bridge = window.__ZELQA_IPC__;
    if (!bridge || typeof bridge.invoke !== "function") {
      return null;
    }
    return function (command, args) {
      try {
        return Promise.resolve(bridge.invoke(command, args || {}));
      } catch (err) {
        return Promise.reject(err);
      }
    };
  })();

  let activeUrl = DEFAULT_URL;
  let autoReconnect = nativeInvoke !== null && !stayOnSettings && !startPaused;
  let retryAttempt = 0;
  let secondsLeft = BACKOFF_SCHEDULE_SEC[0];
  let checking = false;
  // Whether the check under way is the user's, and whether the user asked for one while an
  // automatic check was under way.
  let checkingManual = false;
  let userTryAfterCheck = false;
  let timerId = null;

  const byId = (id) => document.getElementById(id);
  const els = {
    runtimeBadge: byId("runtime-badge"),
    statusPill: byId("status-pill"),
    statusText: byId("status-text"),
    heading: byId("shell-heading"),
    message: byId("shell-message"),
    targetLabel: byId("active-target-label"),
    retryBtn: byId("retry-btn"),
    toggleAutoBtn: byId("toggle-auto-btn"),
    countdown: byId("countdown-label"),
    presets: Array.from(document.querySelectorAll(".preset")),
    form: byId("custom-url-form"),
    input: byId("custom-url-input"),
    feedback: byId("form-feedback"),
    shortcutHint: byId("shortcut-hint"),
  };

  // The text a rejection or exception carries, or the fallback when it carries none.
  function errorText(err, fallback) {
    if (err === undefined || err === null) {
      return fallback;
    }
    let text;
    if (typeof err === "string") {
      text = err;
    } else if (typeof err === "object" && typeof err.message === "string") {
      text = err.message;
    } else {
      text = String(err);
    }
    return text || fallback;
  }

  function normalizeServerUrl(raw) {
    const text = String(raw === undefined || raw === null ? "" : raw).trim();
    if (!text) {
      return null;
    }
    const candidate = SCHEME_PREFIX.test(text) ? text : "https://" + text;
    let url;
    try {
      url = new URL(candidate);
    } catch (_) {
      return null;
    }
    // A bare "?" or "#" leaves these empty and passes.
    if (url.username || url.password || url.search || url.hash) {
      return null;
    }
    const host = url.hostname.toLowerCase();
    if (!host || host === LOCAL_SHELL_HOST) {
      return null;
    }
    const allowed = url.protocol === "https:" ||
      (url.protocol === "http:" && LOOPBACK_HOSTS.includes(host));
    return allowed ? url.origin : null;
  }

  function loadFallbackLocalStorageUrl() {
    try {
      return normalizeServerUrl(window.localStorage.getItem(STORAGE_KEY)) || DEFAULT_URL;
    } catch (_) {
      return DEFAULT_URL;
    }
  }

  function saveFallbackLocalStorageUrl(url) {
    try {
      window.localStorage.setItem(STORAGE_KEY, url);
    } catch (_) {
      // Quota or privacy settings: the native save still runs.
    }
  }

  function setStatus(state, text) {
    els.statusPill.setAttribute("data-state", state);
    els.statusText.textContent = text;
  }

  function setFeedback(kind, text) {
    els.feedback.setAttribute("data-kind", kind);
    els.feedback.textContent = text;
  }

  function syncUi() {
    els.targetLabel.textContent = activeUrl;
    els.input.value = activeUrl;
    for (const preset of els.presets) {
      preset.setAttribute("aria-current", preset.getAttribute("data-url") === activeUrl ? "true" : "false");
    }
    els.toggleAutoBtn.setAttribute("aria-pressed", autoReconnect ? "true" : "false");
    els.toggleAutoBtn.textContent = autoReconnect ? "Auto-reconnect: ON" : "Auto-reconnect: OFF";
    if (!autoReconnect) {
      els.countdown.textContent = stayOnSettings ? SETTINGS_TEXT : PAUSED_TEXT;
    }
  }

  function hydrateRuntimeMeta() {
    const native = window.__ZELQA_NATIVE__;
    if (!native || typeof native !== "object") {
      return;
    }
    const field = (name, fallback) => {
      const value = native[name];
      return value === undefined || value === null || value === "" ? fallback : String(value);
    };
    const shell = field("shell", "native");
    const platform = field("platform", "desktop");
    const version = field("version", APP_VERSION);
    els.runtimeBadge.textContent = shell + " \u00b7 " + platform + " \u00b7 v" + version;

    const shortcut = field("toggleShortcut", "");
    if (platform === "linux") {
      const lead = shortcut && shortcut !== "Unavailable on Wayland"
        ? "Toggle Window: " + shortcut
        : "Tray icon active (global shortcut requires X11)";
      els.shortcutHint.textContent = lead + " \u00b7 Close window minimizes to tray";
    } else if (platform === "windows") {
      els.shortcutHint.textContent = "Toggle Window: Alt+Shift+Space \u00b7 Close window minimizes to tray";
    } else if (platform === "macos") {
      els.shortcutHint.textContent = "Toggle Window: \u2325\u21e7Space \u00b7 Close window keeps menu bar active";
    }
  }

  async function probeWorkspace(url) {
    if (nativeInvoke) {
      try {
        return await nativeInvoke("probe_workspace_url", { url: url });
      } catch (err) {
        return { reachable: false, status: null, reason: errorText(err, "Reachability check failed") };
      }
    }
    // An opaque cross-origin answer cannot tell an error from success, so nothing is sent.
    if (navigator.onLine === false) {
      return { reachable: false, status: null, reason: "Browser reports offline" };
    }
    return { reachable: false, status: null, reason: "Click Connect now to open workspace" };
  }

  async function persistWorkspaceUrl(next) {
    saveFallbackLocalStorageUrl(next);
    if (nativeInvoke) {
      const reply = await nativeInvoke("set_workspace_config", { url: next });
      if (reply && typeof reply.origin === "string" && reply.origin) {
        activeUrl = reply.origin;
        return activeUrl;
      }
    }
    activeUrl = next;
    return activeUrl;
  }

  async function connectNow(options) {
    const manual = Boolean(options && options.manual);
    if (checking) {
      return;
    }
    checking = true;
    checkingManual = manual;
    setStatus("checking", "Checking...");
    els.retryBtn.disabled = true;

    if (!nativeInvoke && manual) {
      checking = false;
      els.retryBtn.disabled = false;
      setStatus("online", "Opening workspace");
      els.heading.textContent = "Opening Zelqa";
      els.countdown.textContent = "Navigating to " + activeUrl + "...";
      window.location.assign(activeUrl);
      return;
    }

    // The answer speaks for this address only: a server saved meanwhile is checked anew.
    const target = activeUrl;
    let result = await probeWorkspace(target);
    let failed = !(result && result.reachable === true);

    if (!failed && activeUrl === target) {
      setStatus("online", "Workspace reachable");
      els.heading.textContent = "Opening Zelqa";
      els.countdown.textContent = "Launching " + target + "...";
      if (nativeInvoke) {
        try {
          // The client navigates the window itself when its own check succeeds; a check the user
          // asked for starts its count of automatic returns afresh.
          const opened = await nativeInvoke("open_workspace", manual ? { manual: true } : {});
          // Its own check can fail where the page's succeeded (a restarting server): a failed
          // check like any other.
          if (opened && typeof opened === "object" && opened.reachable === false) {
            result = opened;
            failed = true;
            if (!autoReconnect) {
              // "Launching" no longer holds; nothing else replaces it while checks are off.
              els.countdown.textContent = stayOnSettings ? SETTINGS_TEXT : PAUSED_TEXT;
            }
          }
        } catch (_) {
          if (activeUrl === target) {
            checking = false;
            els.retryBtn.disabled = false;
            window.location.replace(target);
            return;
          }
        }
      }
      // Only a check that went through starts the count afresh: one the client's own check failed
      // counts like any failure, so a server that answers only the page's checks cannot keep the
      // automatic checks going.
      if (!failed) {
        retryAttempt = 0;
      }
    }
    checking = false;
    els.retryBtn.disabled = false;
    const userTry = userTryAfterCheck;
    userTryAfterCheck = false;

    if (activeUrl !== target) {
      // Saved while this check ran: the new server has not been checked yet.
      connectNow({ manual: true });
      return;
    }
    if (!failed) {
      return;
    }
    if (userTry && autoReconnect) {
      // Auto-reconnect was turned on while an automatic check ran: the user's own check follows.
      connectNow({ manual: true });
      return;
    }

    const reason = result && result.reason !== undefined && result.reason !== null ? String(result.reason) : "";
    const detail = reason || "Could not reach " + target;
    const status = result && result.status !== undefined && result.status !== null ? result.status : null;
    setStatus("offline", status !== null ? "HTTP " + status : "Offline");
    els.heading.textContent = "Workspace currently unreachable";
    setFeedback("error", detail);

    if (manual) {
      retryAttempt = 0;
    } else if (autoReconnect) {
      retryAttempt += 1;
      if (retryAttempt >= MAX_AUTO_RETRIES) {
        autoReconnect = false;
        syncUi();
        els.countdown.textContent = detail + ". Automatic retries paused after " + MAX_AUTO_RETRIES +
          " attempts \u2014 click Connect now when ready.";
        return;
      }
    }
    secondsLeft = BACKOFF_SCHEDULE_SEC[Math.min(retryAttempt, BACKOFF_SCHEDULE_SEC.length - 1)];
    if (autoReconnect) {
      els.countdown.textContent = detail + ". Next check in " + secondsLeft + "s...";
    }
  }

  function startTimer() {
    if (timerId !== null) {
      clearInterval(timerId);
    }
    // One interval for the page's whole life; it keeps its phase across checks.
    timerId = setInterval(function () {
      if (!autoReconnect || checking) {
        return;
      }
      secondsLeft -= 1;
      if (secondsLeft <= 0) {
        connectNow({ manual: false });
        return;
      }
      showCountdown();
    }, 1000);
  }

  function showCountdown() {
    els.countdown.textContent = "Next automatic check in " + secondsLeft + "s (attempt " +
      (retryAttempt + 1) + "/" + MAX_AUTO_RETRIES + ")";
  }

  async function saveAndConnect(candidate, okText) {
    try {
      const saved = await persistWorkspaceUrl(candidate);
      setFeedback("ok", okText(saved));
      syncUi();
      await connectNow({ manual: true });
    } catch (err) {
      setFeedback("error", errorText(err, SAVE_FAILED_TEXT));
    }
  }

  function registerServiceWorker() {
    // Only ordinary web origins: inside the client the files already come from the program.
    const { protocol, hostname } = window.location;
    const eligible = protocol === "https:" || (protocol === "http:" && hostname === "localhost");
    if (!eligible || !("serviceWorker" in navigator)) {
      return;
    }
    window.addEventListener("load", function () {
      try {
        navigator.serviceWorker.register("sw.js").catch(function () {});
      } catch (_) {
        // A refused registration leaves the page working without a worker.
      }
    });
  }

  async function init() {
    hydrateRuntimeMeta();
    activeUrl = loadFallbackLocalStorageUrl();
    if (nativeInvoke) {
      try {
        const config = await nativeInvoke("get_workspace_config", {});
        if (config && typeof config.origin === "string" && config.origin) {
          activeUrl = config.origin;
        }
      } catch (_) {
        // Keep the locally known origin.
      }
    }
    syncUi();
    startTimer();

    if (stayOnSettings) {
      setStatus("online", "Settings ready");
      els.heading.textContent = "Workspace & Offline Settings";
      return;
    }
    if (initialReason) {
      setStatus("offline", "Offline");
      els.heading.textContent = "Workspace currently unreachable";
      setFeedback("error", initialReason);
    }
    if (nativeInvoke) {
      if (autoReconnect && firstCheckLater) {
        showCountdown();
      } else if (autoReconnect) {
        connectNow({ manual: false });
      }
    } else {
      setStatus("online", "Ready");
      els.countdown.textContent = "Click Connect now to open your workspace.";
    }
  }

  els.retryBtn.addEventListener("click", function () {
    connectNow({ manual: true });
  });

  els.toggleAutoBtn.addEventListener("click", function () {
    autoReconnect = !autoReconnect;
    if (autoReconnect) {
      retryAttempt = 0;
      secondsLeft = BACKOFF_SCHEDULE_SEC[0];
    }
    syncUi();
    if (autoReconnect && nativeInvoke) {
      // Turning it on is the user's try, as Connect now is; the checks after it are automatic.
      if (checking) {
        userTryAfterCheck = !checkingManual;
      } else {
        connectNow({ manual: true });
      }
    }
  });

  for (const preset of els.presets) {
    preset.addEventListener("click", function () {
      const next = normalizeServerUrl(preset.getAttribute("data-url"));
      if (!next) {
        return;
      }
      saveAndConnect(next, (url) => "Saved workspace target " + url + ". Checking connection...");
    });
  }

  els.form.addEventListener("submit", function (event) {
    event.preventDefault();
    const next = normalizeServerUrl(els.input.value);
    if (!next) {
      setFeedback("error", INVALID_URL_TEXT);
      return;
    }
    saveAndConnect(next, (url) => "Saved " + url + ". Checking connection...");
  });

  window.addEventListener("online", function () {
    if (!nativeInvoke || stayOnSettings) {
      return;
    }
    retryAttempt = 0;
    autoReconnect = true;
    syncUi();
    connectNow({ manual: false });
  });

  registerServiceWorker();
  init();
})();
