#!/usr/bin/env bash
# Every command and option that a program's --help lists (and each command's
# own --help) is documented in its man page and offered by its bash
# completion, so that neither drifts from the program. Names each one that
# is missing, and where.
#
#   help-coverage.sh SOURCE_DIR PROGRAM NAME
#
# NAME is the program's name: the man page is docs/man/NAME.1.scd, the
# completion completion/NAME.bash with the function _NAME (dashes as '_').
set -uo pipefail
source_dir=$1
program=$2
name=$3
page=$source_dir/docs/man/$name.1.scd
completion=$source_dir/completion/$name.bash
function=_${name//-/_}

# shellcheck source=/dev/null
. /usr/share/bash-completion/bash_completion || exit 1
# shellcheck source=/dev/null
. "$completion"
# shellcheck source=completion-driver.sh
. "$source_dir/tests/packaging/completion-driver.sh"

# The entries of one section of a CLI11 help text ("Options:",
# "Subcommands:"): the first word of each line that starts one, with "-h,--help"
# split into its names.
help_section() {
  awk -v section="$1" '
    $0 == section { inside = 1; next }
    inside && NF == 0 { inside = 0 }
    inside && /^  [^ ]/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'
}

missing=0
report() {
  echo "MISSING: $*"
  missing=$((missing + 1))
}

# One level: the options of "$program $command --help" and, at the top, its
# commands.
check_help() {
  local command=$1 help option sub shown
  # shellcheck disable=SC2086
  if ! help=$("$program" $command --help 2>&1); then
    report "'$name $command --help' failed: $help"
    return
  fi
  shown="$name${command:+ $command} --help"
  offered=$(completion_offers "$function" "$name${command:+ $command} -")
  while read -r option; do
    [ -z "$option" ] && continue
    # An entry is a line that starts with the option in bold ("*-h*, *--help*").
    grep -qE -- "^(\*[^*]+\*, )*\*$option\*([ ,]|$)" "$page" ||
      report "$option (from '$shown') has no entry in docs/man/$name.1.scd: add a line *$option*"
    # The completion offers the long names.
    [[ $option != --* ]] || grep -qxF -- "$option" <<<"$offered" ||
      report "$option (from '$shown') is not offered by completion/$name.bash after '$name${command:+ $command} -'"
  done < <(help_section "Options:" <<<"$help")
  if [ -z "$command" ]; then
    commands=$(completion_offers "$function" "$name ")
    while read -r sub; do
      [ -z "$sub" ] && continue
      grep -qE -- "^\*$sub\*( |$)" "$page" ||
        report "the command $sub (from '$shown') has no entry in docs/man/$name.1.scd: add a line *$sub*"
      grep -qxF -- "$sub" <<<"$commands" ||
        report "the command $sub (from '$shown') is not offered by completion/$name.bash"
      check_help "$sub"
    done < <(help_section "Subcommands:" <<<"$help")
  fi
}
check_help ""

# The options of the port forms, as the command names them when it refuses an
# unknown one ("(known: baud, bits, ...)"): each has an entry in the man page
# ("*baud=*_N_" or "*no-reply*") and is offered by the completion.
check_port_options() {
  local form=$1 probe=$2 refusal known option
  refusal=$("$program" --port "$probe" get 2>&1)
  known=$(sed -n 's/.*(known: \([^)]*\)).*/\1/p' <<<"$refusal" | tr -d ',')
  if [ -z "$known" ]; then
    report "'$name --port $probe get' does not list the known $form options: $refusal"
    return
  fi
  offered=$(completion_offers "$function" "$name --port ${probe%%\?*}?" | sed 's/.*?//; s/=$//')
  for option in $known; do
    grep -qE -- "^	\*$option(=[^*]*)?\*" "$page" ||
      report "the $form option $option (from '$name --port $probe get') has no entry in docs/man/$name.1.scd: add a line *$option=*_VALUE_ or *$option*"
    grep -qxF -- "$option" <<<"$offered" ||
      report "the $form option $option is not offered by completion/$name.bash after '--port ${probe%%\?*}?'"
  done
}
if [ "$name" = quillor ]; then
  check_port_options sim 'sim?unknown-option'
  check_port_options serial 'serial:/dev/null?unknown-option=1'
fi

if [ "$missing" -ne 0 ]; then
  echo "$missing missing from the man page or the completion of $name"
  exit 1
fi
echo "every command and option of $name is in its man page and its completion"
