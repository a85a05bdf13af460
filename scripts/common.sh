# Shared by the scripts beside it. Sourcing it changes to the top of the repository.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Installs what is missing of scripts/packages.txt. With --to-build, leaves its last section out.
install_packages() {
  local package missing=() as_root=() last='$'
  [[ ${1-} != --to-build ]] || last='/^# Not needed to build/'
  while read -r package; do
    [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] ||
      missing+=("$package")
  done < <(sed "${last}q" scripts/packages.txt | grep -Ev '^(#|$)')
  ((${#missing[@]})) || return 0

  echo "Installing ${missing[*]}"
  ((EUID == 0)) || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

require_fuse() {
  (: <>/dev/fuse) 2>/dev/null && return 0
  echo "error: /dev/fuse cannot be opened, so no folder can be mounted." >&2
  echo "Load the fuse kernel module; in a container, pass the device and allow mounting." >&2
  return 1
}

# build PRESET [TARGET...]
build() {
  local preset=$1
  shift
  cmake --preset "$preset" --log-level=WARNING >/dev/null
  cmake --build --preset "$preset" --parallel "$(nproc)" --target "${@:-all}"
}
