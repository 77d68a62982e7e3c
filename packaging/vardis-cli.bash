# bash completion for vardis-cli
# Copyright 2026 the Vardis developers; SPDX-License-Identifier: MIT

_vardis_cli() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD-1]}"
  local sizes="16K 32K 64K 128K 256K 512K 1M 2M 4M 8M 16M 32M"
  local options="-C --directory --user-data --memory --repeat --threads -q --quiet --records --history --json
    -h --help --version"
  local words
  case "$prev" in
    -C|--directory)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --history) words="$sizes" ;;
    --threads) words="all 1 2 4 8 16" ;;
    --memory) words="256M 512M 1G 2G 4G 8G" ;;
    --repeat) words="3 5 10" ;;
    *) if [[ "$cur" == -* ]]; then words="$options"; else words="$sizes"; fi ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}

complete -F _vardis_cli vardis-cli
