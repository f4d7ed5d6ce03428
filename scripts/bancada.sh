#!/usr/bin/env bash
# Both benchmarks, several runs each, pinned to a few cores of a shared machine; each run's
# output goes to build/bancada/, with the load average before it. Then the size of the DLL
# stripped of its symbols.
#   scripts/bancada.sh [runs (5)] [cores (11-14)] [latency samples (2000)]
set -u
cd "$(dirname "$0")/.."
vezes=${1:-5}
nucleos=${2:-11-14}
amostras=${3:-2000}
saida=build/bancada
mkdir -p "$saida"
for i in $(seq 1 "$vezes"); do
  echo "nativo $i: carga $(cut -d' ' -f1-3 /proc/loadavg)" | tee "$saida/nativo-$i.txt"
  taskset -c "$nucleos" build/native/bin/ulo_bench >>"$saida/nativo-$i.txt" 2>&1
  echo "windows $i: carga $(cut -d' ' -f1-3 /proc/loadavg)" | tee "$saida/windows-$i.txt"
  taskset -c "$nucleos" cmake/wine-prefix.sh build/windows /usr/lib/wine/wine64 build/windows/bin/ulo-bancada.exe "" "$amostras" \
    >>"$saida/windows-$i.txt" 2>&1
done
x86_64-w64-mingw32-strip -o "$saida/ulo-barra-sem-simbolos.dll" build/windows/bin/ulo-barra.dll
echo "ulo-barra.dll sem simbolos: $(stat -c %s "$saida/ulo-barra-sem-simbolos.dll") bytes" | tee "$saida/tamanho.txt"
