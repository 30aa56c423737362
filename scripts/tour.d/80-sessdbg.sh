# sessdbg: the debug settings dialog as the terminal draws it. Started in a
# private tmux server, a WinStation is chosen with the keyboard and NTSD turned
# on; the registry shows the values that one action changed. Then NTSD is
# turned off and the debug bits cleared again, without a terminal (a script of
# the same keys and clicks).
tour_ws='HKLM\System\CurrentControlSet\Control\Veltra\WinStations\Console'
tour_sm='HKLM\System\CurrentControlSet\Control\Session Manager'
if command -v tmux >/dev/null; then
  tour_tmux=(tmux -L "tour-sessdbg-$$" -f /dev/null)
  step "$bin/ntreg" query "$tour_sm" /v GlobalFlag
  # The terminal type is the one tmux sets (its default-terminal), so that the
  # keys arrive as tmux sends them.
  "${tour_tmux[@]}" new-session -d -s main -x 80 -y 25 \
    env LC_ALL=C.UTF-8 NT_ROOT="$NT_ROOT" "$bin/sessdbg"
  sleep 1
  # Tab to the WinStation list, Down picks Console, Tab to "NTSD Enabled", Space.
  "${tour_tmux[@]}" send-keys -t main Tab Down Tab Space
  sleep 1
  step "${tour_tmux[@]}" capture-pane -p -t main
  "${tour_tmux[@]}" send-keys -t main Enter  # Done
  sleep 0.5
  "${tour_tmux[@]}" kill-server 2>/dev/null || true
  step "$bin/ntreg" query "$tour_ws" /v Execute
  step "$bin/ntreg" query "$tour_sm" /v GlobalFlag
  step env NT_DIALOG_SCRIPT="click:104:Console click:106 click:115" "$bin/sessdbg"
  step "$bin/ntreg" query "$tour_ws"
  step "$bin/ntreg" query "$tour_sm" /v GlobalFlag
else
  echo "(tmux is not installed: the sessdbg part of the tour needs it)"
fi
unset tour_ws tour_sm tour_tmux
