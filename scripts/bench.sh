#!/usr/bin/env bash
# Measures the release load against SQLite's own floor: bench/bench.py does
# the work (see its head for the parts and options), e.g.
#   bash scripts/bench.sh --quick
#   bash scripts/bench.sh --parts table,fixed,google --reps 3
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 bench/bench.py "$@"
