#!/usr/bin/env bash
# Makes the Wine prefix the Windows tests run in, once per build tree: Chinese code page (936),
# Wine's own fonts with a CJK font linked in, Wine drawing its own window frames (so a window
# is exactly the size asked for and shows fast), and the desktop's "open" going to xdg-open.
# Usage: make-wine-prefix.sh PREFIX
set -euo pipefail
prefix=$1
stamp="$prefix/.tavrel-prefix-ready"
if [ -f "$stamp" ]; then exit 0; fi

rm -rf "$prefix"
mkdir -p "$prefix/home"
export WINEPREFIX="$prefix" HOME="$prefix/home" WINEDEBUG=-all
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
# No .NET or Gecko installers: neither is used, and neither may reach out to the network.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
unset DISPLAY

env LC_ALL=zh_CN.UTF-8 wine wineboot --init >/dev/null 2>&1
wineserver -w

fonts="$prefix/drive_c/windows/Fonts"
mkdir -p "$fonts"
cp /usr/share/wine/fonts/*.ttf "$fonts/" 2>/dev/null || true
cjk=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
[ -f "$cjk" ] && cp "$cjk" "$fonts/"

link='hex(7):77,00,71,00,79,00,2d,00,6d,00,69,00,63,00,72,00,6f,00,68,00,65,00,69,00,2e,00,74,00,74,00,63,00,2c,00,57,00,65,00,6e,00,51,00,75,00,61,00,6e,00,59,00,69,00,20,00,4d,00,69,00,63,00,72,00,6f,00,20,00,48,00,65,00,69,00,00,00,00,00'
cat > "$prefix/tavrel.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\\Software\\Wine\\WineBrowser]
"Browsers"="xdg-open"

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"SimSun"="Tahoma"
"NSimSun"="Tahoma"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]
"Tahoma"=$link
"Tahoma Bold"=$link
"MS Shell Dlg"=$link
"MS Shell Dlg 2"=$link
"Microsoft Sans Serif"=$link
"SimSun"=$link
REG
# regedit reads hex(7) values as UTF-16 only from a UTF-16 file.
iconv -f UTF-8 -t UTF-16 "$prefix/tavrel.reg" > "$prefix/tavrel-utf16.reg"
env LC_ALL=zh_CN.UTF-8 wine regedit /S "$prefix/tavrel-utf16.reg" >/dev/null 2>&1
wineserver -w
touch "$stamp"
