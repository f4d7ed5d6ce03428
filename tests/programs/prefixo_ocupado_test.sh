#!/usr/bin/env bash
# cmake/wine-prefix.sh on a prefix that another run holds: it refuses at once, names that
# run, starts nothing and leaves the other run alone. The other run is played by a process
# that holds the runner's lock, as a runner does for as long as its command runs. (A server
# that programs of another terminal started is used, not refused: programas.terminal.)
#   prefixo_ocupado_test.sh <source-dir>
set -u
fonte=$1
d=$(mktemp -d)
segurador=
trap '[ -n "$segurador" ] && kill "$segurador" 2>/dev/null; wait 2>/dev/null; rm -rf "$d"' EXIT
falhas=0
falhar() { echo "FALHOU: $*"; falhas=$((falhas + 1)); }

mkdir -p "$d/wineprefix"
descricao="processo 4242: bash -c /usr/lib/wine/wine64 build/windows/bin/barra-simulada.exe --svg x.svg"
echo "$descricao" >"$d/wineprefix.em-uso"
(flock 8 && exec sleep 60) 8>>"$d/wineprefix.em-uso" >/dev/null 2>&1 &
segurador=$!
limite=$((SECONDS + 10))
while flock -n "$d/wineprefix.em-uso" true; do
  [ "$SECONDS" -lt "$limite" ] || { echo "FALHOU: o segurador não tomou a trava em 10 s"; exit 1; }
  sleep 0.05
done

inicio=$(date +%s%N)
timeout 20 bash "$fonte/cmake/wine-prefix.sh" "$d" touch "$d/correu" >"$d/saida.txt" 2>"$d/erro.txt"
r=$?
ms=$((($(date +%s%N) - inicio) / 1000000))

[ "$r" -eq 75 ] || falhar "saiu com $r, esperava 75; erro: $(cat "$d/erro.txt")"
grep -qF "em uso" "$d/erro.txt" || falhar "a mensagem não diz que o prefixo está em uso: $(cat "$d/erro.txt")"
grep -qF "$descricao" "$d/erro.txt" || falhar "a mensagem não nomeia a outra execução: $(cat "$d/erro.txt")"
grep -qF "$d/wineprefix" "$d/erro.txt" || falhar "a mensagem não nomeia o prefixo: $(cat "$d/erro.txt")"
[ ! -e "$d/correu" ] || falhar "o comando correu num prefixo ocupado"
[ ! -e "$d/wineserver.log" ] || falhar "arrancou um servidor do Wine num prefixo ocupado"
[ "$(ls -A "$d/wineprefix")" = "" ] || falhar "mexeu no prefixo: $(ls -A "$d/wineprefix")"
[ "$(cat "$d/wineprefix.em-uso")" = "$descricao" ] || falhar "reescreveu a descrição da outra execução: $(cat "$d/wineprefix.em-uso")"
kill -0 "$segurador" 2>/dev/null || falhar "a outra execução terminou"
[ "$ms" -lt 5000 ] || falhar "levou $ms ms a recusar"
[ ! -s "$d/saida.txt" ] || falhar "escreveu na saída: $(cat "$d/saida.txt")"

echo "recusou em $ms ms: $(cat "$d/erro.txt")"

[ "$falhas" -eq 0 ] || exit 1
