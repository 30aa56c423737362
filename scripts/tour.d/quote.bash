# shell_words WORD...: the words as a shell needs them typed, on one line:
# a word of safe characters as it is, any other in single quotes (a single
# quote inside written '\''). Pasted into bash or sh, the line gives the
# same words back. (Sourced by scripts/tour, which runs the other parts.)
shell_words() {
  local word out=() q="'"
  for word in "$@"; do
    if [[ -n $word && $word =~ ^[A-Za-z0-9_@%+=:,./-]+$ ]]; then
      out+=("$word")
    else
      out+=("'${word//$q/$q\\$q$q}'")
    fi
  done
  printf '%s' "${out[*]}"
}
