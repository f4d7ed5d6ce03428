#!/bin/sh
# The export table of ulo-barra.dll: exactly DllCanUnloadNow @1 and DllGetClassObject @2.
# objdump numbers both tables from 0 and prints the ordinal base apart: with base 1,
# ordinal 1 is "[   0]".
objdump=$1
dll=$2
tabela=$("$objdump" -p "$dll") || { echo "objdump falhou"; exit 1; }
base=$(printf '%s\n' "$tabela" | sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\).*/\1/p')
enderecos=$(printf '%s\n' "$tabela" | sed -n '/^Export Address Table -- /,/^$/p' | grep -c '+base\[')
nomes=$(printf '%s\n' "$tabela" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep '^[[:space:]][[:space:]]*\[')
printf 'base %s, endereços %s\n%s\n' "$base" "$enderecos" "$nomes"
[ "$base" = "1" ] || { echo "base de ordinais: '$base', esperado 1"; exit 1; }
[ "$enderecos" = "2" ] || { echo "exportações: $enderecos, esperado 2"; exit 1; }
[ "$(printf '%s\n' "$nomes" | grep -c .)" = "2" ] || { echo "nomes exportados: esperado 2"; exit 1; }
printf '%s\n' "$nomes" | grep -Eq '^[[:space:]]*\[ *0\] DllCanUnloadNow$' || { echo "falta DllCanUnloadNow @1"; exit 1; }
printf '%s\n' "$nomes" | grep -Eq '^[[:space:]]*\[ *1\] DllGetClassObject$' || { echo "falta DllGetClassObject @2"; exit 1; }
echo "ok"
