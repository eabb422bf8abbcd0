# What every script knows of the project; sourced right after `root` (the
# tree) is set:
#   build_root        where the configurations are built: $BUILD_ROOT, else build/
#                     in the tree; exported as BUILD_ROOT again, so that
#                     tools/build.sh and every script started from here build
#                     into and read from the same place
#   project_version   prints the product version kept in common/plenvok_shared.h (2.55.107)
build_root=${BUILD_ROOT:-$root/build}
export BUILD_ROOT=$build_root

project_version() {
  local header=$root/common/plenvok_shared.h part version=
  for part in MAJOR MINOR BUILD; do
    version+=${version:+.}$(sed -n "s/^#define PLENVOK_VERSION_$part \([0-9][0-9]*\)$/\1/p" "$header")
  done
  echo "$version"
}
