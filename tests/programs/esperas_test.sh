#!/usr/bin/env bash
# The scene's waits on files that another process is still creating: a file that does not
# exist yet is a file with no matching line, never a shell error, and a wait gives up in time.
#   esperas_test.sh <source-dir>
set -u
. "$1/scripts/esperas.sh"
d=$(mktemp -d)
trap 'wait 2>/dev/null; rm -rf "$d"' EXIT
falhas=0

# name | lines written before the wait | lines written 0.3 s after it starts | count waited for | limit (s) | expected code
casos=(
  "ainda-nao-existe||anexada|1|5|0"
  "segunda-linha-depois|anexada|anexada|2|5|0"
  "nunca-aparece|||1|1|1"
  "so-uma-de-duas|anexada||2|1|1"
)
for caso in "${casos[@]}"; do
  IFS='|' read -r nome antes depois vezes limite esperado <<<"$caso"
  f=$d/$nome.txt
  [ -n "$antes" ] && echo "$antes" >"$f"
  (sleep 0.3; [ -n "$depois" ] && echo "$depois" >>"$f") &
  esperarTexto "$f" anexada "$vezes" "$limite" 2>"$d/$nome.erro"
  r=$?
  wait
  erro=$(cat "$d/$nome.erro")
  if [ "$r" -ne "$esperado" ]; then
    echo "FALHOU $nome: saiu com $r, esperava $esperado; erro: $erro"; falhas=$((falhas + 1))
  fi
  if [ "$esperado" -eq 0 ] && [ -n "$erro" ]; then
    echo "FALHOU $nome: escreveu no erro: $erro"; falhas=$((falhas + 1))
  fi
  if [ "$esperado" -ne 0 ] && [ "$erro" != "cena: $f não mostrou anexada a tempo" ]; then
    echo "FALHOU $nome: a mensagem foi \"$erro\""; falhas=$((falhas + 1))
  fi
done
[ "$falhas" -eq 0 ] || exit 1
echo "${#casos[@]} casos"
