#!/usr/bin/env python3
# Writes every character that the given files hold (the assets' texts and the code's) to OUT,
# the set the page's fonts are cut to. Unreadable bytes are skipped: they draw nothing.
import sys

out, files = sys.argv[1], sys.argv[2:]
chars = set()
for name in files:
    with open(name, encoding='utf-8', errors='ignore') as f:
        chars.update(c for c in f.read() if c.isprintable())
with open(out, 'w', encoding='utf-8') as f:
    f.write(''.join(sorted(chars)))
