#!/usr/bin/env bash
# The release as a Windows user gets it, under the build's Wine prefix: the script makes a
# signed package of the project's version (with a throwaway certificate) and an unsigned one
# of a lower version from the same build; then the binaries, the signatures, the zip's list,
# and msiexec: install with and without start at logon, an upgrade that keeps the settings,
# the installed ulo-painel on the simulated taskbar, and an uninstall while it runs.
# Each check prints what it found. Everything installed is removed again at the end.
#   pacote_test.sh <windows-build-dir> <source-dir>
set -u
build=$(cd "$1" && pwd)
fonte=$(cd "$2" && pwd)
: "${WINEPREFIX:?corra dentro do prefixo da build}"
wine=/usr/lib/wine/wine64
. "$build/packaging/pacote.env"

faltam=()
for prog in wixl msiinfo osslsigncode zip unzip openssl "$OBJCOPY" x86_64-w64-mingw32-objdump x86_64-w64-mingw32-windres; do
  command -v "$prog" >/dev/null || faltam+=("$prog")
done
if [ ${#faltam[@]} -ne 0 ]; then
  echo "SALTADO: falta ${faltam[*]} (bash scripts/instalar.sh pacote instala-os)"
  exit 77
fi

falhas=0
ok() { echo "ok: $1"; }
falha() { echo "FALHOU: $1"; falhas=$((falhas + 1)); }
# igual <what> <expected> <found>
igual() { if [ "$2" = "$3" ]; then ok "$1: $3"; else falha "$1: esperado [$2], obtido [$3]"; fi; }
# contem <what> <text> <fixed string>
contem() { if grep -qF -- "$3" <<<"$2"; then ok "$1 tem $3"; else falha "$1 não tem $3"; fi; }

d=$(mktemp -d)
# Every Wine program is bounded; the test's own timeout is the watchdog of the whole.
w() { timeout 90 "$wine" "$@"; }
janela() { echo "Z:$(echo "$1" | tr / '\\')"; }
unix() { w winepath.exe -u "$1" 2>/dev/null | tr -d '\r'; }

versao=$VERSAO
antiga=0.9.0
documentados=(LEIA-ME.txt ulo-anexar.exe ulo-barra.dll ulo-cor.exe ulo-painel.exe)
painel=1
case " $ARQUIVOS " in *" ulo-painel.exe "*) ;; *) painel= ;; esac
if [ -z "$painel" ]; then
  echo "AVISO: esta build não tem ulo-painel.exe: o pacote sai sem ele e as verificações do painel não correm"
  documentados=(LEIA-ME.txt ulo-anexar.exe ulo-barra.dll ulo-cor.exe)
fi
binarios=("${documentados[@]:1}")

local_=$(unix "$(w cmd.exe /c echo %LOCALAPPDATA% | tr -d '\r')")
[ -d "$local_" ] || { echo "FALHOU: não achei a pasta local do utilizador ($local_)"; exit 1; }
pasta=$local_/Programs/ulo-barra
menu=$(unix "$(w cmd.exe /c echo %APPDATA% | tr -d '\r')")/Microsoft/Windows/Start\ Menu/Programs
atalho=$menu/ulo-barra.lnk
definicoes=$local_/app.ulo.controle/painel.json
temporaria=$(unix "$(w cmd.exe /c echo %TEMP% | tr -d '\r')")
run='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

