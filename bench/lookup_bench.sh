#!/usr/bin/env bash
# Times 1,000 WAN address lookups against a loopback server and the same 1,000 fetches with
# `curl -s`, and prints both medians and their ratio (lookup / curl); also curl's own transfer time,
# which leaves out its process start-up. Usage: lookup_bench.sh [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
g++ -std=c++20 -O2 -Wall -Wextra -I"$root" -o "$out/lookup_bench" "$root/bench/lookup_bench.cpp" \
    "$root"/watch/http_*.cpp "$root"/watch/cookie_*.cpp "$root"/watch/lookup.cpp \
    "$root"/watch/resolver.cpp "$root"/watch/wait_hook.cpp -pthread
"$out/lookup_bench" "${1:-1000}"
