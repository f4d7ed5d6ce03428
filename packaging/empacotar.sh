#!/usr/bin/env bash
# Makes the release from a built Windows tree: strips the binaries that ship (their debug
# information stays in <build>/packaging/depuracao-<versão>, each binary naming its file with a
# debuglink), signs them and the MSI when a certificate is given, and writes
#   <saida>/ulo-barra-<versão>-win64.msi   and   <saida>/ulo-barra-<versão>-win64.zip
# The version is the project's (CMakeLists.txt); --versao gives another, for a test package
# that plays an older or newer release.
#   empacotar.sh <build-dir> <saida> [--versao X.Y.Z]
# Signing: ULO_PFX (a .pfx file) and ULO_PFX_SENHA (its password); ULO_CARIMBO, the URL of an
# RFC 3161 timestamp server, when the signatures should carry a timestamp.
set -eu
[ $# -ge 2 ] || { echo "uso: empacotar.sh <build-dir> <saida> [--versao X.Y.Z]" >&2; exit 2; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
saida=$(cd "$2" && pwd)
fonte=$(cd "$(dirname "$0")" && pwd)
ambiente=$build/packaging/pacote.env
[ -f "$ambiente" ] || { echo "empacotar: $ambiente não existe: configure a build windows primeiro" >&2; exit 1; }
. "$ambiente"
versao=$VERSAO
if [ "${3:-}" = --versao ]; then
  versao=${4:?--versao sem valor}
fi
[[ "$versao" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "empacotar: versão inválida: $versao" >&2; exit 2; }

for f in $ARQUIVOS; do
  [ -f "$BIN/$f" ] || { echo "empacotar: falta $BIN/$f: compile a build windows primeiro" >&2; exit 1; }
done
for prog in wixl zip "$OBJCOPY"; do
  command -v "$prog" >/dev/null || { echo "empacotar: falta $prog (bash scripts/instalar.sh pacote)" >&2; exit 1; }
done

trabalho=$build/packaging/pacote-$versao
depuracao=$build/packaging/depuracao-$versao
rm -rf "$trabalho"
mkdir -p "$trabalho/arquivos" "$depuracao"

# Stripped copies; the debug information beside the build, found by the debuglink's name.
for f in $ARQUIVOS; do
  "$OBJCOPY" --only-keep-debug "$BIN/$f" "$depuracao/$f.debug"
  "$OBJCOPY" --strip-all --add-gnu-debuglink="$depuracao/$f.debug" "$BIN/$f" "$trabalho/arquivos/$f"
done

assinar() { :; }
if [ -n "${ULO_PFX:-}" ]; then
  [ -f "$ULO_PFX" ] || { echo "empacotar: ULO_PFX não é um arquivo: $ULO_PFX" >&2; exit 1; }
  [ -n "${ULO_PFX_SENHA+x}" ] || { echo "empacotar: ULO_PFX sem ULO_PFX_SENHA" >&2; exit 1; }
  command -v osslsigncode >/dev/null || { echo "empacotar: falta osslsigncode (bash scripts/instalar.sh pacote)" >&2; exit 1; }
  # The password goes through a descriptor, not the command line.
  assinar() {
    local carimbo=()
    [ -z "${ULO_CARIMBO:-}" ] || carimbo=(-ts "$ULO_CARIMBO")
    osslsigncode sign -pkcs12 "$ULO_PFX" -readpass <(printf '%s' "$ULO_PFX_SENHA") -h sha256 \
      -n "ulo-barra" "${carimbo[@]}" -in "$1" -out "$1.assinado" >/dev/null ||
      { rm -f "$1.assinado"; echo "empacotar: não consegui assinar $1" >&2; exit 1; }
    mv -f "$1.assinado" "$1"
  }
  echo "empacotar: a assinar com $ULO_PFX${ULO_CARIMBO:+ (carimbo de tempo de $ULO_CARIMBO)}"
else
  echo "empacotar: versão SEM ASSINATURA (ULO_PFX e ULO_PFX_SENHA não definidos): o Windows vai mostrar" \
    "\"editor desconhecido\" e o SmartScreen pode travar a primeira execução"
fi
for f in $ARQUIVOS; do assinar "$trabalho/arquivos/$f"; done

nome=ulo-barra-$versao-win64
# wixl takes the files relative to where it runs.
cp "$ICONE" "$trabalho/ulo-barra.ico"
painel=()
case " $ARQUIVOS " in *" ulo-painel.exe "*) painel=(-D ComPainel=1) ;; esac
(cd "$trabalho" && wixl -a x64 -D Versao="$versao" -D Editor="$EDITOR" -D Origem=arquivos -D Icone=ulo-barra.ico \
   "${painel[@]}" -o "$nome.msi" "$fonte/ulo-barra.wxs")
assinar "$trabalho/$nome.msi"

# The zip: the same files and the how-to, in UTF-8 with its mark and CR LF, as Notepad reads it.
{ printf '\357\273\277'; sed "s/@VERSAO@/$versao/; s/\$/\r/" "$fonte/LEIA-ME.txt"; } >"$trabalho/arquivos/LEIA-ME.txt"
(cd "$trabalho/arquivos" && zip -q -X -9 "../$nome.zip" LEIA-ME.txt $ARQUIVOS)

mv -f "$trabalho/$nome.msi" "$trabalho/$nome.zip" "$saida/"
for f in "$saida/$nome.msi" "$saida/$nome.zip"; do
  echo "empacotar: $f ($(stat -c %s "$f") bytes)"
done
