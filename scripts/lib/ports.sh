# shellcheck shell=bash disable=SC2034 # reserved_port is the caller's
# Ports for the servers the test scripts start, chosen as the test programs
# choose theirs (tests/support/Ports.cpp): outside the range the kernel hands
# to outgoing connections, so that no client on the machine can be given it
# between the choice and the server's bind; held by nothing on any address;
# and locked in the folder the test programs lock theirs in, so that no
# other test takes it meanwhile.
#
# reserve_port sets $reserved_port and keeps the port's lock open in the
# calling shell until it exits: call it directly, not in $(...), whose
# subshell would let the lock go at once. Returns 1 when no port is free.
port_locks=/tmp/mt-test-ports

reserve_port() {
    local low high p b fd tries
    read -r low high </proc/sys/net/ipv4/ip_local_port_range || return 1
    if mkdir "$port_locks" 2>/dev/null; then
        chmod 1777 "$port_locks" # the umask must not keep others out
    fi
    for ((tries = 0; tries < 500; ++tries)); do
        b=$(od -An -N4 -tu4 /dev/urandom)
        p=$((1024 + b % (65536 - 1024)))
        ((p >= low && p <= high)) && continue
        exec {fd}<>"$port_locks/$p" || continue
        if flock -n "$fd" && ! ss -Hatn "sport = :$p" | grep -q .; then
            reserved_port=$p
            return 0
        fi
        exec {fd}>&-
    done
    return 1
}
