#!/usr/bin/env bash
# A short scene on the simulated taskbar, the way a user runs it: the taskbar starts
# without the component and ulo-anexar --manter attaches it; then, through ulo-cor,
#   A asks for 0078D7; B asks for FF8000 and wins; B says "normal" and A's colour comes
#   back; B asks for A's blue half transparent, then acrylic, then says "normal" again and
#   A's opaque blue comes back; the taskbar restarts (a new process): the controller attaches again, A
#   reconnects and its colour is back; the system switches to its light theme and A's
#   colour holds; A leaves and the taskbar returns to its own look and theme, now the light
#   theme's; B leaves.
# Each step waits (bounded) until the trace shows its outcome, so the order holds on a
# slow machine too. At the end the commands are added to the trace as "comando" marks
# and the timeline picture is drawn from it.
#
#   scripts/cena.sh <windows-build-dir> <output-dir> [--sem-tela]
# Runs inside the build's Wine prefix: cmake/wine-prefix.sh <build> scripts/cena.sh ...
set -u
build=$(cd "$1" && pwd)
mkdir -p "$2"
saida=$(cd "$2" && pwd)
tela=()
[ "${3:-}" = "--sem-tela" ] && tela=(--sem-tela)
: "${WINEPREFIX:?corra dentro do prefixo: cmake/wine-prefix.sh $build $0 ...}"

wine=/usr/lib/wine/wine64
bin=$build/bin
rastro=$saida/rastro.jsonl
svg=$saida/linha-do-tempo.svg
png=$saida/linha-do-tempo.png
marcas=$saida/comandos.txt
mensagens=$saida/barra-simulada.txt
controlador=$saida/ulo-anexar.txt
barras=2

# esperarTexto FILE PATTERN COUNT: a file that its tee has not created yet has no lines.
. "$(dirname "${BASH_SOURCE[0]}")/esperas.sh"

janela() { echo "Z:$(echo "$1" | tr / '\\')"; }
falhar() { echo "cena: $*" >&2; exit 1; }
# Marks are kept in the trace's clock: ms since the host's start ("epoca" of its first line).
marcarEm() { printf '%s\t%s\n' "$1" "$2" >>"$marcas"; }
marcar() { marcarEm "$(awk -v a="$(date +%s%3N)" -v e="$epoca" 'BEGIN { printf "%.1f", a - e }')" "$1"; }
linhas() { wc -l <"$rastro" 2>/dev/null || echo 0; }

# Waits (at most 20 s) until the trace, after line $1, has a line matching $2.
esperar() {
  local depois=$1 padrao=$2 limite=$((SECONDS + 20))
  until tail -n +"$((depois + 1))" "$rastro" | grep -q -- "$padrao"; do
    [ "$SECONDS" -lt "$limite" ] || falhar "o rastro não mostrou $padrao a tempo"
    sleep 0.05
  done
}


# Waits (at most 15 s) for a process of the scene to end; gives its exit code.
terminou() {
  local limite=$((SECONDS + 15))
  while kill -0 "$1" 2>/dev/null; do
    [ "$SECONDS" -lt "$limite" ] || return 124
    sleep 0.05
  done
  wait "$1"
}

# Waits until every taskbar's line after line $1 shows $2 (a JSON fragment that follows the
# taskbar's number), at most 20 s for each.
esperarEmCada() {
  local i
  for ((i = 0; i < barras; i++)); do esperar "$1" "\"barra\":$i,$2"; done
}

rm -f "$rastro" "$svg" "$png" "$marcas" "$mensagens" "$controlador" "$saida"/a.fifo "$saida"/b.fifo
mkfifo "$saida/a.fifo" "$saida/b.fifo"

pids=()
limpar() {
  { exec 3>&- 4>&-; } 2>/dev/null
  # The host first, told to stop as a user would, so that it closes its trace and draws its
  # last picture: the first one or, after a restart, the new process, which is no child of
  # this script (and one that a restart cut short starts meanwhile: a few tries).
  if [ -z "${fim:-}" ]; then
    for _ in 1 2 3 4 5; do "$wine" "$bin/barra-simulada.exe" --parar 2>/dev/null || break; sleep 0.3; done
    [ -n "${barra:-}" ] && terminou "$barra" >/dev/null
  fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -f "$saida/a.fifo" "$saida/b.fifo"
  if [ -n "${interrompida:-}" ]; then
    rm -f "$marcas"
    echo >&2
    echo "cena: interrompida; os programas da cena terminaram. Ficou, de até aqui:" >&2
    for f in "$rastro" "$mensagens" "$controlador"; do [ -e "$f" ] && echo "  $f" >&2; done
  fi
}
trap limpar EXIT
trap 'interrompida=1; exit 130' INT TERM

