# Shared by the scripts: installs missing build tools, configures and builds.
# Sourced, not run.

qx_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs the Debian packages whose marker file or command is missing.
qx_need() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v g++ >/dev/null || missing+=(g++)
  command -v make >/dev/null || missing+=(make)
  [ -e /usr/include/ncursesw/ncurses.h ] || [ -e /usr/include/ncurses.h ] || missing+=(libncurses-dev)
  [ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
  [ -e /usr/include/gmock/gmock.h ] || missing+=(libgmock-dev)
  command -v tmux >/dev/null || missing+=(tmux)
  locale -a 2>/dev/null | grep -qi '^c\.utf-\?8$' || missing+=(locales)
  for extra in "$@"; do
    case "$extra" in
      benchmark) [ -e /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev) ;;
      sqlite) [ -e /usr/include/sqlite3.h ] || missing+=(libsqlite3-dev) ;;
      clang)
        command -v clang++ >/dev/null || missing+=(clang)
        # libFuzzer's runtime is only a recommendation of clang's packages.
        compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a' >/dev/null ||
          missing+=(libclang-rt-dev)
        ;;
      valgrind) command -v valgrind >/dev/null || missing+=(valgrind) ;;
    esac
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

# qx_build DIR [cmake options...]: configures DIR once and builds everything.
qx_build() {
  local dir=$1
  shift
  cmake -S "$qx_root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "${QX_JOBS:-$(nproc)}"
}
