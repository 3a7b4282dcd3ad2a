"""Memory and CPU time of a process and all its descendants, read from /proc."""
import array
import contextlib
import os

from harness import stop_pid

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
PAGE_PRESENT = 1 << 63
PAGE_FRAME = (1 << 55) - 1


def _stat_fields(pid):
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    # The command name may hold spaces and parentheses; the fields after it do not.
    return text.rsplit(")", 1)[1].split()


def tree_pids(root):
    """The root and all its descendants, found by their parent ids."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        with contextlib.suppress(OSError, IndexError, ValueError):
            children.setdefault(int(_stat_fields(name)[1]), []).append(int(name))
    pids = [root]
    for pid in pids:
        pids.extend(children.get(pid, []))
    return pids


def process_kind(pid):
    """"ui" for anything that is not one of the engine's helper processes."""
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            exe = os.path.basename(f.read().split(b"\0", 1)[0].decode(errors="replace"))
        for prefix, kind in (("WebKitWebProcess", "web"), ("WebKitNetworkProcess", "network"),
                             ("WebKitGPUProcess", "gpu")):
            if exe.startswith(prefix):
                return kind
    return "ui"


def _rollup(pid):
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if rest.strip().endswith("kB"):
                values[key] = int(rest.split()[0])
    return values


def _mapped_pages(pid, pages):
    """Adds the physical frames of the process's file-backed and shared mappings to `pages`; False when the
    frame numbers are hidden (the kernel shows them to privileged readers only)."""
    seen_frame = False
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        for line in maps:
            fields = line.split(None, 5)
            if len(fields) < 6 or not fields[5].startswith("/"):
                continue  # anonymous memory: private to each of these exec'd processes, counted by Pss_Anon
            start, end = (int(x, 16) for x in fields[0].split("-"))
            pagemap.seek(start // PAGE_SIZE * 8)
            entries = array.array("Q")
            entries.frombytes(pagemap.read((end - start) // PAGE_SIZE * 8))
            for entry in entries:
                if entry & PAGE_PRESENT:
                    frame = entry & PAGE_FRAME
                    seen_frame = seen_frame or frame != 0
                    pages.add(frame)
    return seen_frame


def tree_memory(root):
    """The tree's memory in KiB.

    `footprint` counts every resident page once: the private (anonymous) memory of each process plus every
    page of the files and shared memory that the tree maps, however many of its processes map it. Unlike
    PSS it does not depend on what else runs on the machine: PSS splits a library's pages among all the
    processes that map it, here or in any other program, so the same tree reads smaller when other engine
    processes happen to run. None when frame numbers are hidden.
    `private` is the anonymous memory alone, by process kind in `by_kind`."""
    totals = {"footprint": 0, "private": 0, "pss": 0, "rss": 0, "processes": 0, "by_kind": {}}
    pages = set()
    frames_shown = True
    for pid in tree_pids(root):
        try:
            values = _rollup(pid)
            frames_shown = _mapped_pages(pid, pages) and frames_shown
        except OSError:
            continue  # ended meanwhile
        private = values.get("Pss_Anon", 0)
        totals["private"] += private
        totals["pss"] += values.get("Pss", 0)
        totals["rss"] += values.get("Rss", 0)
        totals["processes"] += 1
        kind = "ui" if pid == root else process_kind(pid)
        totals["by_kind"][kind] = totals["by_kind"].get(kind, 0) + private
    totals["footprint"] = totals["private"] + len(pages) * PAGE_SIZE // 1024 if frames_shown else None
    return totals


def tree_cpu_ticks(root):
    """utime + stime of every process of the tree, by pid."""
    ticks = {}
    for pid in tree_pids(root):
        with contextlib.suppress(OSError, IndexError, ValueError):
            fields = _stat_fields(pid)
            ticks[pid] = int(fields[11]) + int(fields[12])
    return ticks


def cpu_seconds_between(before, after):
    """CPU seconds the tree used between two `tree_cpu_ticks` readings (processes born meanwhile count whole)."""
    return sum(value - before.get(pid, 0) for pid, value in after.items()) / CLOCK_TICKS


def stop_tree(app, timeout=10):
    """Stops the program and waits until its helper processes are gone too, each by its own pid."""
    pids = tree_pids(app.pid)
    app.stop()
    for pid in pids[1:]:
        stop_pid(pid, timeout=timeout)
