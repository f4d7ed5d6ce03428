#!/usr/bin/env bash
# Clients that leave at the end of their input, as scripts run them (standard input a Unix
# pipe): several loops of two clients at once against the simulated taskbar, and every
# exit must give the client's own code. The reader thread once raced the exit under Wine
# and the process died with 137 (or 127) instead. The clients share one processor, which
# makes the two threads' timing meet as it does on a busy machine. Wine itself sometimes
# fails to start a process there ("failed to map the shared user data", exit 1, before the
# program runs): such a start is counted apart and shown, as it is no exit of a client.
#   saidas_test.sh <windows-build-dir> [laços] [voltas]
set -u
build=$1
lacos=${2:-6}
voltas=${3:-25}
cpu=$(($(nproc) - 1))
wine=/usr/lib/wine/wine64
bin=$build/bin
d=$(mktemp -d)
trap 'kill "$barra" 2>/dev/null; wait 2>/dev/null; rm -rf "$d"' EXIT

"$wine" "$bin/barra-simulada.exe" --sem-tela --duracao 120 2>"$d/barra.txt" >/dev/null &
barra=$!
limite=$((SECONDS + 30))
until grep -q "à escuta em" "$d/barra.txt" 2>/dev/null; do
  kill -0 "$barra" 2>/dev/null && [ "$SECONDS" -lt "$limite" ] || { echo "barra-simulada não ficou à escuta" >&2; exit 1; }
  sleep 0.05
done

# Records how client $1 (its process $2, its messages in $3) ended.
anotar() {
  wait "$2"
  local r=$?
  if [ "$r" -ne 0 ] && grep -q "failed to map the shared user data" "$3"; then
    echo "$1" >>"$d/sem-arrancar"
  else
    echo "$1 $r" >>"$d/saidas"
    [ "$r" -eq 0 ] || cat "$3" >>"$d/erros"
  fi
}

laco() {
  local w=$1 i a b
  mkfifo "$d/a$w" "$d/b$w"
  trap '' PIPE  # a client that never started must not end the loop
  for ((i = 0; i < voltas; i++)); do
    # A holds its colour while its input is open; B forwards its input.
    taskset -c "$cpu" env WINEDEBUG=err+virtual timeout 20 "$wine" "$bin/ulo-cor.exe" 0078d7 \
      <"$d/a$w" 2>"$d/ea$w" &
    a=$!
    exec 3>"$d/a$w"
    taskset -c "$cpu" env WINEDEBUG=err+virtual timeout 20 "$wine" "$bin/ulo-cor.exe" - \
      <"$d/b$w" 3>&- 2>"$d/eb$w" &
    b=$!
    exec 4>"$d/b$w"
    echo "cor ff8000" >&4
    echo normal >&4
    exec 3>&-
    anotar A "$a" "$d/ea$w"
    exec 4>&-
    anotar B "$b" "$d/eb$w"
  done
}
trabalhadores=()
for ((w = 0; w < lacos; w++)); do laco "$w" & trabalhadores+=($!); done
wait "${trabalhadores[@]}"

total=$(wc -l <"$d/saidas")
erradas=$(grep -vc ' 0$' "$d/saidas")
semArrancar=$(cat "$d/sem-arrancar" 2>/dev/null | wc -l)
echo "saídas: $total, diferentes de 0: $erradas; processos que o Wine não arrancou: $semArrancar"
if [ "$erradas" -ne 0 ] || [ $((total + semArrancar)) -ne $((lacos * voltas * 2)) ] || [ "$total" -eq 0 ]; then
  grep -v ' 0$' "$d/saidas" | sort | uniq -c >&2
  sort "$d/erros" 2>/dev/null | uniq -c >&2
  exit 1
fi
