#!/usr/bin/python3
"""What the Zelqa shell costs on top of the web engine: start-up, memory and idle CPU of zelqa-ai side by side
with WebKitGTK's own MiniBrowser loading the same loopback page, in the same run, on the same machine.

Every figure covers the whole process tree (the UI process and its web and network processes). Both programs
run under the end-to-end harness: Xvfb, a private session bus with a status-notifier watcher standing in for
the panel, HOME and the XDG directories in a temporary folder, loopback servers only."""
import sys

sys.dont_write_bytecode = True  # nothing left behind in the source tree

import argparse  # noqa: E402
import contextlib  # noqa: E402
import mimetypes  # noqa: E402
import os  # noqa: E402
import statistics  # noqa: E402
import subprocess  # noqa: E402
import time  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

from harness import Session, WorkspaceServer, wait_until  # noqa: E402
from process_tree import cpu_seconds_between, stop_tree, tree_cpu_ticks, tree_memory  # noqa: E402
from status_notifier import ITEM_INTERFACE, BusClient  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
PROBE_AGENT = "ZelqaAI/"
MIB = 1024.0
QUICK = False  # one round of each part: too few samples to judge a goal by

# The workspace page: its first script tells the server that it runs.
PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Workspace</title>
<script>fetch('/report', {method: 'POST', body: JSON.stringify({script: performance.now()})});</script>
</head><body><h1>Workspace</h1><p>An idle loopback page.</p></body></html>
"""


# --- peers --------------------------------------------------------------------------------------------------

def quiet(srv):
    srv.handle_error = lambda *args: None  # a program stopped mid-request resets its connections
    return srv


def page_server():
    srv = quiet(WorkspaceServer())
    srv.page("/", PAGE)
    return srv


def offline_server():
    """A workspace whose every page answers 503: the probe finds it unreachable."""
    srv = quiet(WorkspaceServer())
    srv.status_override = 503
    return srv


def static_server(directory):
    """Serves a directory's files as they are, each request answered in full."""
    srv = quiet(WorkspaceServer())
    for parent, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(parent, name)
            kind = "font/woff2" if name.endswith(".woff2") else mimetypes.guess_type(name)[0]
            with open(path, "rb") as f:
                srv.routes["/" + os.path.relpath(path, directory)] = (
                    200, {"Content-Type": kind or "application/octet-stream"}, f.read())
    return srv


def reports_since(srv, since):
    return srv.find_requests(lambda r: r["path"] == "/report" and r["time"] >= since)


def probes_since(srv, since):
    return srv.find_requests(lambda r: r["time"] >= since and
                             r["headers"].get("User-Agent", "").startswith(PROBE_AGENT))


def count_paths(srv, suffix):
    return len(srv.find_requests(lambda r: r["path"].endswith(suffix)))


class Desktop:
    """A session with a panel: Xvfb, a private bus and the status-notifier watcher that every session has."""

    def __init__(self):
        self.session = Session()
        self.watcher = self.session.watcher

    def tool(self, *cmd):
        return self.session.run_tool(*cmd, check=False)

    def focus(self, wid):
        self.tool("xdotool", "windowfocus", "--sync", str(wid))

    def close(self):
        self.session.close()


class Target:
    """One browser to measure: how to start it on a workspace origin in a session."""

    def __init__(self, name, binary, takes_url):
        self.name = name
        self.binary = binary
        self.takes_url = takes_url

    def launch(self, desktop, origin, path="/"):
        if self.takes_url:
            return desktop.session.launch(origin + path, binary=self.binary)
        desktop.session.write_workspace(origin)
        return desktop.session.launch(binary=self.binary)


@contextlib.contextmanager
def running(target, server_factory, path="/"):
    """A fresh desktop, a server and the target started on it; all stopped afterwards."""
    desktop, srv = Desktop(), server_factory()
    app = None
    try:
        since = time.monotonic()
        app = target.launch(desktop, srv.origin, path)
        yield desktop, srv, app, since
    finally:
        if app:
            stop_tree(app)
        srv.close()
        desktop.close()


def _alive(app):
    if not app.running():
        raise RuntimeError(f"the program ended early:\n{app.stderr()[-2000:]}")


def wait_page_script(app, srv, since, timeout=30):
    """When the workspace page's first script reached the server."""
    def seen():
        _alive(app)
        return reports_since(srv, since)
    return wait_until(seen, timeout, interval=0.005, what="the page's report")[0]["time"]


