#!/usr/bin/env bash
# Runs a command against the Wine prefix of a Windows build tree: starts that prefix's
# own server, warms the prefix (creating it on first use), registers the XAML stand-in
# as the activatable classes, runs the command, and stops only this prefix's server.
# The server and Wine's background processes run in a session of their own, so that Ctrl-C
# in the terminal reaches only the command. One run per prefix: a second one, which would
# share the first's server and stop it when it ends, refuses and names the first (exit 75).
# At the end the run's own Wine programs (a restarted host, which no shell waits for) finish
# first; programs that other terminals started with this WINEPREFIX keep the server, which
# then stops once the last of them has gone. A server that such programs already have is
# used as it is.
#   cmake/wine-prefix.sh <build-dir> <command> [args...]
set -u
if [ "${1:-}" = --vigiar ]; then vigiar=1; shift; fi
build=$(cd "$1" && pwd)
shift
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=/usr/lib/wine/wineserver
trava="$build/wineprefix.em-uso"

# The programs on this prefix's server, "process name" a line, without Wine's own
# background ones.
programas_no_prefixo() {
  local q nome
  for q in /proc/[0-9]*; do
    { tr '\0' '\n' <"$q/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
        nome=$(tr '\0' '\n' <"$q/cmdline" | head -n 1 | grep -o '[^\\/]*\.exe$') &&
        echo "${q#/proc/} $nome"; } 2>/dev/null
  done | grep -vE ' (services|winedevice|plugplay|svchost|rpcss|explorer|conhost|wineboot|winecfg|winepath|start|reg)\.exe$'
}
# The session of process $1.
sessao_de() {
  local s
  s=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  s=${s##*) }
  set -- $s
  echo "$4"
}
# Their names, once each, on one line.
nomes() { awk 'NF { print $2 }' | sort -u | tr '\n' ' ' | sed 's/ $//'; }
# The process of this prefix's server, if it runs: it works in server-<device>-<inode> (hex).
servidor_do_prefixo() {
  local pasta proc
  pasta=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
  for proc in /proc/[0-9]*; do
    case "$(readlink "$proc/cwd" 2>/dev/null)" in */"$pasta") echo "${proc#/proc/}"; return 0 ;; esac
  done
  return 1
}
parar_o_servidor() {
  "$server" -k >/dev/null 2>&1
  # Debian's Wine keeps the prefix's sockets in a /tmp/wine-XXXXXX it never removes.
  if [ -f "$WINEPREFIX/wineserver" ]; then
    sock=$(cat "$WINEPREFIX/wineserver" 2>/dev/null)
    case "$sock" in wine-*) rm -rf "/tmp/$sock" ;; /tmp/wine-*) rm -rf "$sock" ;; esac
  fi
}

# Left behind by a run that ended while other terminals' programs used the server: stops it
# once none is left and no run holds the prefix (a run that holds it decides for itself).
# While it stops it, it holds the prefix under this description, which a run waits for.
vigia="a parar o servidor do Wine que ficou para programas de outros terminais"
if [ -n "${vigiar:-}" ]; then
  while servidor_do_prefixo >/dev/null; do
    sleep 1
    [ -z "$(programas_no_prefixo)" ] || continue
    exec 9>>"$trava"
    if flock -n 9; then
      printf 'processo %s: %s\n' "$$" "$vigia" >"$trava"
      [ -z "$(programas_no_prefixo)" ] && servidor_do_prefixo >/dev/null && parar_o_servidor
      exit 0
    fi
    exec 9>&-
  done
  exit 0
fi

# Ctrl-C while the prefix is being made ready (its Wine runs apart, so nothing else hears it).
trap 'exit 130' INT TERM
mkdir -p "$WINEPREFIX"
exec 9>>"$trava"
if ! flock -n 9 && ! { grep -qF "$vigia" "$trava" 2>/dev/null && flock -w 20 9; }; then
  quem=$(cat "$trava" 2>/dev/null)
  echo "wine-prefix.sh: o prefixo $WINEPREFIX está em uso por outra execução (${quem:-sem descrição});" \
    "espere que ela acabe ou termine-a, ou use outra pasta de build" >&2
  exit 75
fi
# Programs started by hand with this WINEPREFIX (or left by an earlier run) may have a server
# already: it is used, and left to them at the end.
servidor_alheio=$(servidor_do_prefixo)
printf 'processo %s: %s\n' "$$" "$*" >"$trava"

