# The frame protocol driver (pktdelim) in two host stacks over loopback TCP:
# a listener in the background prints the frames a sender delivers.
pd_log=$(mktemp)
pd_listen() {  # starts a listener on a free port; sets pd_pid and pd_port
  timeout 20 "$bin/pdstack" listen 127.0.0.1:0 --timeout 10 "$@" >"$pd_log" 2>&1 &
  pd_pid=$!
  pd_port=
  for _ in $(seq 50); do
    pd_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$pd_log")
    [ -n "$pd_port" ] && break
    sleep 0.1
  done
}
pd_show() {  # waits for the listener and shows what it printed
  wait "$pd_pid" 2>/dev/null || true
  printf '\n\033[1m(the listener printed:)\033[0m\n'
  cat "$pd_log"
}

step "$bin/pdstack" --help
pd_listen
printf 'hello from the sender\n\nframes keep their boundaries\n\001\002 binary bytes\n' |
  step "$bin/pdstack" send "127.0.0.1:$pd_port"
pd_show

# A frame longer than the listener accepts closes the connection.
pd_listen --max-frame 8
printf 'short\nthis line is too long\nnever read\n' | step "$bin/pdstack" send "127.0.0.1:$pd_port"
pd_show

kill "$pd_pid" 2>/dev/null || true
rm -f "$pd_log"
unset -f pd_listen pd_show
