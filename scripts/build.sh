# Sourced by scripts/test and scripts/demo: configures and builds the program
# in build/ with Ninja on two cores, laid out for the prefix /usr as the Debian
# package wants it (scripts/test-package packs this build). Debug information
# is line tables only (-g1): backtraces keep their functions, files and lines,
# and the build, its links above all, is quicker and smaller than with -g.
websaver_build() {
  local werror=OFF
  [ "${CI:-}" = true ] && werror=ON
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DWEBSAVER_WERROR="$werror" >/dev/null
  cmake --build build -j2
}
