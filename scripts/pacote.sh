#!/usr/bin/env bash
# The release: builds the windows preset's shipped binaries and makes
# dist/ulo-barra-<versão>-win64.msi and dist/ulo-barra-<versão>-win64.zip (the `pacote` target).
# Signed when ULO_PFX and ULO_PFX_SENHA are set (ULO_CARIMBO: a timestamp server); see README.
set -eu
cd "$(dirname "$0")/.."
bash scripts/instalar.sh pacote
cmake --preset windows >/dev/null
cmake --build --preset windows --target pacote -j "$(( $(nproc) < 6 ? $(nproc) : 6 ))"