def wait_offline_check(app, srv, since, timeout=30):
    """When the offline page's first check reached the server: the second probe of the run, after the route
    task's own."""
    def seen():
        _alive(app)
        found = probes_since(srv, since)
        return found if len(found) >= 2 else None
    return wait_until(seen, timeout, interval=0.005, what="the offline page's first check")[1]["time"]


def menu_item(bus, watcher, label):
    """The bus name, menu path and item id of a tray menu item."""
    name, path = wait_until(lambda: watcher.items() and watcher.items()[-1], 20, what="the tray item")
    menu = bus.properties(name, path, ITEM_INTERFACE)["Menu"]
    entry = next(e for e in bus.menu_layout(name, menu) if e["label"] == label)
    return name, menu, entry["id"]


# --- start-up and memory ------------------------------------------------------------------------------------

def measure_startup(zelqa, mini, runs):
    """Alternating runs in one session with warm profiles: to the page's script for both, and for ours also
    to the offline page's first check when the workspace answers 503."""
    desktop = Desktop()
    online, offline = page_server(), offline_server()
    page = {zelqa.name: [], mini.name: []}
    offline_check = []
    try:
        for run in range(runs + 1):  # the first round only warms the page cache and the profiles
            for target, srv in ((zelqa, online), (mini, online), (zelqa, offline)):
                since = time.monotonic()
                app = target.launch(desktop, srv.origin)
                try:
                    wait = wait_page_script if srv is online else wait_offline_check
                    seconds = wait(app, srv, since) - since
                finally:
                    stop_tree(app)
                if run:
                    (page[target.name] if srv is online else offline_check).append(seconds)
    finally:
        online.close()
        offline.close()
        desktop.close()
    return page, offline_check


def measure_memory(zelqa, mini, runs, settle):
    """The tree's memory `settle` seconds after the page's script ran, alternating, each in a fresh session."""
    results = {zelqa.name: [], mini.name: []}
    for _ in range(runs):
        for target in (zelqa, mini):
            with running(target, page_server) as (_, srv, app, since):
                wait_page_script(app, srv, since)
                time.sleep(settle)
                results[target.name].append(tree_memory(app.pid))
    return results


# --- the long run -------------------------------------------------------------------------------------------

