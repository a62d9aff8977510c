# Drives a bash completion function as bash does on a Tab: sourced by the
# completion tests after bash-completion and the completion file.
#
#   completion_offers FUNCTION LINE   prints what FUNCTION offers for LINE,
#                                     the cursor at its end, one per line,
#                                     sorted and without repeats, and a line
#                                     ERROR: ... for anything on stderr

# Splits LINE into COMP_WORDS the way bash does with its default word breaks:
# blanks end a word, and '=' and ':' stand as words of their own.
split_like_bash() {
  local line=$1 word="" c i
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ $c == [[:blank:]] ]]; then
      [ -n "$word" ] && COMP_WORDS+=("$word")
      word=""
    elif [[ $c == [=:] ]]; then
      if [[ -n $word && $word != *[=:] ]]; then
        COMP_WORDS+=("$word")
        word=""
      fi
      word+=$c
    else
      if [[ $word == *[=:] ]]; then
        COMP_WORDS+=("$word")
        word=""
      fi
      word+=$c
    fi
  done
  COMP_WORDS+=("$word") # the word at the cursor, empty after a blank
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}

completion_offers() {
  local function=$1
  COMP_LINE=$2
  COMP_POINT=${#COMP_LINE}
  COMP_TYPE=9
  COMP_KEY=9
  split_like_bash "$COMP_LINE"
  COMPREPLY=()
  # What the function writes on stderr would garble the user's line: it
  # fails the case. compopt complains outside a real completion; it is not
  # the function's fault.
  local errors
  errors=$(mktemp)
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" \
    2>"$errors"
  if grep -v 'compopt: not currently executing completion function' "$errors" | grep -q .; then
    echo "ERROR: $(tr '\n' ' ' <"$errors")"
  fi
  rm -f "$errors"
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort -u
}