# The products installed under the package's name, as "<product code> <version> <publisher>".
instalados() {
  local raiz
  for raiz in HKCU HKLM; do
    w reg.exe query "$raiz\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null | tr -d '\r' |
      awk '/^HKEY_/ { n = split($0, p, "\\"); k = p[n]; nome = ""; v = ""; e = "" }
           $1 == "DisplayName" { nome = substr($0, index($0, "REG_SZ") + 10) }
           $1 == "DisplayVersion" { v = $3 }
           $1 == "Publisher" { e = substr($0, index($0, "REG_SZ") + 10) }
           /^$/ && nome == "ulo-barra" { print k, v, e; nome = "" }'
  done
}
valorRun() { w reg.exe query "$run" /v ulo-painel 2>/dev/null | tr -d '\r' | sed -n 's/^ *ulo-painel *REG_SZ *//p'; }
arquivosInstalados() { [ -d "$pasta" ] && (cd "$pasta" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' '); }
msi() { w msiexec.exe "$@" /qn; }
# Whether an ulo-painel.exe runs in this prefix (one that msiexec started is no child of ours).
painelCorre() {
  local p
  for p in /proc/[0-9]*; do
    { tr '\0' '\n' <"$p/cmdline" | head -n 1 | grep -q 'ulo-painel\.exe$' &&
        tr '\0' '\n' <"$p/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; } 2>/dev/null && return 0
  done
  return 1
}
esperar() {  # <what> <seconds> <command...>: true once the command is, within the bound
  local o=$1 prazo=$2 limite=$((SECONDS + $2))
  shift 2
  until "$@"; do
    [ "$SECONDS" -lt "$limite" ] || { falha "$o: não aconteceu em $prazo s"; return 1; }
    sleep 0.1
  done
  ok "$o"
}

# Back to nothing installed: whatever an earlier run left, by its product code.
guardadas=
limpar() {
  local codigo
  for codigo in $(instalados | cut -d' ' -f1); do msi /x "$codigo" >/dev/null 2>&1; done
  rm -rf "$pasta" "$atalho"
  rm -f "$temporaria"/ulo-barra-em-uso-*.dll
  w reg.exe delete "$run" /v ulo-painel /f >/dev/null 2>&1
  w reg.exe delete 'HKCU\Software\ulo-barra' /f >/dev/null 2>&1
}
terminar() {
  [ -n "${barra:-}" ] && { w "$BIN/barra-simulada.exe" --parar >/dev/null 2>&1; kill "$barra" 2>/dev/null; }
  painelCorre && w "$BIN/ulo-painel.exe" --sair >/dev/null 2>&1
  wait 2>/dev/null
  limpar
  [ -n "$programas_existia" ] || rmdir "$local_/Programs" 2>/dev/null
  # The application folder (the settings, the logs of ulo-painel and of the component) goes
  # again if this test made it; otherwise only the settings file is put back as it was.
  if [ -z "$app_existia" ]; then
    rm -rf "$(dirname "$definicoes")"
  else
    rm -f "$definicoes"
    [ -n "$guardadas" ] && mv -f "$guardadas" "$definicoes"
    # ulo-painel's log, when this test's runs of it began it.
    [ -z "$registo_existia" ] && rm -f "$(dirname "$definicoes")/painel-registro.txt"
  fi
  rm -rf "$d"
}
# What was there before, to leave it so.
programas_existia=
[ -d "$local_/Programs" ] && programas_existia=1
app_existia=
[ -d "$(dirname "$definicoes")" ] && app_existia=1
registo_existia=
[ -f "$(dirname "$definicoes")/painel-registro.txt" ] && registo_existia=1
if [ -f "$definicoes" ]; then guardadas=$d/painel.json.antes; cp -p "$definicoes" "$guardadas"; fi
trap terminar EXIT
limpar

echo "== os pacotes"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$d/chave.pem" -out "$d/cert.pem" -days 2 -subj "/CN=ulo-barra teste" \
  -addext extendedKeyUsage=codeSigning >/dev/null 2>&1 &&
  openssl pkcs12 -export -inkey "$d/chave.pem" -in "$d/cert.pem" -out "$d/cert.pfx" -passout pass:'só um teste' ||
  { echo "FALHOU: openssl não fez o certificado"; exit 1; }
nova=$(ULO_PFX=$d/cert.pfx ULO_PFX_SENHA='só um teste' bash "$fonte/packaging/empacotar.sh" "$build" "$d/nova" 2>&1)
igual "código do empacotar (assinado)" 0 $?
contem "mensagem do empacotar assinado" "$nova" "a assinar com"
velha=$(env -u ULO_PFX -u ULO_PFX_SENHA bash "$fonte/packaging/empacotar.sh" "$build" "$d/velha" --versao "$antiga" 2>&1)
igual "código do empacotar ($antiga)" 0 $?
contem "mensagem do empacotar sem certificado" "$velha" "SEM ASSINATURA"
msi_nova=$d/nova/ulo-barra-$versao-win64.msi
msi_velha=$d/velha/ulo-barra-$antiga-win64.msi
zip_nova=$d/nova/ulo-barra-$versao-win64.zip
for f in "$msi_nova" "$zip_nova" "$msi_velha" "$d/velha/ulo-barra-$antiga-win64.zip"; do
  [ -s "$f" ] && ok "$(basename "$f"): $(stat -c %s "$f") bytes" || falha "não há $f"
done

# wixl renumbers actions placed by Before/After: the older version must still leave before
# the new files' script begins, as MajorUpgrade asks.
ordem=$(msiinfo export "$msi_nova" InstallExecuteSequence | tr -d '\r' | awk -F'\t' '$3 ~ /^[0-9]+$/ { print $3, $1 }' |
        sort -n | awk '{ print $2 }' | grep -xE 'InstallValidate|RemoveExistingProducts|InstallInitialize' | tr '\n' ' ')
igual "ordem da atualização" "InstallValidate RemoveExistingProducts InstallInitialize " "$ordem"

echo "== o zip"
igual "arquivos do zip" "${documentados[*]}" "$(unzip -Z1 "$zip_nova" | sort | tr '\n' ' ' | sed 's/ $//')"
mkdir -p "$d/zip" && unzip -q "$zip_nova" -d "$d/zip"
leia=$(cat "$d/zip/LEIA-ME.txt")
contem "LEIA-ME.txt" "$leia" "ulo-barra $versao"
igual "linhas do LEIA-ME.txt sem CR" 0 "$(grep -c $'[^\r]$' "$d/zip/LEIA-ME.txt")"

echo "== os binários"
for f in "${binarios[@]}"; do
  secoes=$(x86_64-w64-mingw32-objdump -h "$d/zip/$f" | awk '$2 ~ /^\./ { print $2 }' | tr '\n' ' ')
  igual "$f: secções de depuração" "" "$(tr ' ' '\n' <<<"$secoes" | grep '^\.debug' | tr '\n' ' ')"
  contem "$f: secções" "$secoes" ".gnu_debuglink"
  # (objcopy rewrites its input when no output is named)
  "$OBJCOPY" --dump-section .gnu_debuglink="$d/ligacao" "$d/zip/$f" "$d/copia" 2>/dev/null
  ligado=$(tr '\0' '\n' <"$d/ligacao" 2>/dev/null | head -n 1)
  igual "$f: debuglink" "$f.debug" "$ligado"
  [ -n "$(x86_64-w64-mingw32-objdump -h "$build/packaging/depuracao-$versao/$f.debug" | grep -F .debug_info)" ] &&
    ok "$f.debug fica na build com .debug_info" || falha "$f.debug sem .debug_info"
  recursos=$(x86_64-w64-mingw32-windres -i "$d/zip/$f" -O rc 2>&1)
  for valor in "\"FileVersion\", \"$versao\"" "\"ProductVersion\", \"$versao\"" "\"ProductName\", \"ulo-barra\"" \
               "\"OriginalFilename\", \"$f\"" "FILEVERSION $(tr . , <<<"$versao" | sed 's/,/, /g'), 0"; do
    contem "$f: versão" "$recursos" "$valor"
  done
  descricao=$(sed -n 's/.*VALUE "FileDescription", L*"\(.*\)"/\1/p' <<<"$recursos")
  [ -n "$descricao" ] && ok "$f: descrição [$descricao]" || falha "$f: sem descrição"
  if [[ $f == *.exe ]]; then
    for item in 'level=""asInvoker""' 'PerMonitorV2' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' '>UTF-8</activeCodePage>'; do
      contem "$f: manifesto" "$recursos" "$item"
    done
  fi
done
if [ -n "$painel" ]; then
  contem "ulo-painel.exe: recursos" "$(x86_64-w64-mingw32-windres -i "$d/zip/ulo-painel.exe" -O rc)" "ICON"
fi

echo "== as assinaturas"
estragar() {  # a copy of $1 with one byte in its middle changed
  cp "$1" "$2"
  local n=$(($(stat -c %s "$2") / 2))
  local b=$(od -An -tu1 -j"$n" -N1 "$2" | tr -d ' ')
  printf "$(printf '\\%03o' $((b ^ 0x5a)))" | dd of="$2" bs=1 seek="$n" conv=notrunc status=none
}
verificar() { osslsigncode verify -in "$1" -CAfile "$d/cert.pem" 2>&1; }
for f in "${binarios[@]/#/$d/zip/}" "$msi_nova"; do
  r=$(verificar "$f"); c=$?
  igual "assinatura de $(basename "$f")" "0 ok" "$c $(sed -n 's/^Signature verification: //p' <<<"$r" | head -n 1)"
done
for f in "$d/zip/ulo-barra.dll" "$msi_nova"; do
  estragar "$f" "$d/estragado"
  r=$(verificar "$d/estragado"); c=$?
  [ "$c" -ne 0 ] && grep -q MISMATCH <<<"$r" && ok "cópia estragada de $(basename "$f") recusada ($c)" ||
    falha "cópia estragada de $(basename "$f") aceite ($c): $(tail -n 3 <<<"$r" | tr '\n' ' ')"
done
r=$(verificar "$msi_velha"); c=$?
[ "$c" -ne 0 ] && ok "o pacote sem certificado não tem assinatura ($c)" || falha "o pacote sem certificado verifica"

echo "== instalar sem começar com o Windows"
msi /i "$(janela "$msi_nova")" ADDLOCAL=Programa
igual "msiexec /i ADDLOCAL=Programa" 0 $?
igual "arquivos instalados" "${binarios[*]} " "$(arquivosInstalados)"
for f in "${binarios[@]}"; do cmp -s "$d/zip/$f" "$pasta/$f" || falha "$f instalado não é o do zip"; done
[ -n "$painel" ] && { [ -f "$atalho" ] && ok "atalho no menu Iniciar" || falha "sem atalho em $menu"; }
igual "valor Run" "" "$(valorRun)"
igual "entrada de desinstalação" "$versao Projeto ulo-barra" "$(instalados | cut -d' ' -f2-)"
[ -n "$painel" ] && { painelCorre && falha "uma instalação silenciosa iniciou o ulo-painel" || ok "ulo-painel não iniciado"; }
# Ticked later in ulo-painel, which writes the value itself: the uninstall takes it too.
[ -n "$painel" ] && w reg.exe add "$run" /v ulo-painel /t REG_SZ /d "\"$(w winepath.exe -w "$pasta/ulo-painel.exe" 2>/dev/null | tr -d '\r')\" --arranque" /f >/dev/null 2>&1
msi /x "$(janela "$msi_nova")"
igual "msiexec /x" 0 $?
igual "valor Run depois de desinstalar" "" "$(valorRun)"
igual "arquivos depois de desinstalar" "" "$(arquivosInstalados)"
[ -e "$pasta" ] && falha "a pasta $pasta ficou" || ok "a pasta foi-se"
igual "entrada de desinstalação depois" "" "$(instalados)"

echo "== atualizar de $antiga para $versao"
mkdir -p "$(dirname "$definicoes")"
# A look in the program's own form: the installed ulo-painel shows it.
printf '{"versao":1,"aparencia":{"tipo":"cor","cor":"c42b1c"}}\n' >"$definicoes"
cp "$definicoes" "$d/definicoes"
msi /i "$(janela "$msi_velha")"
igual "msiexec /i $antiga" 0 $?
igual "entrada de desinstalação" "$antiga Projeto ulo-barra" "$(instalados | cut -d' ' -f2-)"
if [ -n "$painel" ]; then
  igual "valor Run" "\"$(w winepath.exe -w "$pasta/ulo-painel.exe" 2>/dev/null | tr -d '\r')\" --arranque" "$(valorRun)"
  rastro=$d/rastro.jsonl
  w "$BIN/barra-simulada.exe" --sem-componente --sem-tela --barras 1 --duracao 120 --rastro "$(janela "$rastro")" \
    >/dev/null 2>"$d/barra.txt" &
  barra=$!
  esperar "barra-simulada à espera de um controlador" 30 grep -qs "sem componente" "$d/barra.txt"
fi
# An older file that differs from the new one under the same version number: the upgrade
# must replace it all the same.
printf 'versão antiga' >>"$pasta/ulo-anexar.exe"
# With the reduced interface, as a user's install: ulo-painel comes back by itself.
w msiexec.exe /i "$(janela "$msi_nova")" /qr
igual "msiexec /i $versao /qr por cima" 0 $?
igual "entrada de desinstalação" "$versao Projeto ulo-barra" "$(instalados | cut -d' ' -f2-)"
igual "arquivos instalados" "${binarios[*]} " "$(arquivosInstalados)"
for f in "${binarios[@]}"; do
  cmp -s "$d/zip/$f" "$pasta/$f" && ok "$f é o de $versao" || falha "$f instalado não é o de $versao"
done
cmp -s "$d/definicoes" "$definicoes" && ok "painel.json intacto" || falha "painel.json mudou: $(cat "$definicoes" 2>&1)"
if [ -n "$painel" ]; then
  [ -n "$(valorRun)" ] && ok "o valor Run ficou" || falha "o valor Run foi-se na atualização"
  esperar "o ulo-painel instalado voltou" 20 painelCorre
  esperar "o aspeto do painel.json na barra (FFC42B1C)" 30 grep -q '"elemento":"BackgroundFill","cor":"FFC42B1C"' "$rastro"
fi

# And never back: the older package refuses to install over the newer one.
msi /i "$(janela "$msi_velha")"
c=$?
[ "$c" -ne 0 ] && ok "msiexec /i $antiga por cima de $versao recusado ($c)" || falha "msiexec /i $antiga por cima de $versao aceite"
igual "entrada de desinstalação" "$versao Projeto ulo-barra" "$(instalados | cut -d' ' -f2-)"

echo "== desinstalar com o ulo-painel a correr"
[ -n "$painel" ] && linhas=$(wc -l <"$rastro")
msi /x "$(janela "$msi_nova")"
igual "msiexec /x" 0 $?
if [ -n "$painel" ]; then
  # Asked to leave before its files went: gone, and the taskbar given back its own look.
  painelCorre && falha "o ulo-painel ainda corre depois de msiexec /x" || ok "o ulo-painel saiu"
  propria=$(grep -m 1 '"tipo":"adicionado".*"elemento":"BackgroundFill"' "$rastro" | sed -n 's/.*"cor":"\([0-9A-F]*\)".*/\1/p')
  voltou() { tail -n +"$((linhas + 1))" "$rastro" | grep -q "\"elemento\":\"BackgroundFill\",\"cor\":\"$propria\""; }
  esperar "a barra voltou ao seu aspeto ($propria)" 10 voltou
  # The host still holds the library: it was moved aside, not left in the folder.
  movida=$(ls "$temporaria"/ulo-barra-em-uso-*.dll 2>/dev/null)
  [ -n "$movida" ] && cmp -s "$movida" "$d/zip/ulo-barra.dll" && ok "ulo-barra.dll em uso posta em $movida" ||
    falha "ulo-barra.dll em uso não está em $temporaria ([$movida])"
fi
igual "arquivos depois de desinstalar" "" "$(arquivosInstalados)"
[ -e "$pasta" ] && falha "a pasta $pasta ficou" || ok "a pasta foi-se"
[ -e "$atalho" ] && falha "o atalho ficou" || ok "sem atalho"
igual "valor Run" "" "$(valorRun)"
igual "entrada de desinstalação depois" "" "$(instalados)"
cmp -s "$d/definicoes" "$definicoes" && ok "painel.json intacto" || falha "painel.json mudou ou foi-se"
if [ -z "$programas_existia" ]; then
  [ -e "$local_/Programs" ] && falha "a pasta Programs que o pacote criou ficou" || ok "a pasta Programs que o pacote criou foi-se"
fi

echo
if [ "$falhas" -ne 0 ]; then echo "$falhas verificação(ões) falharam"; exit 1; fi
echo "tudo certo"