# Wine outside the terminal's process group: Ctrl-C must not reach the server nor the
# background processes that the first Wine process starts. The lock stays with this script.
wine_a_parte() { setsid -w "$wine" "$@" 9>&-; }

# The prefix's server in the foreground of its own process, its output kept away from
# ctest: Wine's background processes inherit the standard streams of the first process.
if [ -z "$servidor_alheio" ]; then
  setsid "$server" -f -p >"$build/wineserver.log" 2>&1 9>&- &
  server_pid=$!
fi

stop() {
  # The run's own programs got the same Ctrl-C or stop as its command: a restarted host,
  # which no shell waits for, is still writing its trace and picture. They end first
  # (within 20 s); programs of other terminals keep the server.
  local minha limite=$((SECONDS + 20)) p nome proprios outros
  minha=$(sessao_de $$)
  while :; do
    proprios=
    outros=
    while read -r p nome; do
      [ -n "$p" ] || continue
      if [ "$(sessao_de "$p")" = "$minha" ]; then proprios+="$p $nome"$'\n'; else outros+="$p $nome"$'\n'; fi
    done < <(programas_no_prefixo)
    [ -n "$proprios" ] && [ "$SECONDS" -lt "$limite" ] || break
    sleep 0.1
  done
  if [ -n "$outros" ]; then
    echo "wine-prefix.sh: o servidor do Wine deste prefixo fica a correr para $(nomes <<<"$outros")," \
      "de outros terminais; pára sozinho quando o último acabar" >&2
    setsid bash "$0" --vigiar "$build" </dev/null >/dev/null 2>&1 9>&- &
    return
  fi
  parar_o_servidor
  [ -n "${server_pid:-}" ] && wait "$server_pid" 2>/dev/null
}
trap stop EXIT

if [ ! -f "$WINEPREFIX/.ulo-ready" ]; then
  echo "wine-prefix.sh: a criar o prefixo do Wine em $WINEPREFIX (só da primeira vez; uns 10 a 40 s)" >&2
  wine_a_parte wineboot.exe >/dev/null 2>&1 </dev/null
  wine_a_parte winecfg.exe -v win10 >/dev/null 2>&1 </dev/null
  touch "$WINEPREFIX/.ulo-ready"
  echo "wine-prefix.sh: prefixo criado" >&2
else
  wine_a_parte wineboot.exe >/dev/null 2>&1 </dev/null
fi

# Windows without a display: the null graphics driver (the simulated taskbar's window and
# the controller's are top-level windows; nothing is drawn). The prefix's desktop starts with
# the driver it finds, so the server is started again once after the setting is made.
drivers='HKCU\Software\Wine\Drivers'
if ! wine_a_parte reg.exe query "$drivers" /v Graphics 2>/dev/null </dev/null | grep -q null; then
  wine_a_parte reg.exe add "$drivers" /v Graphics /t REG_SZ /d null /f >/dev/null 2>&1 </dev/null
  if [ -z "$servidor_alheio" ]; then
    "$server" -k >/dev/null 2>&1
    wait "$server_pid" 2>/dev/null
    setsid "$server" -f -p >>"$build/wineserver.log" 2>&1 9>&- &
    server_pid=$!
    wine_a_parte wineboot.exe >/dev/null 2>&1 </dev/null
  fi
fi
# The stand-in's system side of the attach, where the platform keeps it.
if [ -f "$build/bin/sistema/Windows.UI.Xaml.dll" ]; then
  cp -f "$build/bin/sistema/Windows.UI.Xaml.dll" "$WINEPREFIX/drive_c/windows/system32/Windows.UI.Xaml.dll"
fi

standin="Z:$(echo "$build/bin/ulo-standin.dll" | tr / '\\')"
for cls in Windows.UI.Xaml.Media.VisualTreeHelper Windows.UI.Xaml.Media.CompositionTarget \
           Windows.System.DispatcherQueue Windows.UI.Xaml.Media.SolidColorBrush Windows.UI.Xaml.Media.AcrylicBrush \
           Windows.UI.Xaml.Shapes.Shape Windows.UI.Xaml.FrameworkElement Windows.UI.Xaml.DependencyProperty; do
  key="HKLM\\Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\$cls"
  wine_a_parte reg.exe add "$key" /v DllPath /t REG_SZ /d "$standin" /f >/dev/null 2>&1 </dev/null
  wine_a_parte reg.exe add "$key" /v ActivationType /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null
done

trap - INT TERM
"$@" 9>&-
