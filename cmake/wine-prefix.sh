#!/usr/bin/env bash
# Runs a command against the Wine prefix of a Windows build tree: starts that prefix's
# own server, warms the prefix (creating it on first use), registers the XAML stand-in
# as the activatable classes, runs the command, and stops only this prefix's server.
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
# The prefix's server in the foreground of its own process, its output kept away from
# ctest: Wine's background processes inherit the standard streams of the first process.
"$server" -f -p >"$build/wineserver.log" 2>&1 &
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
  "$wine" wineboot.exe >/dev/null 2>&1 </dev/null
  "$wine" winecfg.exe -v win10 >/dev/null 2>&1 </dev/null
  touch "$WINEPREFIX/.ulo-ready"
else
  "$wine" wineboot.exe >/dev/null 2>&1 </dev/null
fi

# Windows without a display: the null graphics driver (the simulated taskbar's window and
# the controller's are top-level windows; nothing is drawn). The prefix's desktop starts with
# the driver it finds, so the server is started again once after the setting is made.
drivers='HKCU\Software\Wine\Drivers'
if ! "$wine" reg.exe query "$drivers" /v Graphics 2>/dev/null </dev/null | grep -q null; then
  "$wine" reg.exe add "$drivers" /v Graphics /t REG_SZ /d null /f >/dev/null 2>&1 </dev/null
  "$server" -k >/dev/null 2>&1
  wait "$server_pid" 2>/dev/null
  "$server" -f -p >>"$build/wineserver.log" 2>&1 &
  server_pid=$!
  "$wine" wineboot.exe >/dev/null 2>&1 </dev/null
fi
# The stand-in's system side of the attach, where the platform keeps it.
if [ -f "$build/bin/sistema/Windows.UI.Xaml.dll" ]; then
  cp -f "$build/bin/sistema/Windows.UI.Xaml.dll" "$WINEPREFIX/drive_c/windows/system32/Windows.UI.Xaml.dll"
fi

standin="Z:$(echo "$build/bin/ulo-standin.dll" | tr / '\\')"
for cls in Windows.UI.Xaml.Media.VisualTreeHelper Windows.UI.Xaml.Media.CompositionTarget \
           Windows.System.DispatcherQueue Windows.UI.Xaml.Media.SolidColorBrush \
           Windows.UI.Xaml.Shapes.Shape Windows.UI.Xaml.FrameworkElement Windows.UI.Xaml.DependencyProperty; do
  key="HKLM\\Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\$cls"
  "$wine" reg.exe add "$key" /v DllPath /t REG_SZ /d "$standin" /f >/dev/null 2>&1 </dev/null
  "$wine" reg.exe add "$key" /v ActivationType /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null
done

"$@"
