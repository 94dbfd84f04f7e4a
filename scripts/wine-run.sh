#!/usr/bin/env bash
# Runs a Windows program under Wine, in the Wine prefix of the Windows build
# (build-windows/wineprefix unless WINEPREFIX names another), with Wine's own
# diagnostics off. The program's exit status is this script's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$root/build-windows/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No dialog of Wine's own (a missing Gecko or Mono, a crash report) may
# wait for a person.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
for wine in /usr/lib/wine/wine64 /usr/bin/wine64 /usr/bin/wine; do
  if [ -x "$wine" ]; then exec "$wine" "$@"; fi
done
echo "wine-run.sh: Wine is not installed (apt-get install wine64)" >&2
exit 127
