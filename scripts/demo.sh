#!/usr/bin/env bash
# The main command: installs what is missing, builds the Windows preset, and plays a short
# scene on the simulated taskbar (with ulo-barra.dll attached) while the terminal shows it.
# Leaves the trace, the timeline picture and the component's log where it says.
set -eu
cd "$(dirname "$0")/.."
bash scripts/instalar.sh demo
echo "demo: a configurar o build do Windows (build/windows)"
cmake --preset windows >/dev/null
echo "demo: a compilar (a primeira vez leva um minuto ou dois)"
cmake --build --preset windows -j "$(nproc)" --target barra-simulada ulo-cor ulo-anexar linha-do-tempo ulo-barra ulo-standin ulo-xaml-sistema
echo "demo: a cena, no prefixo do Wine de build/windows"
exec cmake/wine-prefix.sh build/windows bash scripts/cena.sh build/windows build/windows/cena "$@"