def measure_offline_checks(zelqa, checks, warmup, checkpoints):
    """The offline page's own checks, as a user retries them: Enter in its server field saves the same server
    again and checks it at once (the page commands set_workspace_config and probe_workspace_url, a file
    write and a probe each time). The page stays; nothing is loaded in between."""
    samples = []
    with running(zelqa, offline_server) as (desktop, srv, app, since):
        wait_offline_check(app, srv, since)
        desktop.focus(app.window_id())
        # The server field is the fifth control in tab order: Connect now, Auto-reconnect, two presets.
        desktop.tool("xdotool", "key", "Tab", "Tab", "Tab", "Tab", "Tab")
        every = max(1, (checks - warmup) // checkpoints)
        misses = 0
        for done in range(1, checks + 1):
            count = len(probes_since(srv, 0))
            desktop.tool("xdotool", "key", "Return")
            try:
                wait_until(lambda: len(probes_since(srv, 0)) > count, 2, interval=0.003)
            except AssertionError:
                misses += 1  # pressed while the previous check was still being answered: the page drops it
                if misses > max(3, checks // 10):
                    raise RuntimeError("the offline page does not check on Enter in its server field")
            if done >= warmup and (done - warmup) % every == 0:
                time.sleep(0.5)
                samples.append((done, tree_memory(app.pid)))
        _alive(app)
        probes = len(probes_since(srv, 0))
    return samples, probes


def growth_per_load(app, reload_once, loads, warmup):
    """Footprint growth of the tree per page load, between the end of the warm-up and the last load."""
    for _ in range(warmup):
        reload_once()
    time.sleep(0.5)
    before = tree_memory(app.pid)
    for _ in range(loads - warmup):
        reload_once()
    time.sleep(0.5)
    after = tree_memory(app.pid)
    return before, after, (after["footprint"] - before["footprint"]) / (loads - warmup)


def measure_route_tasks(zelqa, loads, warmup):
    """Tray "Reload Workspace" over and over against a 503 server: each runs a route task whose probe fails,
    loads the offline page again, and that page checks once more."""
    with running(zelqa, offline_server) as (desktop, srv, app, since):
        wait_offline_check(app, srv, since)
        bus = BusClient(desktop.session.bus_address)
        try:
            name, menu, item = menu_item(bus, desktop.watcher, "Reload Workspace")

            def reload_once():
                count = len(probes_since(srv, 0))
                bus.click(name, menu, item)
                wait_until(lambda: len(probes_since(srv, 0)) >= count + 2, 20, interval=0.005,
                           what="a reload's two probes")
            result = growth_per_load(app, reload_once, loads, warmup)
        finally:
            bus.close()
        _alive(app)
    return result


def measure_engine_reloads(mini, offline_page, loads, warmup):
    """The same offline page files over loopback HTTP in MiniBrowser, reloaded with F5 as often."""
    with running(mini, lambda: static_server(offline_page), "/index.html") as (desktop, srv, app, _):
        wait_until(lambda: count_paths(srv, ".woff2") >= 2, 20, what="the offline page's fonts")
        wid = wait_until(lambda: desktop.tool("xdotool", "search", "--onlyvisible", "--pid",
                                              str(app.pid)).stdout.split(), 20, what="MiniBrowser's window")[0]
        desktop.focus(wid)

        def reload_once():
            count = count_paths(srv, ".woff2")
            desktop.tool("xdotool", "key", "F5")
            wait_until(lambda: count_paths(srv, ".woff2") >= count + 2, 20, interval=0.005,
                       what="a reload's two fonts")
        result = growth_per_load(app, reload_once, loads, warmup)
        _alive(app)
    return result


# --- idle ---------------------------------------------------------------------------------------------------

class IdleCase:
    def __init__(self, label, target, offline, hidden):
        self.label, self.target, self.offline, self.hidden = label, target, offline, hidden
        self.stack = contextlib.ExitStack()
        self.srv = self.app = None

    def start(self):
        _, self.srv, self.app, since = self.stack.enter_context(
            running(self.target, offline_server if self.offline else page_server))
        (wait_offline_check if self.offline else wait_page_script)(self.app, self.srv, since)
        if self.hidden:
            wid = self.app.window_id()
            try:
                self.app.request_close(wid)  # as the window manager's close button: the program hides
                wait_until(lambda: not self.app.is_viewable(wid), 10, what="the window to hide")
            except Exception as error:
                raise RuntimeError(f"{self.label}: window {wid} did not hide ({error}); running "
                                   f"{self.app.running()}; stderr:\n{self.app.stderr()[-3000:]}") from error


def measure_idle(cases, seconds, settle):
    """CPU time of each tree over the same span, every case in a session of its own, side by side."""
    with contextlib.ExitStack() as stack:
        for case in cases:
            stack.enter_context(case.stack)
            case.start()
        time.sleep(settle)
        before = {case.label: tree_cpu_ticks(case.app.pid) for case in cases}
        checks = {case.label: len(probes_since(case.srv, 0)) for case in cases}
        started = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - started
        results = {}
        for case in cases:
            _alive(case.app)
            used = cpu_seconds_between(before[case.label], tree_cpu_ticks(case.app.pid))
            results[case.label] = (100.0 * used / elapsed, len(probes_since(case.srv, 0)) - checks[case.label])
    return results, elapsed


# --- the table ----------------------------------------------------------------------------------------------

def engine_version():
    with contextlib.suppress(OSError, subprocess.SubprocessError):
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libwebkit2gtk-4.1-0"], capture_output=True,
                             text=True, timeout=10).stdout.strip()
        if out:
            return out
    return "unknown"


def print_table(rows):
    widths = [max(len(str(r[i])) for r in rows) for i in range(len(rows[0]))]

    def line(cells):
        return "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(rows[0]))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows[1:]:
        print(line(r))


def verdict(ok):
    if QUICK:
        return "not judged"
    return "met" if ok else "MISSED"


def mib(kib):
    return f"{kib / MIB:.1f}"


def memory_key(results):
    """The footprint where the kernel shows frame numbers, else PSS."""
    return "footprint" if all(m["footprint"] is not None for ms in results.values() for m in ms) else "pss"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("zelqa", help="path to the zelqa-ai binary")
    parser.add_argument("--minibrowser", default=MINIBROWSER)
    parser.add_argument("--offline-page", help="the staged offline page files (default: offline-page next to zelqa)")
    parser.add_argument("--runs", type=int, default=10, help="start-up runs of each kind")
    parser.add_argument("--memory-runs", type=int, default=3)
    parser.add_argument("--settle", type=float, default=10.0, help="seconds after load before memory is read")
    parser.add_argument("--checks", type=int, default=720, help="offline page checks in the long run")
    parser.add_argument("--loads", type=int, default=120, help="offline page loads in the long run")
    parser.add_argument("--idle", type=float, default=60.0, help="seconds of idle CPU measurement")
    parser.add_argument("--only", choices=("startup", "memory", "long", "idle"), action="append",
                        help="run only these parts (repeatable)")
    parser.add_argument("--quick", action="store_true",
                        help="one round of everything in under a minute, to see that the benchmark still runs; "
                             "its figures are too few to judge by")
    args = parser.parse_args()
    if args.quick:
        global QUICK
        QUICK = True
        args.runs, args.memory_runs, args.settle = 1, 1, 2.0
        args.checks, args.loads, args.idle = 12, 12, 5.0
    parts = set(args.only or ("startup", "memory", "long", "idle"))

    zelqa = Target("zelqa-ai", os.path.abspath(args.zelqa), takes_url=False)
    mini = Target("MiniBrowser", args.minibrowser, takes_url=True)
    offline_page = args.offline_page or os.path.join(os.path.dirname(zelqa.binary), "offline-page")
    for target in (zelqa, mini):
        if not os.access(target.binary, os.X_OK):
            sys.exit(f"not executable: {target.binary}")

    began = time.monotonic()
    rows = [["measure", zelqa.name, mini.name, "ratio", "goal"]]
    notes = []

    if "startup" in parts:
        page, offline = measure_startup(zelqa, mini, args.runs)
        ours, theirs = statistics.median(page[zelqa.name]), statistics.median(page[mini.name])
        rows.append([f"start-up to the page's first script, median of {args.runs} (ms)", f"{ours * 1000:.0f}",
                     f"{theirs * 1000:.0f}", f"{ours / theirs:.2f}", f"<= 1.10: {verdict(ours / theirs <= 1.10)}"])
        rows.append([f"start-up to the offline page's first check (503), median of {args.runs} (ms)",
                     f"{statistics.median(offline) * 1000:.0f}", "-", "-", "-"])
        notes.append("start-up runs (ms): " + "; ".join(
            f"{name}: " + " ".join(f"{v * 1000:.0f}" for v in values)
            for name, values in ((zelqa.name, page[zelqa.name]), (mini.name, page[mini.name]),
                                 (zelqa.name + " to the offline check", offline))))

    if "memory" in parts:
        memory = measure_memory(zelqa, mini, args.memory_runs, args.settle)
        key = memory_key(memory)

        def med(name, pick):
            return statistics.median(pick(m) for m in memory[name])
        for label, pick, goal in (
                (f"memory {args.settle:.0f} s after load: {key} of the tree (MiB)", lambda m: m[key], True),
                ("  private memory of the tree (MiB)", lambda m: m["private"], False),
                ("  private memory of the UI process (MiB)", lambda m: m["by_kind"].get("ui", 0), False),
                ("  PSS of the tree (MiB)", lambda m: m["pss"], False),
                ("  RSS summed over the tree (MiB)", lambda m: m["rss"], False)):
            if label.startswith("  PSS") and key == "pss":
                continue
            ours, theirs = med(zelqa.name, pick), med(mini.name, pick)
            ratio = ours / theirs
            rows.append([label, mib(ours), mib(theirs), f"{ratio:.2f}",
                         f"<= 1.10: {verdict(ratio <= 1.10)}" if goal else "-"])
        notes.append(f"memory: median of {args.memory_runs} runs each, each in a fresh session; "
                     f"{memory[zelqa.name][0]['processes']} and {memory[mini.name][0]['processes']} processes")

    if "long" in parts:
        samples, probes = measure_offline_checks(zelqa, args.checks, args.checks // 6, 5)
        (first_done, first), (last_done, last) = samples[0], samples[-1]
        key = "footprint" if first["footprint"] is not None else "pss"
        # Growth: the last reading above the first one after the warm-up by more than 2 % (the tree) or
        # 1 MiB (the UI process); smaller steps come and go as the engine collects garbage.
        tree_growth = last[key] - first[key]
        rows.append([f"long run, {args.checks} offline page checks: tree {key}, check {first_done} -> "
                     f"{last_done} (MiB)", f"{mib(first[key])} -> {mib(last[key])}", "-", "-",
                     f"no growth: {verdict(tree_growth < 0.02 * first[key])} ({tree_growth / MIB:+.1f})"])
        ui_first, ui_last = first["by_kind"].get("ui", 0), last["by_kind"].get("ui", 0)
        rows.append(["  private memory of the UI process (MiB)", f"{mib(ui_first)} -> {mib(ui_last)}", "-", "-",
                     f"no growth: {verdict(ui_last - ui_first < MIB)} ({(ui_last - ui_first) / MIB:+.1f})"])
        notes.append(f"offline page checks: {probes} probes reached the server in all (an hour of checks "
                     f"every 5 s is 720); tree {key} / UI private MiB at each checkpoint: " +
                     ", ".join(f"{n}: {mib(m[key])} / {mib(m['by_kind'].get('ui', 0))}" for n, m in samples))

        warmup = max(1, args.loads // 12)
        ours = measure_route_tasks(zelqa, args.loads, warmup)
        theirs = measure_engine_reloads(mini, offline_page, args.loads, warmup)
        rows.append([f"long run, {args.loads} offline page loads: tree growth per load (KiB)",
                     f"{ours[2]:.0f}", f"{theirs[2]:.0f}", f"{ours[2] / theirs[2]:.2f}" if theirs[2] > 0 else "-",
                     f"no growth: {verdict(ours[2] < 64)}"])  # below 64 KiB a load counts as noise
        notes.append(f"offline page loads: ours by tray \"Reload Workspace\" against a 503 server (a route task, "
                     f"the page loaded again, its check), MiniBrowser by F5 on the same files over loopback "
                     f"HTTP; tree footprint MiB after {warmup} -> {args.loads} loads: ours "
                     f"{mib(ours[0]['footprint'])} -> {mib(ours[1]['footprint'])}, UI private "
                     f"{mib(ours[0]['by_kind'].get('ui', 0))} -> {mib(ours[1]['by_kind'].get('ui', 0))}; "
                     f"MiniBrowser {mib(theirs[0]['footprint'])} -> {mib(theirs[1]['footprint'])}")

    if "idle" in parts:
        cases = [
            IdleCase("hidden", zelqa, offline=False, hidden=True),
            IdleCase("shown", zelqa, offline=False, hidden=False),
            IdleCase("mini", mini, offline=False, hidden=False),
            IdleCase("offline-shown", zelqa, offline=True, hidden=False),
            IdleCase("offline-hidden", zelqa, offline=True, hidden=True),
        ]
        idle, elapsed = measure_idle(cases, args.idle, 2.0)
        span = f"{elapsed:.0f} s"
        rows.append([f"CPU over {span}, workspace page idle, window hidden (% of a core)",
                     f"{idle['hidden'][0]:.2f}", "-", "-", f"< 0.5: {verdict(idle['hidden'][0] < 0.5)}"])
        rows.append([f"CPU over {span}, workspace page idle, window shown (% of a core)",
                     f"{idle['shown'][0]:.2f}", f"{idle['mini'][0]:.2f}", "-", "-"])
        rows.append([f"CPU over {span}, offline page counting down, window shown (% of a core)",
                     f"{idle['offline-shown'][0]:.2f}", "-", "-", "-"])
        rows.append([f"CPU over {span}, offline page counting down, window hidden (% of a core)",
                     f"{idle['offline-hidden'][0]:.2f}", "-", "-", "-"])
        notes.append(f"offline page checks during the idle span: {idle['offline-shown'][1]} shown, "
                     f"{idle['offline-hidden'][1]} hidden (it checks after 10 s and 20 s more, then pauses after "
                     "three failures in a row)")

    print(f"zelqa-ai and MiniBrowser (WebKitGTK {engine_version()}), same loopback page, same run; "
          f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f} at the end")
    if args.quick:
        print("quick mode: one round of each part, to see that the benchmark runs; no goal is judged")
    print()
    print_table(rows)
    print()
    for note in notes:
        print("- " + note)
    print(f"- the whole run took {time.monotonic() - began:.0f} s")


if __name__ == "__main__":
    main()
