#!/usr/bin/env bash
# Installs what the build and the tests need, only when something is missing.
set -eu
pacotes=(cmake ninja-build g++ googletest libgtest-dev libgmock-dev libbenchmark-dev
         clang libclang-rt-14-dev lld
         g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64)
faltam=()
for p in "${pacotes[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || faltam+=("$p")
done
if [ ${#faltam[@]} -gt 0 ]; then
  echo "instalando: ${faltam[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${faltam[@]}"
fi
