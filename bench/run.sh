#!/usr/bin/env bash
# Runs every benchmark and prints one table on stdout (progress goes to stderr); see
# bench/README.md. `./dev bench` installs and builds first; run on its own, this script does both
# itself. Arguments go to bench/ui_bench.py (e.g. --runs 9, --only startup,idle).
# Not a test: it exits 0 whether targets are met or missed (2 if a figure could not be taken).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh bench/packages.txt tests/e2e/harness/packages.txt >&2
if [ ! -f build/bench/CMakeCache.txt ]; then
    cmake --preset bench >&2
fi
cmake --build --preset bench >&2
for tool in xwatch pulseclick drill_bench; do
    if [ ! -x "build/bench/bench/$tool" ]; then
        # Configured before bench/packages.txt was installed: configure again.
        cmake --preset bench >&2
        cmake --build --preset bench >&2
        break
    fi
done

exec /usr/bin/python3 bench/ui_bench.py "$@"