# The host, with a bound of its own in case the scene is cut short, and without the
# component: the controller attaches it. Its drawing goes through a pipe: Wine's console
# would count the colour sequences as characters and wrap them. The host is told when that
# pipe leads to a terminal, and how wide it is; otherwise it writes plain lines.
if [ -t 1 ]; then
  export ULO_BARRA_TERMINAL=1
  colunas=$(tput cols 2>/dev/null) && export COLUMNS=$colunas
  linhas=$(tput lines 2>/dev/null) && export LINES=$linhas
fi
# The ends of those pipes ignore Ctrl-C: they end when the hosts have written their last.
"$wine" "$bin/barra-simulada.exe" --sem-componente --barras "$barras" --duracao 90 --rastro "$(janela "$rastro")" \
  "${tela[@]}" > >(trap '' INT; exec cat) 2> >(trap '' INT; exec tee "$mensagens" >&2) &
barra=$!
pids+=("$barra")
limite=$((SECONDS + 30))
until grep -q "sem componente" "$mensagens" 2>/dev/null; do
  kill -0 "$barra" 2>/dev/null || falhar "barra-simulada terminou antes de começar"
  [ "$SECONDS" -lt "$limite" ] || falhar "barra-simulada não começou a tempo"
  sleep 0.05
done
epoca=$(head -n 1 "$rastro" | sed -n 's/.*"epoca":\([0-9]*\).*/\1/p')
[ -n "$epoca" ] || falhar "o rastro não começa com a linha de início"

# The controller: attaches the component now and again whenever the taskbar restarts.
marcar "ulo-anexar --manter"
"$wine" "$bin/ulo-anexar.exe" --manter </dev/null 2> >(tee "$controlador" >&2) &
anexar=$!
pids+=("$anexar")
esperarTexto "$controlador" "anexada ao processo" 1 || exit 1
sleep 0.5

# A: one colour, held while its standard input stays open.
n=$(linhas)
"$wine" "$bin/ulo-cor.exe" 0078d7 <"$saida/a.fifo" &
a=$!
pids+=("$a")
exec 3>"$saida/a.fifo"
# Its line is sent once Wine has started it: the mark is the moment the host took its
# first rectangle over.
esperar "$n" '"tipo":"preenchimento"'
marcarEm "$(tail -n +"$((n + 1))" "$rastro" | grep -m 1 '"tipo":"preenchimento"' | sed 's/^{"t":\([0-9.]*\).*/\1/')" \
  "A: cor 0078d7"
esperarEmCada "$n" '"elemento":"BackgroundFill","cor":"FF0078D7"'
sleep 0.7

# B: lines from its standard input.
"$wine" "$bin/ulo-cor.exe" - <"$saida/b.fifo" 3>&- &  # without A's fifo, or A would never see its end
b=$!
pids+=("$b")
exec 4>"$saida/b.fifo"
n=$(linhas)
echo "cor ff8000" >&4
marcar "B: cor ff8000"
esperarEmCada "$n" '"elemento":"BackgroundFill","cor":"FFFF8000"'
sleep 0.7

n=$(linhas)
echo "normal" >&4
marcar "B: normal"
esperarEmCada "$n" '"elemento":"BackgroundFill","cor":"FF0078D7"'
sleep 0.7

