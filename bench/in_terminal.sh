#!/bin/sh
# Runs a command on a terminal as a person sees it: in a new 80x25 window of
# tmux, a terminal emulator that reads and draws every byte, with a UTF-8
# locale. The command's own wall time, in nanoseconds, goes to TIMEFILE; the
# window's start and end are not in it.
#   in_terminal.sh TIMEFILE COMMAND [ARG...]
set -eu
timefile=$1
shift
socket=zelm3-bench-$$
cmd=""
for a in "$@"; do
    cmd="$cmd '$(printf '%s' "$a" | sed "s/'/'\\\\''/g")'"
done
# The window's shell times the command and then tells the server it is done.
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -e LANG=C.UTF-8 \
    "s=\$(date +%s%N); $cmd || true; \
     e=\$(date +%s%N); echo \$((e - s)) > '$timefile'; tmux -L '$socket' wait-for -S done"
tmux -L "$socket" wait-for done
tmux -L "$socket" kill-server 2>/dev/null || true
