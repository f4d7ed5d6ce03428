#!/usr/bin/env bash
# Runs a command against the Wine prefix of a Windows build tree: starts that prefix's
# own server, warms the prefix (creating it on first use), registers the XAML stand-in
# as the activatable classes, runs the command, and stops only this prefix's server.
# The server and Wine's background processes run in a session of their own, so that Ctrl-C
# in the terminal reaches only the command. One run per prefix: a second one, which would
# share the first's server and stop it when it ends, refuses and names the first (exit 75);
# so does a run on a prefix whose server Wine started by hand.
#   cmake/wine-prefix.sh <build-dir> <command> [args...]
set -u
build=$(cd "$1" && pwd)
shift
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=/usr/lib/wine/wineserver

mkdir -p "$WINEPREFIX"
trava="$build/wineprefix.em-uso"
exec 9>>"$trava"
if ! flock -n 9; then
  quem=$(cat "$trava" 2>/dev/null)
  echo "wine-prefix.sh: o prefixo $WINEPREFIX está em uso por outra execução (${quem:-sem descrição});" \
    "espere que ela acabe ou termine-a, ou use outra pasta de build" >&2
  exit 75
fi
# Wine started by hand with this WINEPREFIX has a server of its own, which ours would stop
# at the end with its processes. A prefix's server works in server-<device>-<inode> (hex).
pasta_do_servidor=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
for proc in /proc/[0-9]*; do
  case "$(readlink "$proc/cwd" 2>/dev/null)" in
    */"$pasta_do_servidor")
      # The programs on it, without Wine's own background ones.
      programas=$(for q in /proc/[0-9]*; do
        { tr '\0' '\n' <"$q/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
            tr '\0' '\n' <"$q/cmdline" | head -n 1 | grep -o '[^\\/]*\.exe$'; } 2>/dev/null
      done | grep -vxE '(services|winedevice|plugplay|svchost|rpcss|explorer|conhost|wineboot|start)\.exe' |
        sort -u | tr '\n' ' ')
      programas=${programas% }
      echo "wine-prefix.sh: o prefixo $WINEPREFIX já tem um servidor do Wine (processo ${proc#/proc/}) que" \
        "não é de outra execução deste script${programas:+ (a correr: $programas)}. Espere que acabe ou termine" \
        "esses programas; este script pararia o servidor no fim, e eles com ele" >&2
      exit 75
      ;;
  esac
done
printf 'processo %s: %s\n' "$$" "$*" >"$trava"

# Wine outside the terminal's process group: Ctrl-C must not reach the server nor the
# background processes that the first Wine process starts. The lock stays with this script.
wine_a_parte() { setsid -w "$wine" "$@" 9>&-; }

# The prefix's server in the foreground of its own process, its output kept away from
# ctest: Wine's background processes inherit the standard streams of the first process.
setsid "$server" -f -p >"$build/wineserver.log" 2>&1 9>&- &
server_pid=$!

stop() {
  "$server" -k >/dev/null 2>&1
  wait "$server_pid" 2>/dev/null
  # Debian's Wine keeps the prefix's sockets in a /tmp/wine-XXXXXX it never removes.
  if [ -f "$WINEPREFIX/wineserver" ]; then
    sock=$(cat "$WINEPREFIX/wineserver" 2>/dev/null)
    case "$sock" in wine-*) rm -rf "/tmp/$sock" ;; /tmp/wine-*) rm -rf "$sock" ;; esac
  fi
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
  "$server" -k >/dev/null 2>&1
  wait "$server_pid" 2>/dev/null
  setsid "$server" -f -p >>"$build/wineserver.log" 2>&1 9>&- &
  server_pid=$!
  wine_a_parte wineboot.exe >/dev/null 2>&1 </dev/null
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

"$@" 9>&-
