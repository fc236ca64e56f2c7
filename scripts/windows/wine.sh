# A private, headless Wine for the Windows tests. Sourced by the Windows scripts.
#   start_wine FOLDER   makes (or reuses) a Wine prefix in FOLDER and starts its server
#   stop_wine           stops that server

start_wine() {
  export WINEPREFIX=$1 WINEDEBUG=-all LC_ALL=C.UTF-8 WINEARCH=win64
  # No Mono or Gecko installer dialogs, and no display.
  export WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
  mkdir -p "$WINEPREFIX"
  # A server left running by an interrupted run would refuse to make way for a new one.
  stop_wine
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1
    wineserver --wait
  fi
  # A volume label shaped like an image name, which dir shows in its header: no run may take it
  # for one. The label file also spares every dir a complaint about reading the device.
  echo CAMERA.JPG >"$WINEPREFIX/drive_c/.windows-label"
  # One server for the whole run, and Wine's own services started now, with no stream of ours
  # held open: started by a test instead, they would inherit its output, and ctest would wait
  # for them to close it.
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
}
