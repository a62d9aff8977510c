# bash completion of quillor: commands, options, setting numbers and ports.
# Installed as share/bash-completion/completions/quillor.

# The options of quillor itself, and the options of each command (the keys
# are the commands). An option that takes a value ends in '='; its values come
# from _quillor_values. A new command or option is one entry here.
_quillor_global_options="--port= --timeout= --deadline= --trace --json --version --help"
declare -gA _quillor_options=(
  [get]="--help"
  [set]="--from= --no-verify --help"
  [test-print]="--font= --preview= --help"
  [ports]="--help"
  [fleet]=""
  [serve]="--listen= --inventory= --open --help"
  [help]="--help"
)
# quillor fleet has options of its own, and commands with theirs.
_quillor_fleet_options="--inventory= --jobs= --timeout= --deadline= --json --help"
declare -gA _quillor_fleet_commands=(
  [get]="--help"
  [apply]="--settings= --check --help"
  [test-print]="--font= --help"
)
# The settings that set writes, as NUMBER=.
_quillor_settings="111= 112= 8= 9="
# Where device files are looked for.
_quillor_dev=/dev

# Candidates for the value of option $1 that start with $2, into COMPREPLY.
_quillor_values() {
  local cur=$2 # what _filedir completes
  case $1 in
    --port) _quillor_ports "$2" ;;
    --from) _filedir json ;;
    --preview) _filedir png ;;
    --inventory) _filedir ;;
    --font) mapfile -t COMPREPLY < <(compgen -W "a b both" -- "$2") ;;
    *) COMPREPLY=() ;; # a number or free text
  esac
}

# Candidates for the value of fleet option $1 that start with $2.
_quillor_fleet_values() {
  local cur=$2 # what _filedir completes
  case $1 in
    --inventory) _filedir ;;
    --settings) _filedir json ;;
    --font) mapfile -t COMPREPLY < <(compgen -W "a b both" -- "$2") ;;
    *) COMPREPLY=() ;; # a number
  esac
}

# quillor fleet ...: its command and options, from the words after "fleet"
# (words, cword, cur and prev of _quillor).
_quillor_fleet() {
  local command="" options=$_quillor_fleet_options i word
  for ((i = 2; i < cword; i++)); do
    word=${words[i]}
    if [[ " $options " == *" $word= "* ]]; then
      ((i++)) # the option's value
    elif [ -z "$command" ] && [ -n "$word" ] && [ -n "${_quillor_fleet_commands[$word]+set}" ]; then
      command=$word
      options+=" ${_quillor_fleet_commands[$command]}"
    fi
  done
  if [[ $cur == --*=* ]]; then
    _quillor_fleet_values "${cur%%=*}" "${cur#*=}"
    COMPREPLY=("${COMPREPLY[@]/#/${cur%%=*}=}")
  elif [[ " $options " == *" $prev= "* ]]; then
    _quillor_fleet_values "$prev" "$cur"
  elif [[ $cur == -* ]]; then
    local -a offered=()
    for word in $options; do offered+=("${word%=}"); done
    mapfile -t COMPREPLY < <(compgen -W "${offered[*]}" -- "$cur")
  elif [ -z "$command" ]; then
    mapfile -t COMPREPLY < <(compgen -W "${!_quillor_fleet_commands[*]}" -- "$cur")
  fi
}

# The device files that a printer may sit on: printer-class devices for a
# plain path, serial ports for serial:.
_quillor_devices() {
  local pattern
  if [ "${1-}" = serial ]; then
    for pattern in "$_quillor_dev"/ttyUSB* "$_quillor_dev"/ttyACM* "$_quillor_dev"/ttyS*; do
      [ -e "$pattern" ] && printf '%s\n' "$pattern"
    done
  else
    for pattern in "$_quillor_dev"/usb/lp*; do
      [ -e "$pattern" ] && printf '%s\n' "$pattern"
    done
  fi
}

