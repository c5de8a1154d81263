#!/bin/sh
# Runs a Windows program under wine for ctest: a private prefix inside the
# build tree, no display, wine's own chatter silenced.
: "${WINEPREFIX:=${WINE_RUN_PREFIX:-$PWD/.wine}}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY
exec wine "$@"
