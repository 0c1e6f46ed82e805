#!/usr/bin/env bash
# Names the tests of a ctest run that passed only when run again (the ci-e2e preset runs a failed
# test once more): one "FLAKY name" line each, and a count, so that a retry never hides.
#
#   tools/flakes.sh build/ci/Testing/Temporary/LastTest.log
set -euo pipefail
log=${1:?usage: tools/flakes.sh LastTest.log}
[ -f "$log" ] || exit 0
awk '
    /^[0-9]+\/[0-9]+ Testing: / { name = $3; runs[name]++; next }
    /^Test Failed\./ { failed[name]++; last[name] = "failed"; next }
    /^Test Passed\./ { last[name] = "passed"; next }
    END {
        n = 0
        for (t in runs)
            if (failed[t] && last[t] == "passed") {
                printf "FLAKY %s: failed, then passed when run again\n", t
                n++
            }
        printf "%d test(s) passed only on a retry\n", n
    }' "$log"
