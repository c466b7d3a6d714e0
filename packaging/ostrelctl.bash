# bash completion for ostrelctl.
#
# Commands, options and their values are read from the program's own help
# (ostrelctl --help, ostrelctl COMMAND --help) the first time they are
# needed, so the completion offers exactly what the installed program takes.
# Needs nothing of the bash-completion package beyond being sourced.

declare -gA _ostrelctl_help_cache

# The help of the program in $1 (and of command $2), cached per shell.
_ostrelctl_help() {
  local key="$1 ${2-}"
  if [[ -z ${_ostrelctl_help_cache[$key]+set} ]]; then
    _ostrelctl_help_cache[$key]=$("$1" ${2:+"$2"} --help 2>/dev/null)
  fi
  printf '%s\n' "${_ostrelctl_help_cache[$key]}"
}

# Expands the {a,b} groups of an option as the help writes it:
# --sim-{x,y,z}-start=N gives --sim-x-start=N, --sim-y-start=N, ...
_ostrelctl_expand() {
  if [[ $1 =~ ^([^{]*)\{([^}]*)\}(.*)$ ]]; then
    local pre=${BASH_REMATCH[1]} post=${BASH_REMATCH[3]} alt
    local -a alts
    IFS=, read -ra alts <<<"${BASH_REMATCH[2]}"
    for alt in "${alts[@]}"; do _ostrelctl_expand "$pre$alt$post"; done
  else
    printf '%s\n' "$1"
  fi
}

# The options a help text names, one a line: "--name" or "--name=VALUE".
_ostrelctl_options() {
  local w
  grep -oE -- '--[a-z0-9{},-]+(=[A-Za-z0-9|._-]+)?' | while read -r w; do _ostrelctl_expand "$w"; done | sort -u
}

# The commands: the first word of each line after "Commands:".
_ostrelctl_commands() {
  _ostrelctl_help "$1" | sed -n '/^Commands:/,/^$/s/^  \([a-z0-9-]\{1,\}\).*/\1/p'
}

# Values for a placeholder of the help (AXIS, PIN, FILE, set|reset, ...).
_ostrelctl_values() {
  local word=$1 cur=$2 alt
  local -a alts
  IFS='|' read -ra alts <<<"$word"
  for alt in "${alts[@]}"; do
    case $alt in
      AXIS) COMPREPLY+=($(compgen -W 'x y z' -- "$cur")) ;;
      PIN) COMPREPLY+=($(compgen -W '1 14 16 17' -- "$cur")) ;;
      FILE)
        compopt -o filenames 2>/dev/null
        local f
        while IFS= read -r f; do COMPREPLY+=("$f"); done < <(compgen -f -- "$cur")
        ;;
      *[A-Z]*) ;;  # a number or address the user types
      *) [[ $alt == "$cur"* ]] && COMPREPLY+=("$alt") ;;
    esac
  done
}

_ostrelctl() {
  local prog=${COMP_WORDS[0]} cword=$COMP_CWORD
  local cur=${COMP_WORDS[cword]} prev=${COMP_WORDS[cword - 1]:-}
  COMPREPLY=()
  command -v "$prog" >/dev/null 2>&1 || prog=ostrelctl

  # bash splits --driver=sim at the "=": complete the value of the option.
  local opt="" prefix=""
  if [[ $cur == "=" ]]; then
    opt=$prev cur=""
  elif [[ $prev == "=" ]]; then
    opt=${COMP_WORDS[cword - 2]}
  elif [[ $cur == --*=* ]]; then
    # "=" is no word break here: the value replaces the whole word.
    opt=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}
  fi

  # The command and how many operands it already has.
  local -a commands
  mapfile -t commands < <(_ostrelctl_commands "$prog")
  local command="" operands=0 i w
  for ((i = 1; i < cword; i++)); do
    w=${COMP_WORDS[i]}
    [[ ($w == -* && $w != -[0-9]*) || $w == "=" || ${COMP_WORDS[i - 1]} == "=" ]] && continue
    if [[ -z $command ]]; then
      [[ " ${commands[*]} " == *" $w "* ]] && command=$w
    else
      ((operands++))
    fi
  done

  local -a options
  mapfile -t options < <({ _ostrelctl_help "$prog" | sed '/^Commands:/,$d'
                           [[ -n $command ]] && _ostrelctl_help "$prog" "$command" | head -n 1; } | _ostrelctl_options)

  if [[ -n $opt ]]; then
    # The longest spelling: "--driver=auto|sim|..." rather than "--driver=sim"
    # from a sentence.
    local values=""
    for w in "${options[@]}"; do
      [[ $w == "$opt="* && ${#w} -gt ${#values} ]] && values=$w
    done
    [[ -n $values ]] && _ostrelctl_values "${values#*=}" "$cur"
    COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
    return 0
  fi

  if [[ $cur == -* ]]; then
    local -a names=()
    for w in "${options[@]}"; do
      [[ $w == *=* ]] && names+=("${w%%=*}=") || names+=("$w")
    done
    COMPREPLY=($(compgen -W "${names[*]}" -- "$cur" | sort -u))
    # An option that takes a value goes on without a space.
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return 0
  fi

  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "${commands[*]}" -- "$cur"))
    return 0
  fi

  # The operand's placeholder in the command's usage line:
  # "usage: ostrelctl [OPTIONS] home AXIS|all [--offset=N] ..."
  local -a usage
  read -ra usage < <(_ostrelctl_help "$prog" "$command" | head -n 1)
  local -a placeholders=()
  for ((i = 4; i < ${#usage[@]}; i++)); do
    [[ ${usage[i]} == \[* ]] || placeholders+=("${usage[i]}")
  done
  ((operands < ${#placeholders[@]})) && _ostrelctl_values "${placeholders[operands]}" "$cur"
  return 0
}

complete -F _ostrelctl ostrelctl
