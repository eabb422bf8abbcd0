# What the scripts know of the project; sourced after `root` (the tree) is set.
#   project_version   the product version kept in common/plenvok_shared.h, e.g. 2.55.107
project_version() {
  local header=$root/common/plenvok_shared.h part version=
  for part in MAJOR MINOR BUILD; do
    version+=${version:+.}$(sed -n "s/^#define PLENVOK_VERSION_$part \([0-9][0-9]*\)$/\1/p" "$header")
  done
  echo "$version"
}
