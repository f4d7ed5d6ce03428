#!/usr/bin/env bash
# The host run by hand in a terminal (tmux, read back with capture-pane), in a prefix of its
# own with its own runner, as scripts/barra-simulada.sh runs it, while a client "of another
# terminal" holds a colour and lines of other programs are written into the terminal
# between redraws. For Ctrl-C on the first process and on the process a restart started
# (the second time as the README has it: the host without the component, and ulo-anexar
# --manter of another terminal, started first, attaching it and again after the restart;
# the run then uses the server that ulo-anexar's Wine started):
#   - no row of the picture is ever duplicated or lost, and every foreign line is there once,
#     in order;
#   - the run ends with code 0, the trace closed by the last process, the picture written;
#   - the client of the other terminal keeps running, and the prefix's server stops once it
#     has gone.
#   terminal_test.sh <windows-build-dir> <source-dir>
set -u
build=$(cd "$1" && pwd)
fonte=$(cd "$2" && pwd)
wine=/usr/lib/wine/wine64
# A build folder of its own: the runner's lock, server and prefix (made on first use) are its
# own, the programs the build's.
mao=$build/tests/terminal
mkdir -p "$mao"
ln -sfn "$build/bin" "$mao/bin"
prefixo=$mao/wineprefix
soquete=ulo-teste-terminal-$$
d=$(mktemp -d)
falhas=0
falhar() { echo "FALHOU ($caso): $*"; falhas=$((falhas + 1)); }
# Wine of the "other terminal": the test's prefix, in a session of its own.
alheio() { setsid env WINEPREFIX="$prefixo" WINEDEBUG=-all "$wine" "$@"; }
servidor() {
  local pasta p
  pasta=$(printf 'server-%x-%x' $(stat -c '%d %i' "$prefixo" 2>/dev/null))
  for p in /proc/[0-9]*; do case "$(readlink "$p/cwd" 2>/dev/null)" in */"$pasta") echo "${p#/proc/}"; return 0 ;; esac; done
  return 1
}
cliente=
anexar=
limpar() {
  { exec 3>&-; } 2>/dev/null
  [ -n "$cliente" ] && kill "$cliente" 2>/dev/null
  [ -n "$anexar" ] && tmux -L "$soquete" send-keys -t anexar C-c 2>/dev/null && sleep 1
  tmux -L "$soquete" kill-server 2>/dev/null
  wait 2>/dev/null
  rm -rf "$d"
}
trap limpar EXIT
# Waits (at most $2 s) until the command $1 succeeds.
ate() {
  local limite=$((SECONDS + $2))
  until eval "$1"; do
    [ "$SECONDS" -lt "$limite" ] || return 1
    sleep 0.1
  done
}
ecra() { tmux -L "$soquete" capture-pane -p -J -S - -E - -t t; }