# B: the same blue half transparent (what is behind the taskbar shows through), then acrylic
# (what is behind blurred, tinted blue at CC), then "normal": A's opaque blue comes back.
# Each change eases from the colour shown, across a change of brush too.
n=$(linhas)
echo "cor 0078d780" >&4
marcar "B: cor 0078d780"
esperarEmCada "$n" '"elemento":"BackgroundFill","cor":"800078D7"'
sleep 0.7
n=$(linhas)
echo "acrilico 0078d7cc" >&4
marcar "B: acrilico 0078d7cc"
esperarEmCada "$n" '"elemento":"BackgroundFill","cor":"CC0078D7","pincel":"acrilico"'
sleep 0.7
n=$(linhas)
echo "normal" >&4
marcar "B: normal outra vez"
esperarEmCada "$n" '"elemento":"BackgroundFill","cor":"FF0078D7"}'
sleep 0.7

# The taskbar restarts: a new process with new trees and no component. The controller
# attaches it again, and A, which still holds its colour, reconnects and sends it again.
n=$(linhas)
marcar "a barra reinicia"
"$wine" "$bin/barra-simulada.exe" --reiniciar || falhar "barra-simulada --reiniciar falhou"
esperar "$n" '"tipo":"reinicio"'
esperarTexto "$controlador" "anexada ao processo" 2 || exit 1
esperarEmCada "$n" '"elemento":"BackgroundFill","cor":"FF0078D7"'
sleep 0.7

# The system switches to its light theme while A holds blue: the bars stay blue and the
# frames keep the theme that reads on blue.
n=$(linhas)
marcar "o sistema muda para o tema claro"
"$wine" "$bin/barra-simulada.exe" --tema-do-sistema claro || falhar "barra-simulada --tema-do-sistema falhou"
esperar "$n" '"tipo":"sistema"'
sleep 0.7
if tail -n +"$((n + 1))" "$rastro" | grep -q '"tipo":"cor"'; then falhar "a cor de A mudou com o tema do sistema"; fi

# A leaves: its request goes with its connection; the taskbar fades back to its own look,
# which is now the light theme's, and, with no rectangle painted, the frames take the light
# theme of the system.
n=$(linhas)
exec 3>&-
marcar "A: sai"
terminou "$a" || falhar "ulo-cor (A) saiu com $?"
# The return is near its end once a frame shows the light fill (the trace also holds that fill
# at the return's start: the component looks it up within one turn, before any frame).
for ((i = 0; i < barras; i++)); do
  esperar "$n" "\"tipo\":\"cor\",\"barra\":$i,\"elemento\":\"BackgroundFill\",\"cor\":\"FFF3F3F3\""
done
esperarEmCada "$n" '"elemento":"TaskbarFrame","tema":"Light"'
sleep 0.7

exec 4>&-
marcar "B: sai"
terminou "$b" || falhar "ulo-cor (B) saiu com $?"
sleep 0.3

# The host (a process of the restart, no child of ours) is told to stop; the controller
# ends as it would on Ctrl-C.
terminou "$barra" || falhar "a primeira barra-simulada saiu com $?"
"$wine" "$bin/barra-simulada.exe" --parar || falhar "barra-simulada --parar falhou"
esperarTexto "$mensagens" "^registro: " 2 || exit 1
kill -INT "$anexar" 2>/dev/null
terminou "$anexar" || falhar "ulo-anexar saiu com $?"
pids=()
fim=1

# The commands join the trace.
awk -F '\t' '{ printf "{\"t\":%s,\"tipo\":\"comando\",\"texto\":\"%s\"}\n", $1, $2 }' "$marcas" >>"$rastro"
rm -f "$marcas"

"$wine" "$bin/linha-do-tempo.exe" "$(janela "$rastro")" "$(janela "$svg")" >/dev/null ||
  falhar "linha-do-tempo falhou"
# Many viewers show PNG and not SVG.
if command -v rsvg-convert >/dev/null; then
  rsvg-convert -o "$png" "$svg" || falhar "rsvg-convert falhou"
fi

registro=$(sed -n 's/^registro: //p' "$mensagens" | tail -n 1 | tr -d '\r')
registroUnix=$("$wine" winepath.exe -u "$registro" 2>/dev/null | tr -d '\r')
[ -n "$registroUnix" ] && registroUnix=$(readlink -f "$registroUnix")
echo
echo "rastro:          $rastro"
echo "linha do tempo:  $svg"
if [ -f "$png" ]; then echo "                 $png"; else echo "                 (sem rsvg-convert, só SVG: instale librsvg2-bin para ter PNG)"; fi
echo "registro.txt:    ${registroUnix:-$registro}"
