# bash completion of quillor-printer-sim, the virtual printer.
# Installed as share/bash-completion/completions/quillor-printer-sim.

# Its options; one that takes a value ends in '='. A new option is one word
# here, and a line in the case below when its values can be offered.
_quillor_printer_sim_options=(--listen= --pty --state= --pages= --paper= --idle-timeout= --hold-limit= --verbose --help
  --count= --state-dir= --faulty= --busy= --partial= --no-reply --other-setting --garbled --no-ack --drop-after=)

_quillor_printer_sim() {
  # words and cword are set by _init_completion, unused here.
  # shellcheck disable=SC2034
  local cur prev words cword
  _init_completion -n : || return

  if [[ " ${_quillor_printer_sim_options[*]} " == *" $prev= "* ]]; then
    case $prev in
      --state) _filedir json ;;
      --pages | --state-dir) _filedir -d ;;
      --paper) mapfile -t COMPREPLY < <(compgen -W "80 58" -- "$cur") ;;
      --listen)
        mapfile -t COMPREPLY < <(compgen -W "127.0.0.1:9100 127.0.0.1:0 [::1]:9100" -- "$cur")
        __ltrim_colon_completions "$cur"
        ;;
      *) COMPREPLY=() ;; # a number
    esac
    return
  fi
  mapfile -t COMPREPLY < <(compgen -W "${_quillor_printer_sim_options[*]%=}" -- "$cur")
}
complete -F _quillor_printer_sim quillor-printer-sim
