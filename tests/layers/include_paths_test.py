#!/usr/bin/env python3
"""The build gives each layer an include root that holds only what the layer may see. An include
that climbs out with "..", names an absolute path or is computed by a macro gets past any root,
so the layered folders may have none. Usage: include_paths_test.py <source root>"""

import pathlib
import re
import sys

LAYERS = ("app", "resources", "settings", "toolkit", "watch")
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp")
DIRECTIVE = re.compile(r"^\s*#\s*include(.*)$")
NAMED = re.compile(r'^\s*(?:"([^"]+)"|<([^>]+)>)')


def escapes(root):
    for layer in LAYERS:
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES:
                continue
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                directive = DIRECTIVE.match(line)
                if not directive:
                    continue
                named = NAMED.match(directive.group(1))
                name = named and (named.group(1) or named.group(2))
                if not name or name.startswith("/") or ".." in name.split("/"):
                    yield "%s:%d: %s" % (path.relative_to(root), number, line.strip())


def main():
    found = list(escapes(pathlib.Path(sys.argv[1])))
    for line in found:
        print("include outside the layer's include root:", line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
