#!/usr/bin/env bash
# ulo-cor blocked in a write (a server that never reads) ends on SIGINT, as on Ctrl-C, with
# its code for Ctrl-C (0), instead of staying blocked.
#   escrita_bloqueada_test.sh <windows-build-dir>
set -u
build=$1
wine=/usr/lib/wine/wine64
bin=$build/bin
d=$(mktemp -d)
nome='\\.\pipe\ulo-mudo-'$$
mudo= cor=
trap '[ -n "$cor" ] && kill -9 "$cor" 2>/dev/null; [ -n "$mudo" ] && kill -9 "$mudo" 2>/dev/null; wait 2>/dev/null; rm -rf "$d"' EXIT
falha() { echo "$1" >&2; echo "--- ulo-cor:" >&2; cat "$d/cor.txt" >&2 2>/dev/null; exit 1; }

esperar() {  # text, file, seconds
  local limite=$((SECONDS + $3))
  until grep -q "$1" "$2" 2>/dev/null; do
    [ "$SECONDS" -lt "$limite" ] || return 1
    sleep 0.05
  done
}

"$wine" "$bin/cano_mudo.exe" "$nome" 60 2>"$d/mudo.txt" &
mudo=$!
esperar pronto "$d/mudo.txt" 30 || falha "o servidor mudo não ficou pronto"
# About 220 kB of lines: far more than the pipe holds.
yes "cor 0078d7" | head -n 20000 >"$d/linhas"
"$wine" "$bin/ulo-cor.exe" --cano "$nome" - <"$d/linhas" 2>"$d/cor.txt" &
cor=$!
esperar ligado "$d/mudo.txt" 30 || falha "ulo-cor não se ligou"
sleep 1  # the pipe fills and a write blocks
kill -0 "$cor" 2>/dev/null || falha "ulo-cor acabou antes do SIGINT"
kill -INT "$cor"
inicio=$(date +%s%N)
limite=$((SECONDS + 10))
while kill -0 "$cor" 2>/dev/null && [ "$SECONDS" -lt "$limite" ]; do sleep 0.05; done
kill -0 "$cor" 2>/dev/null && falha "ulo-cor continua vivo 10 s depois do SIGINT"
wait "$cor"
r=$?
c=$cor
cor=
echo "ulo-cor (processo $c) acabou $(( ($(date +%s%N) - inicio) / 1000000 )) ms depois do SIGINT, com $r"
[ "$r" -eq 0 ] || falha "saída $r em vez de 0"
