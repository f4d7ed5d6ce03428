#!/usr/bin/env bash
# The scene end to end: scripts/cena.sh attaches the component with ulo-anexar, drives the
# simulated taskbar with ulo-cor across a restart, then
# verificar_cena checks its trace and the component's log.
#   cena_test.sh <windows-build-dir> <source-dir>
set -u
build=$1
fonte=$2
saida=$build/tests/cena
bash "$fonte/scripts/cena.sh" "$build" "$saida" --sem-tela || exit 1
janela() { echo "Z:$(echo "$1" | tr / '\\')"; }
registro=$(sed -n 's/^registro: //p' "$saida/barra-simulada.txt" | tail -n 1 | tr -d '\r')
[ -n "$registro" ] || { echo "barra-simulada não disse onde está o registro" >&2; exit 1; }
ULO_CENA_RASTRO=$(janela "$saida/rastro.jsonl") ULO_CENA_REGISTRO=$registro \
  /usr/lib/wine/wine64 "$build/bin/verificar_cena.exe"