# Port forms: sim with its options, tcp://, device paths, serial: with its
# options and their values.
_quillor_ports() {
  local cur=$1 head options last
  local -a candidates=()
  case $cur in
    sim\?* | serial:*\?*)
      head=${cur%%\?*}
      options=${cur#*\?}
      # What stands before the option being written, up to its separator.
      local done_part=${options%"${options##*[+&]}"}
      last=${options##*[+&]}
      local prefix="$head?$done_part"
      if [[ $head == sim ]]; then
        case $last in
          state=* | pages=*)
            local name=${last%%=*}
            local file=${last#*=}
            local kind=-f
            [ "$name" = pages ] && kind=-d
            mapfile -t candidates < <(compgen "$kind" -- "$file")
            local i
            for i in "${!candidates[@]}"; do
              # A directory goes on: its name ends in '/'.
              [ -d "${candidates[i]}" ] && candidates[i]+=/
              candidates[i]=$prefix$name=${candidates[i]}
            done
            ;;
          *=*) ;; # busy=N, partial=N, drop-after=N: a number
          *)
            candidates=(state= pages= busy= partial= no-reply other-setting garbled no-ack
              drop-after=)
            candidates=("${candidates[@]/#/$prefix}")
            ;;
        esac
      else
        local values=""
        case $last in
          baud=*) values="1200 2400 4800 9600 19200 38400 57600 115200 230400 460800 921600" ;;
          parity=*) values="none even odd" ;;
          flow=*) values="none rts hard rtscts xonxoff soft" ;;
          stop=*) values="1 2" ;;
          bits=*) values="8" ;;
          *) candidates=("${prefix}baud=" "${prefix}parity=" "${prefix}flow=" "${prefix}stop="
            "${prefix}bits=") ;;
        esac
        if [ -n "$values" ]; then
          local value
          for value in $values; do candidates+=("$prefix${last%%=*}=$value"); done
        fi
      fi
      ;;
    serial:*)
      mapfile -t candidates < <(_quillor_devices serial)
      candidates=("${candidates[@]/#/serial:}")
      ;;
    /*)
      mapfile -t candidates < <(compgen -f -- "$cur")
      ;;
    *)
      candidates=(sim sim\? tcp:// socket:// serial: parallel:)
      local device
      while read -r device; do candidates+=("$device"); done < <(_quillor_devices)
      ;;
  esac
  COMPREPLY=()
  local candidate
  for candidate in "${candidates[@]}"; do
    [[ $candidate == "$cur"* ]] && COMPREPLY+=("$candidate")
  done
}

# Offers each of COMPREPLY without the part of cur before the last word
# break ('=' and ':' break words in bash), so that bash replaces only the
# word being written; no space after a prefix that goes on.
_quillor_finish() {
  local cur=$1 word lead i
  word=${cur##*[=:]}
  lead=${cur%"$word"}
  for i in "${!COMPREPLY[@]}"; do
    [[ ${COMPREPLY[i]} == *[=:/?] ]] && compopt -o nospace 2>/dev/null
    COMPREPLY[i]=${COMPREPLY[i]#"$lead"}
  done
}

_quillor() {
  local cur prev words cword
  _init_completion -n =: || return
  if [ "$cword" -gt 1 ] && [ "${words[1]}" = fleet ]; then
    _quillor_fleet
    _quillor_finish "$cur"
    return
  fi

  # The command, and whether set has --from, from the words before the cursor.
  local command="" options=$_quillor_global_options i word has_from=""
  for ((i = 1; i < cword; i++)); do
    word=${words[i]}
    [[ $word == --from || $word == --from=* ]] && has_from=yes
    if [[ " $options " == *" $word= "* ]]; then
      ((i++)) # the option's value
    elif [ -z "$command" ] && [ -n "$word" ] && [ -n "${_quillor_options[$word]+set}" ]; then
      command=$word
      # serve takes only its own options.
      [ "$command" = serve ] && options=""
      options+=" ${_quillor_options[$command]}"
    fi
  done

  if [[ $cur == --*=* ]]; then
    # --option=value
    _quillor_values "${cur%%=*}" "${cur#*=}"
    COMPREPLY=("${COMPREPLY[@]/#/${cur%%=*}=}")
  elif [[ " $options " == *" $prev= "* ]]; then
    _quillor_values "$prev" "$cur"
  elif [[ $cur == -* ]]; then
    local -a offered=()
    for word in $options; do offered+=("${word%=}"); done
    mapfile -t COMPREPLY < <(compgen -W "${offered[*]}" -- "$cur")
  elif [ "$command" = help ] && [ "$prev" = fleet ]; then
    # quillor help fleet COMMAND: fleet's commands.
    mapfile -t COMPREPLY < <(compgen -W "${!_quillor_fleet_commands[*]}" -- "$cur")
  elif [ -z "$command" ] || [ "$command" = help ]; then
    # A command, also the one whose help to show.
    local commands="${!_quillor_options[*]}"
    mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
  elif [ "$command" = set ] && [ -z "$has_from" ]; then
    # Each setting once.
    local setting
    for setting in $_quillor_settings; do
      [[ " ${words[*]:1:cword-1} " == *" $setting"* ]] && continue
      [[ $setting == "$cur"* ]] && COMPREPLY+=("$setting")
    done
  fi
  _quillor_finish "$cur"
}
complete -F _quillor quillor
