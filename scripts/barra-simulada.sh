#!/usr/bin/env bash
# The simulated taskbar by hand, in this terminal, in the Wine prefix of the Windows build
# (build/windows, or $ULO_BUILD): the options are barra-simulada's own. Ctrl-C ends it (or
# the host that a restart started) cleanly, with code 0.
#   scripts/barra-simulada.sh [options of barra-simulada]
set -u
eu=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
if [ "${1:-}" != --no-prefixo ]; then
  build=$(cd "${ULO_BUILD:-$(dirname "$eu")/../build/windows}" && pwd) || exit 1
  exec "$(dirname "$eu")/../cmake/wine-prefix.sh" "$build" env ULO_BUILD="$build" bash "$eu" --no-prefixo "$@"
fi
build=$ULO_BUILD
shift
echo "barra-simulada.sh: noutro terminal, para usar este prefixo: export WINEPREFIX=$WINEPREFIX WINEDEBUG=-all" >&2
# Wine's console counts colour escape sequences as printed characters and wraps them: the
# picture goes through a pipe instead, and the host is told that the pipe leads to a terminal
# and how big it is. The end of the pipe ignores Ctrl-C and ends when the host (and any host
# a restart started, which inherits the pipe) has closed it, so the code is the host's.
if [ -t 1 ]; then
  export ULO_BARRA_TERMINAL=1 COLUMNS=$(tput cols) LINES=$(tput lines)
fi
/usr/lib/wine/wine64 "$build/bin/barra-simulada.exe" "$@" | (trap '' INT; exec cat)
exit "${PIPESTATUS[0]}"
