# Sourced by the scripts that run the Windows programs under Wine.
#   wine_desktop WORK TOOLKIT
# Starts an X server of its own (Xvfb picks a free display, so that parallel
# runs never share one), then a scratch 64-bit prefix in WORK/prefix with the
# toolkit's Wine-only bcryptprimitives.dll in its system32, and exports
# DISPLAY and the WINE* variables. The caller's exit ends both and removes
# WORK.
wine_desktop() {
  wine_desktop_work="$1"
  local toolkit="$2"
  trap wine_desktop_end EXIT
  # The X server first: the prefix's desktop process, started by wineboot,
  # binds the window driver once for every later program.
  Xvfb -displayfd 3 -screen 0 1200x800x24 -nolisten tcp 3>"$wine_desktop_work/display" >/dev/null 2>&1 &
  wine_desktop_xvfb=$!
  # Xvfb writes the display's number once it accepts clients.
  for _ in $(seq 100); do
    [ -s "$wine_desktop_work/display" ] && break
    sleep 0.1
  done
  [ -s "$wine_desktop_work/display" ] || { echo "wine_desktop: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -1 "$wine_desktop_work/display")"
  # winemenubuilder would turn Start-menu entries into desktop files of the
  # machine's own user.
  export WINEPREFIX="$wine_desktop_work/prefix" WINEDEBUG=-all WINEARCH=win64 \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  timeout -k 10 180 wineboot -i >/dev/null 2>&1
  # Wine 8 lacks the ProcessPrng that libvips imports: the toolkit's stand-in
  # goes into this scratch prefix alone, never beside the program.
  cp "$toolkit/wine/bcryptprimitives.dll" "$WINEPREFIX/drive_c/windows/system32/"
}

wine_desktop_end() {
  WINEPREFIX="$wine_desktop_work/prefix" wineserver -k 2>/dev/null || true
  [ -n "${wine_desktop_xvfb:-}" ] && kill "$wine_desktop_xvfb" 2>/dev/null || true
  rm -rf "$wine_desktop_work"
}
