# Starts a private X server for the window runs and exports DISPLAY.
# Xvfb picks a free display number itself and writes it once it accepts
# connections, so two runs at once never race for the same number.
# Needs: $work (a scratch folder), the array pids (killed on exit), fail().
start_xvfb() {
    local xvfb
    Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.display" 2>"$work/xvfb.log" &
    xvfb=$!
    pids+=("$xvfb")
    for _ in $(seq 300); do
        kill -0 "$xvfb" 2>/dev/null || fail "the X server did not start: $(cat "$work/xvfb.log")"
        if grep -q '^[0-9][0-9]*$' "$work/xvfb.display" 2>/dev/null; then
            export DISPLAY=":$(cat "$work/xvfb.display")"
            # The programs must use this X server, not draw off screen as tests do.
            unset QT_QPA_PLATFORM WAYLAND_DISPLAY
            return 0
        fi
        sleep 0.1
    done
    fail "the X server gave no display number within 30 s"
}
