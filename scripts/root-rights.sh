# Sourced by the scripts whose work needs root rights. find_root_rights WHAT leaves in no_root why
# this user has none: empty as root, or where sudo can be used (its password is asked for here,
# before the script does anything, with WHAT it is for in the prompt); otherwise "sudo is not
# installed", or "sudo could not be used here" with sudo's own last word on why.
find_root_rights() {
  no_root=
  if [ "$(id -u)" -eq 0 ]; then
    return 0
  elif ! command -v sudo >/dev/null; then
    no_root="sudo is not installed"
    return 0
  fi
  sudo -n true 2>/dev/null && return 0
  local why
  # The prompt goes to the terminal; what sudo says on standard error is kept for the one line.
  if ! why=$(sudo -v -p "[sudo] password for %u, to $1: " 2>&1); then
    why=${why##*$'\n'}
    no_root="sudo could not be used here${why:+ ($why)}"
  fi
}
