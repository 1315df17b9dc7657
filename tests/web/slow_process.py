#!/usr/bin/env python3
"""A processor RATE times slower for every page process of one browser: all their threads alike.

    python3 slow_process.py ROOT_PID RATE

Every renderer process below ROOT_PID (the measuring script that launched the browser) runs only
1/RATE of every 10 ms and is stopped for the rest. The DevTools protocol's throttling slows a
page's main thread only; this also slows the page's workers and the compilers that run beside
it, so a page whose game runs in a worker is measured as a slower phone would run it. Ends when
ROOT_PID does, leaving every process running.
"""
import os
import signal
import sys
import time

PERIOD = 0.010
RESCAN = 0.05


def renderers_below(root):
    children = {}
    for name in os.listdir('/proc'):
        if not name.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % name) as f:
                stat = f.read()
        except OSError:
            continue
        parent = int(stat[stat.rindex(')') + 2:].split()[1])
        children.setdefault(parent, []).append(int(name))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            todo.append(child)
            try:
                with open('/proc/%d/cmdline' % child, 'rb') as f:
                    if b'--type=renderer' in f.read():
                        found.append(child)
            except OSError:
                pass
    return found


def main():
    root, rate = int(sys.argv[1]), float(sys.argv[2])
    if rate < 1:
        sys.exit('slow_process: the rate is at least 1')
    running = PERIOD / rate
    stopped = []

    def resume():
        for pid in stopped:
            try:
                os.kill(pid, signal.SIGCONT)
            except OSError:
                pass
        stopped.clear()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    pids, scanned = [], 0.0
    try:
        while True:
            now = time.monotonic()
            if now - scanned > RESCAN:
                try:
                    os.kill(root, 0)
                except OSError:
                    return
                pids, scanned = renderers_below(root), now
            time.sleep(running)
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGSTOP)
                    stopped.append(pid)
                except OSError:
                    pass
            time.sleep(PERIOD - running)
            resume()
    finally:
        resume()


if __name__ == '__main__':
    main()
