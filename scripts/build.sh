# Sourced by scripts/test and scripts/demo: configures and builds the program
# in build/ with Ninja on two cores.
websaver_build() {
  local werror=OFF
  [ "${CI:-}" = true ] && werror=ON
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEBSAVER_WERROR="$werror" >/dev/null
  cmake --build build -j2
}
