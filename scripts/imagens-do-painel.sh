#!/usr/bin/env bash
# Pictures of ulo-painel: its settings window and its icon's menu, at 100 % and 150 % scaling,
# drawn by Wine's X11 driver on an Xvfb screen. They use a Wine prefix of their own (the tests'
# prefix has the null driver, which draws nothing) and write PNG files to docs/imagens.
#   scripts/imagens-do-painel.sh [ecrã]     the X display to use (":99" by default)
set -eu
cd "$(dirname "$0")/.."
ecra=${1:-:99}
bash scripts/instalar.sh imagens
build=$PWD/build/windows
cmake --preset windows >/dev/null
cmake --build --preset windows --target ulo-painel painel-sonda >/dev/null
saida=$PWD/docs/imagens
mkdir -p "$saida"

export WINEPREFIX=$build/imagens/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
export DISPLAY=$ecra
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=/usr/lib/wine/wineserver
convert=/usr/bin/convert
mkdir -p "$WINEPREFIX"

Xvfb "$ecra" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
servidor=
parar() {
  "$server" -k >/dev/null 2>&1 || true
  [ -n "$servidor" ] && wait "$servidor" 2>/dev/null
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
trap parar EXIT
for _ in $(seq 50); do xwd -root -silent -display "$ecra" >/dev/null 2>&1 && break; sleep 0.1; done

iniciar_servidor() {
  setsid "$server" -f -p >/dev/null 2>&1 &
  servidor=$!
  "$wine" wineboot.exe >/dev/null 2>&1 </dev/null
}
iniciar_servidor
if [ ! -f "$WINEPREFIX/.ulo-imagens" ]; then
  "$wine" winecfg.exe -v win10 >/dev/null 2>&1 </dev/null
  touch "$WINEPREFIX/.ulo-imagens"
fi

# Wine's own fonts (the caption's buttons are drawn with Marlett), where its font search looks.
for f in marlett.ttf tahoma.ttf tahomabd.ttf; do
  [ -f "/usr/share/wine/fonts/$f" ] && cp -f "/usr/share/wine/fonts/$f" "$WINEPREFIX/drive_c/windows/Fonts/"
done

pasta=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local | grep -v /Public/ | head -1)/app.ulo.controle
mkdir -p "$pasta"
registo="$pasta/painel-registro.txt"

# Waits until the log has `texto` `n` times (10 s at most).
esperar_registo() {
  for _ in $(seq 100); do
    n=$(grep -c "$1" "$registo" 2>/dev/null || true)
    [ "${n:-0}" -ge "$2" ] && return 0
    sleep 0.1
  done
  echo "imagens-do-painel.sh: o ulo-painel não chegou a \"$1\"" >&2
  return 1
}

# What there is to see: a translucent blue, and the rule with acrylic.
cat >"$pasta/painel.json" <<'JSON'
{
  "versao": 1,
  "aparencia": {"tipo": "cor", "cor": "0078D7CC"},
  "regra": {"ativa": true, "aparencia": {"tipo": "acrilico", "cor": "20202099"}},
  "iniciarComOWindows": false
}
JSON

sonda() { "$wine" "$build/bin/painel-sonda.exe" "$@" 2>/dev/null </dev/null | tr -d '\r'; }

fotografar() {  # <ficheiro> <definicoes|menu>: the screen around that window, with a margin
  local r margem=$((12 * escala / 100))
  r=$(sonda retangulo "$2") || { echo "imagens-do-painel.sh: não vejo a janela $2" >&2; return 1; }
  local w=${r%%x*} resto=${r#*x}
  local h=${resto%%+*} x=${resto#*+}
  local y=${x#*+}
  x=${x%%+*}
  xwd -root -silent -display "$ecra" |
    "$convert" xwd:- -crop "$((w + 2 * margem))x$((h + 2 * margem))+$((x - margem))+$((y - margem))" +repage "$1"
}

for escala in 100 150; do
  dpi=$((96 * escala / 100))
  # No window manager under Xvfb: Wine draws the frames and captions itself.
  "$wine" reg.exe add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
  "$wine" reg.exe add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  "$wine" reg.exe add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels \
    /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  # The scale is read when the desktop starts.
  "$server" -k >/dev/null 2>&1 || true
  wait "$servidor" 2>/dev/null || true
  iniciar_servidor
  rm -f "$registo"

  "$wine" "$build/bin/ulo-painel.exe" >/dev/null 2>&1 </dev/null &
  painel=$!
  esperar_registo "início" 1
  sonda cursor 1590 10
  sleep 3
  fotografar "$saida/painel-definicoes-$escala.png" definicoes
  "$wine" "$build/bin/ulo-painel.exe" --sair >/dev/null 2>&1 </dev/null || true
  wait "$painel" || true

  "$wine" "$build/bin/ulo-painel.exe" --arranque >/dev/null 2>&1 </dev/null &
  painel=$!
  esperar_registo "início" 2
  sonda menu $((1600 - 40)) $((1200 - 20))
  sleep 2
  fotografar "$saida/painel-menu-$escala.png" menu
  "$wine" "$build/bin/ulo-painel.exe" --sair >/dev/null 2>&1 </dev/null || true
  wait "$painel" || true
  echo "imagens-do-painel.sh: $saida/painel-definicoes-$escala.png e $saida/painel-menu-$escala.png"
done
