#!/bin/sh
# Runs a Windows test program under Wine on a virtual X display of its own,
# in the work folder. Stops only what it started: Xvfb by its process id, and
# the wineserver of the test prefix (WINEPREFIX), which ends every Wine process
# in that prefix. When QUORVEL is given, the program finds it in QUORVEL_EXE
# and the screenshot.bmp and picker.bmp it leaves are turned into PNG files;
# and when xdotool is at hand, a watcher of the folder keys/ (QUORVEL_KEYS to
# the program) runs xdotool for each request file the program writes there,
# so a test can press real keys on the virtual display.
# QUORVEL_WINE_AUDIO chooses Wine's sound: "none" gives the program no sound
# device at all, "alsa" only Wine's ALSA driver (whose default device the
# caller may point at a file through HOME's .asoundrc); unset, Wine's own
# choice.
# Usage: [QUORVEL_DPI=N] [QUORVEL_WINE_AUDIO=none|alsa] run_on_xvfb.sh XVFB WINE WINESERVER WORK_FOLDER PROGRAM [QUORVEL]
set -eu
xvfb=$1 wine=$2 wineserver=$3 work=$4 program=$5 quorvel=${6:-}
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"

rm -rf "$work"
mkdir -p "$work"

# A run that was cut off may have left its Wine processes behind.
"$wineserver" -k 2>/dev/null || true

# Xvfb picks a free display number itself and writes it once it is ready.
"$xvfb" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
keys_pid=
cleanup() {
    if [ -n "$keys_pid" ]; then
        kill "$keys_pid" 2>/dev/null || true
    fi
    "$wineserver" -k 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
}

# N.args holds one xdotool argument a line; the answer N.done holds its exit
# status. Arguments are never read by a shell, so a path stays one argument.
watch_keys() {
    while :; do
        for request in "$work"/keys/*.args; do
            [ -e "$request" ] || continue
            set --
            while IFS= read -r arg; do
                set -- "$@" "$arg"
            done <"$request"
            status=0
            xdotool "$@" >>"$work/keys/xdotool.log" 2>&1 || status=$?
            rm -f "$request"
            echo "$status" >"${request%.args}.tmp"
            mv "${request%.args}.tmp" "${request%.args}.done"
        done
        sleep 0.05
    done
}
trap cleanup EXIT

tries=0
until [ -s "$work/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# Made once per build folder; later runs only start Wine's own processes.
timeout 120 "$wine" wineboot --init

# The display's scale as a user sets it: 96 DPI (100 %) unless QUORVEL_DPI
# asks for another. Set on every run, since the runs share the prefix.
timeout 60 "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d "${QUORVEL_DPI:-96}" /f >/dev/null

# Set on every run too; an empty list of drivers is Wine's "no sound".
case "${QUORVEL_WINE_AUDIO:-}" in
none) timeout 60 "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d '' /f >/dev/null ;;
alsa) timeout 60 "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f >/dev/null ;;
*) timeout 60 "$wine" reg delete 'HKCU\Software\Wine\Drivers' /v Audio /f >/dev/null 2>&1 || true ;;
esac

if [ -n "$quorvel" ]; then
    # Wine sees the Unix root as drive Z:.
    QUORVEL_EXE="Z:$(printf '%s' "$quorvel" | tr / '\\')"
    QUORVEL_SCREENSHOT=screenshot.bmp
    QUORVEL_PICKER_SCREENSHOT=picker.bmp
    export QUORVEL_EXE QUORVEL_SCREENSHOT QUORVEL_PICKER_SCREENSHOT
    if command -v xdotool >/dev/null; then
        mkdir -p "$work/keys"
        QUORVEL_KEYS="Z:$(printf '%s' "$work/keys" | tr / '\\')"
        export QUORVEL_KEYS
        watch_keys &
        keys_pid=$!
    fi
fi

cd "$work"
status=0
timeout 540 "$wine" "$program" || status=$?

for shot in screenshot picker; do
    if [ -s "$shot.bmp" ] && command -v convert >/dev/null; then
        convert "$shot.bmp" "$shot.png"
    fi
done
exit "$status"
