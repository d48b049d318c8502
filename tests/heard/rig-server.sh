# shellcheck shell=bash
# Sourced by the heard rigs, which run a PulseAudio server of their own as a daemon.
# Ends the rig's server, where one runs: not a child of the rig's (it made itself a daemon), so its
# end is seen by its process id.
end_rig_server() {
    [ -e "$XDG_RUNTIME_DIR/pulse/pid" ] || return 0
    local server
    server=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
    kill "$server" 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 "$server" 2>/dev/null || break
        sleep 0.05
    done
}
