#!/usr/bin/env python3
"""Starts the program and the bare window in turn and prints, for each, the
median time from start to the start page's script running (seen as its
forward to the site's /app reaching the stand-in site) and the resident
memory at idle of the UI process and of all its WebKit processes.

    measure.py --program P --bare B --runs N --port PORT --cert PEM --key KEY --server SITE_SERVER
Run it under tests/support/with-display.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    children = []
    try:
        out = subprocess.run(["ps", "-e", "-o", "pid=,ppid="], capture_output=True, text=True).stdout
    except OSError:
        return children
    pairs = [tuple(map(int, row.split())) for row in out.strip().splitlines()]
    frontier = [pid]
    while frontier:
        parent = frontier.pop()
        for child, its_parent in pairs:
            if its_parent == parent:
                children.append(child)
                frontier.append(child)
    return children


def app_request_time(log_path, after):
    try:
        with open(log_path) as log:
            for line in log:
                event = json.loads(line)
                if event.get("kind") == "request" and event.get("path") == "/app" and event.get("time", 0) >= after:
                    return event["time"]
    except (OSError, ValueError):
        pass
    return None


def one_run(command, log_path, settle):
    home = tempfile.mkdtemp(prefix="quillory-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_CONFIG_HOME=os.path.join(home, "config"))
    start = time.time()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        seen = None
        deadline = start + 30
        while seen is None and time.time() < deadline:
            time.sleep(0.01)
            seen = app_request_time(log_path, start)
        if seen is None:
            raise RuntimeError(f"{command[0]} never reached /app")
        time.sleep(settle)
        ui = rss_kib(process.pid)
        total = ui + sum(rss_kib(child) for child in descendants(process.pid))
        return (seen - start) * 1000, ui / 1024, total / 1024
    finally:
        process.send_signal(signal.SIGKILL)
        process.wait()
        for child in descendants(process.pid):
            try:
                os.kill(child, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    for name in ("program", "bare", "port", "cert", "key", "server"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=3.0, help="seconds of idle before memory is read")
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="quillory-bench-site-")
    with open(os.path.join(root, "app.html"), "w") as page:
        page.write("<!doctype html><title>app</title><p>app</p>")
    log_path = os.path.join(root, "log")
    server = subprocess.Popen([sys.executable, args.server, "--port", args.port, "--cert", args.cert, "--key", args.key,
                               "--root", root, "--log", log_path], stdout=subprocess.PIPE, text=True)
    try:
        if server.stdout.readline().strip() != "ready":
            raise RuntimeError("the stand-in site did not start")
        app_url = f"https://localhost:{args.port}/app"
        commands = {"quillory": [args.program], "bare window": [args.bare, app_url, args.cert]}
        results = {name: [] for name in commands}
        for _ in range(args.runs):
            for name, command in commands.items():
                results[name].append(one_run(command, log_path, args.settle))
        medians = {}
        print(f"{'':12} {'start->script ms':>17} {'UI MiB':>8} {'all MiB':>8}   (median of {args.runs})")
        for name, runs in results.items():
            medians[name] = [statistics.median(column) for column in zip(*runs)]
            time_ms, ui, total = medians[name]
            print(f"{name:12} {time_ms:17.0f} {ui:8.0f} {total:8.0f}")
        program, bare = medians["quillory"], medians["bare window"]
        print(f"{'ratio':12} {program[0] / bare[0]:17.2f} {program[1] / bare[1]:8.2f} {program[2] / bare[2]:8.2f}"
              "   (goal: at most 1.10 for time and UI memory)")
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
