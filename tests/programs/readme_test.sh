#!/usr/bin/env bash
# The README's snippets for Windows users: each C# block compiles alone (mono's C# compiler,
# so the language of a .NET Framework console program), and the PowerShell blocks keep their
# own text ASCII (Windows PowerShell 5.1 reads a script without a byte-order mark in the ANSI
# code page).
#   readme_test.sh <source-dir>
set -u
readme=$1/README.md
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
command -v mcs >/dev/null || { echo "FALHOU: não há mcs (mono-mcs; bash scripts/instalar.sh)"; exit 1; }
# Block n of language $1 goes to $d/$1-n.
awk -v d="$d" '
  /^```(csharp|powershell)$/ { lingua = substr($0, 4); n[lingua]++; f = d "/" lingua "-" n[lingua]; next }
  /^```$/ { f = ""; next }
  f != "" { print > f }
' "$readme"
falhas=0
cs=0
for f in "$d"/csharp-*; do
  [ -e "$f" ] || continue
  cs=$((cs + 1))
  cp "$f" "$f.cs"
  if ! mcs -nologo -r:System.Core -out:"$f.exe" "$f.cs" >"$f.erro" 2>&1; then
    echo "FALHOU: o bloco C# $(basename "$f") não compila sozinho:"; cat "$f.erro"; cat -n "$f.cs"
    falhas=$((falhas + 1))
  fi
done
ps=0
for f in "$d"/powershell-*; do
  [ -e "$f" ] || continue
  ps=$((ps + 1))
  if LC_ALL=C grep -n '[^ -~]' "$f"; then
    echo "FALHOU: o bloco PowerShell $(basename "$f") tem texto que não é ASCII (acima)"
    falhas=$((falhas + 1))
  fi
done
[ "$cs" -ge 2 ] && [ "$ps" -ge 2 ] || { echo "FALHOU: achei $cs blocos C# e $ps PowerShell no README"; exit 1; }
[ "$falhas" -eq 0 ] || exit 1
echo "$cs blocos C# compilam cada um sozinho; $ps blocos PowerShell em ASCII"
