#!/usr/bin/env bash
# Runs one Windows program of the build under Wine, for ctest (the cross build's emulator;
# WINEPREFIX and the rest come from the caller). On a loaded machine Wine now and then fails
# to start a process before the program runs: nothing is printed and a failure code comes
# back. Only such a start is tried again, twice at most; a program that ran, and so printed
# something (every test program does at once), is never run again, whatever it answered.
saida=$(mktemp)
for vez in 1 2 3; do
  /usr/lib/wine/wine64 "$@" >"$saida" 2>&1
  rc=$?
  if [ "$rc" -eq 0 ] || [ -s "$saida" ] || [ "$vez" -eq 3 ]; then break; fi
  echo "wine-executar: o Wine não arrancou $1 (código $rc, nada escrito); de novo" >&2
  sleep 0.2
done
cat "$saida"
rm -f "$saida"
exit "$rc"
