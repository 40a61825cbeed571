#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's own prefix (CIVORA_WINEPREFIX, by default
# beside this build's other outputs), made on first use. No Mono or Gecko is installed or asked
# for, and Wine's own traces are silenced so that the program's output reads alone.
set -euo pipefail
export WINEPREFIX="${CIVORA_WINEPREFIX:-${WINEPREFIX:-$HOME/.cache/civora/wineprefix}}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    [[ -f $WINEPREFIX/system.reg ]] || "$wine" wineboot -i >/dev/null 2>&1
    /usr/lib/wine/wineserver -w
  ) 9>"$WINEPREFIX.lock"
fi
exec "$wine" "$@"