# case | columns | restart before Ctrl-C | the host's own option
for linha in "primeiro|60|nao|" "reiniciado|120|sim|--sem-componente"; do
  IFS='|' read -r caso colunas reinicia propria <<<"$linha"
  rastro=$d/$caso.jsonl
  svg=$d/$caso.svg
  outros="ulo-cor.exe"
  if [ -n "$propria" ]; then
    # In a terminal of its own, ended there with Ctrl-C as a user would.
    tmux -L "$soquete" -f /dev/null new-session -d -s anexar -x 120 -y 10 \
      "WINEPREFIX='$prefixo' WINEDEBUG=-all '$wine' '$build/bin/ulo-anexar.exe' --manter 2>'$d/anexar.txt'; echo \$? >'$d/anexar.codigo'; sleep 120"
    anexar=1
    outros="ulo-anexar.exe ulo-cor.exe"
    ate 'grep -q "à espera" "$d/anexar.txt"' 60 || falhar "ulo-anexar não ficou à espera: $(cat "$d/anexar.txt")"
  fi
  tmux -L "$soquete" -f /dev/null new-session -d -s t -x "$colunas" -y 30 \
    "cd '$fonte' && ULO_BUILD='$mao' bash scripts/barra-simulada.sh $propria --barras 2 --rastro '$rastro' --svg '$svg'; echo \$? >'$d/codigo'; sleep 120"
  tty=$(tmux -L "$soquete" display -p -t t '#{pane_tty}')
  if [ -n "$propria" ]; then
    ate '[ "$(grep -c "anexada ao processo" "$d/anexar.txt")" -ge 1 ]' 60 || { falhar "ulo-anexar não anexou: $(cat "$d/anexar.txt"); ecrã: $(ecra)"; break; }
  else
    ate 'ecra | grep -q "à escuta em"' 90 || { falhar "o anfitrião não ficou à escuta: $(ecra)"; break; }
  fi

  mkfifo "$d/cliente"
  alheio "$build/bin/ulo-cor.exe" - <"$d/cliente" >"$d/cliente.txt" 2>&1 &
  cliente=$!
  exec 3>"$d/cliente"
  echo "cor 0078d7" >&3
  ate 'grep -q "\"cor\":\"FF0078D7\"" "$rastro"' 20 || falhar "a cor do cliente não chegou: $(cat "$d/cliente.txt")"
  # Foreign lines between redraws: the colour eases for 800 ms and the clock ticks.
  estranhas=()
  for k in 1 2 3 4 5 6 7 8; do
    estranhas+=("estranha $caso $k")
    echo "estranha $caso $k" >"$tty"
    sleep 0.15
  done
  if [ "$reinicia" = sim ]; then
    alheio "$build/bin/barra-simulada.exe" --reiniciar || falhar "--reiniciar falhou"
    ate 'grep -q "\"tipo\":\"reinicio\"" "$rastro"' 20 || falhar "não reiniciou"
    if [ -n "$propria" ]; then
      ate '[ "$(grep -c "anexada ao processo" "$d/anexar.txt")" -ge 2 ]' 20 || falhar "ulo-anexar não anexou de novo: $(cat "$d/anexar.txt")"
    else
      ate '[ "$(ecra | grep -c "à escuta em")" -ge 2 ]' 20 || falhar "o novo processo não ficou à escuta: $(ecra)"
    fi
    ate 'grep -q religado "$d/cliente.txt"' 20 || falhar "o cliente não voltou: $(cat "$d/cliente.txt")"
    for k in 9 10 11 12 13 14 15 16; do
      estranhas+=("estranha $caso $k")
      echo "estranha $caso $k" >"$tty"
      sleep 0.15
    done
  fi
  sleep 1.2  # a tick of the clock after the last foreign line
  tmux -L "$soquete" send-keys -t t C-c
  ate '[ -s "$d/codigo" ]' 40 || falhar "não acabou depois de Ctrl-C: $(ecra)"
  visto=$(ecra)

  [ "$(cat "$d/codigo" 2>/dev/null)" = 0 ] || falhar "saiu com $(cat "$d/codigo" 2>/dev/null), esperava 0"
  [ "$(tail -n 1 "$rastro" | grep -c '"tipo":"fim"')" = 1 ] || falhar "o rastro não acaba com fim: $(tail -n 2 "$rastro")"
  processos=$(grep -c '"tipo":"\(inicio\|reinicio\)"' "$rastro")
  fins=$(grep -c '"tipo":"fim"' "$rastro")
  [ "$processos" = "$fins" ] || falhar "$processos processos e $fins linhas fim no rastro"
  [ -s "$svg" ] || falhar "a linha do tempo não foi escrita"
  ultimo=$(grep '"tipo":"\(inicio\|reinicio\)"' "$rastro" | tail -n 1 | sed 's/.*"processo":\([0-9]*\).*/\1/')
  for rotulo in "0 BackgroundFill" "0 BackgroundStroke" "1 BackgroundFill" "1 BackgroundStroke" "mostra FF0078D7"; do
    n=$(grep -c "^$rotulo" <<<"$visto")
    [ "$n" = 1 ] || falhar "a linha \"$rotulo\" aparece $n vezes:"$'\n'"$visto"
  done
  grep -q "^mostra FF0078D7  tema Dark  processo $ultimo " <<<"$visto" ||
    falhar "a última imagem não é a do processo $ultimo:"$'\n'"$visto"
  ordem=$(grep "^estranha $caso " <<<"$visto")
  esperado=$(printf '%s\n' "${estranhas[@]}")
  [ "$ordem" = "$esperado" ] || falhar "as linhas alheias não estão todas, uma vez e em ordem:"$'\n'"$ordem"
  kill -0 "$cliente" 2>/dev/null || falhar "o cliente do outro terminal terminou com a execução: $(cat "$d/cliente.txt")"
  if [ -n "$anexar" ] && [ -e "$d/anexar.codigo" ]; then falhar "ulo-anexar terminou com a execução: $(cat "$d/anexar.txt")"; fi
  grep -q "fica a correr para $outros, de outros terminais" <<<"$visto" ||
    falhar "o runner não disse que o servidor fica para $outros:"$'\n'"$visto"

  # The other terminal's programs leave; then nothing uses the server, which stops.
  exec 3>&-
  ate '! kill -0 "$cliente" 2>/dev/null' 20 || falhar "o cliente não saiu no fim da entrada"
  wait "$cliente" 2>/dev/null
  cliente=
  if [ -n "$anexar" ]; then
    tmux -L "$soquete" send-keys -t anexar C-c
    ate '[ -s "$d/anexar.codigo" ]' 20 || falhar "ulo-anexar não terminou com Ctrl-C"
    [ "$(cat "$d/anexar.codigo" 2>/dev/null)" = 0 ] || falhar "ulo-anexar saiu com $(cat "$d/anexar.codigo" 2>/dev/null)"
    anexar=
  fi
  ate '! servidor >/dev/null' 20 || falhar "o servidor do prefixo ($(servidor)) ficou depois do último programa"
  [ "$falhas" -eq 0 ] || { echo "ecrã:"; echo "$visto"; break; }
  echo "$caso: código 0, $fins fim, ${#estranhas[@]} linhas alheias, cada linha da imagem uma vez (processo $ultimo)"
  tmux -L "$soquete" kill-server 2>/dev/null
  rm -f "$d/cliente" "$d/codigo"
done
[ "$falhas" -eq 0 ]
