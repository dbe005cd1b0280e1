# Sourced by scripts/test and scripts/demo: configures and builds the program
# in build/ with Ninja on two cores, laid out for the prefix /usr as the Debian
# package wants it (scripts/test-package packs this build).
websaver_build() {
  local werror=OFF
  [ "${CI:-}" = true ] && werror=ON
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DWEBSAVER_WERROR="$werror" >/dev/null
  cmake --build build -j2
}
