#!/usr/bin/env bash
# Installs what is needed, only when something is missing.
#   scripts/instalar.sh          everything the build and the tests need
#   scripts/instalar.sh demo     only what the main command needs (the Windows build under Wine)
#   scripts/instalar.sh pacote   what the release needs besides the Windows build
#   scripts/instalar.sh imagens  what the pictures of ulo-painel need (an X server, its screenshot, PNG, Wine's fonts)
set -eu
demo=(cmake ninja-build googletest g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 librsvg2-bin
      nlohmann-json3-dev libcli11-dev)
# The release (scripts/pacote.sh): the MSI compiler, Authenticode signing, the zip; the
# package test also reads the MSI's tables and makes a throwaway certificate.
pacote=(msitools wixl osslsigncode zip unzip openssl binutils-mingw-w64-x86-64 python3)
# tmux: the host's picture read back from a terminal; mono-mcs: the README's C# snippets.
testes=("${demo[@]}" "${pacote[@]}" g++ libgtest-dev libgmock-dev libbenchmark-dev clang lld tmux mono-mcs)

instalar() {
  local faltam=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || faltam+=("$p")
  done
  [ ${#faltam[@]} -eq 0 ] && return 0
  echo "instalando: ${faltam[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  if [ -z "${atualizado:-}" ]; then
    $sudo apt-get update -qq
    atualizado=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${faltam[@]}"
}

case "${1:-}" in
  demo) instalar "${demo[@]}"; exit 0 ;;
  pacote) instalar "${demo[@]}" "${pacote[@]}"; exit 0 ;;
  imagens) instalar "${demo[@]}" xvfb x11-apps imagemagick fonts-wine; exit 0 ;;
esac
instalar "${testes[@]}"
# The sanitizer and fuzzer runtime of the clang this release ships.
versao=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -1)
[ -n "$versao" ] || { echo "não achei a versão do clang" >&2; exit 1; }
instalar "libclang-rt-$versao-dev"
