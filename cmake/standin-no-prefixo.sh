# Sourced by the scripts that make a Wine prefix ready for the stand-in: installs its system
# side of the attach where the platform keeps it, and registers it as the activatable classes.
#   preparar_standin <build-dir> <wine command...>    with WINEPREFIX set to the prefix
preparar_standin() {
  local build=$1 standin cls key
  shift
  if [ -f "$build/bin/sistema/Windows.UI.Xaml.dll" ]; then
    cp -f "$build/bin/sistema/Windows.UI.Xaml.dll" "$WINEPREFIX/drive_c/windows/system32/Windows.UI.Xaml.dll"
  fi
  standin="Z:$(echo "$build/bin/ulo-standin.dll" | tr / '\\')"
  for cls in Windows.UI.Xaml.Media.VisualTreeHelper Windows.UI.Xaml.Media.CompositionTarget \
             Windows.System.DispatcherQueue Windows.UI.Xaml.Media.SolidColorBrush Windows.UI.Xaml.Media.AcrylicBrush \
             Windows.UI.Xaml.Shapes.Shape Windows.UI.Xaml.FrameworkElement Windows.UI.Xaml.DependencyProperty; do
    key="HKLM\\Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\$cls"
    "$@" reg.exe add "$key" /v DllPath /t REG_SZ /d "$standin" /f >/dev/null 2>&1 </dev/null
    "$@" reg.exe add "$key" /v ActivationType /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null
  done
}
