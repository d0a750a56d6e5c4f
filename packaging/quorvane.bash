# bash completion for quorvane: its commands, each command's options, folders and files where
# an option takes them, and the play commands after --do.
_quorvane() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="build play render check site serve new lsp help"
  local common="--root --path --modules --config --no-config -h --help"
  local plays="loadbang dblclick click choose delete move window wait print save render"
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$commands -h --help -V --version" -- "$cur")
    return
  fi
  local command=${COMP_WORDS[1]} opts
  case $command in
    build) opts="-o --output --in-place -j --jobs -q --quiet" ;;
    play) opts="--script --do --trace" ;;
    render) opts="-o --output -j --jobs -q --quiet" ;;
    site) opts="-o --output -j --jobs --ignore --error --enable --warnings-as-errors" ;;
    serve) opts="--port --bind -j --jobs" ;;
    check) opts="--format --json --ignore --error --enable --warnings-as-errors --list-rules" ;;
    new) opts="--docs --tutorial" common="-h --help" ;;
    lsp) opts="--stdio" ;;
    help)
      ((COMP_CWORD == 2)) && mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
      return
      ;;
    *) return ;;
  esac
  case $prev in
    --root | --path | --modules | --docs)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --do)
      mapfile -t COMPREPLY < <(compgen -W "$plays" -- "$cur")
      return
      ;;
    --format)
      mapfile -t COMPREPLY < <(compgen -W "text json sarif" -- "$cur")
      return
      ;;
    --ignore | --error | --enable)
      mapfile -t COMPREPLY < <(compgen -W "$(quorvane check --list-rules 2>/dev/null | cut -d' ' -f1)" -- "$cur")
      return
      ;;
    --trace)
      mapfile -t COMPREPLY < <(compgen -W "create attrs" -- "$cur")
      return
      ;;
    -o | --output | --script | --config)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$opts $common" -- "$cur")
  elif [[ $command == site || $command == serve ]]; then
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -o filenames -o bashdefault -F _quorvane quorvane
