# Bounded waits on files that other processes are still writing, for scripts/cena.sh and its
# tests. A file may not exist yet (a `tee` that has not started): that counts as no match.
# Sourced; each wait says what it waited for when it gives up.

# Prints the number of lines of file $1 that match $2; 0 when there is no such file.
contar() {
  local n
  n=$(grep -c -- "$2" "$1" 2>/dev/null)
  echo "${n:-0}"
}

# Waits (at most $4 seconds, 20 by default) until file $1 has $3 lines matching $2.
esperarTexto() {
  local limite=$((SECONDS + ${4:-20}))
  until [ "$(contar "$1" "$2")" -ge "$3" ]; do
    [ "$SECONDS" -lt "$limite" ] || { echo "cena: $1 não mostrou $2 a tempo" >&2; return 1; }
    sleep 0.05
  done
}
