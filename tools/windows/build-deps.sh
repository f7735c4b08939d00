#!/usr/bin/env bash
# Builds what the Windows programs link, for x86_64-w64-mingw32, into a prefix
# under the build tree: SQLite (its amalgamation made from Debian's source
# package with tclsh) and googletest (from /usr/src/googletest, Debian's
# googletest package). The sources of SQLite come from Debian's archive
# through apt-get source, with a deb-src list and an apt state of the build's
# own (the machine's /etc/apt is left alone); apt checks them against the
# archive's signed index. nlohmann-json, header-only, is copied from Debian's
# nlohmann-json3-dev with its CMake files (which find it beside them), so
# that no header of the Linux host is on the cross build's path. Each part
# is built once and then kept.
#   tools/windows/build-deps.sh DEPS-DIR [JOBS]
# Leaves the prefix in DEPS-DIR/prefix.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
deps=$(mkdir -p "$1" && cd "$1" && pwd)
jobs=${2:-$(nproc)}
prefix="$deps/prefix"
triplet=x86_64-w64-mingw32
cc=$triplet-gcc-posix
mirror=${HK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=${HK_DEBIAN_SUITE:-bookworm}
mkdir -p "$prefix/include" "$prefix/lib"

# apt with a state, a cache and a source list of its own.
apt_dir="$deps/apt"
apt_opts=(-o "Dir::State=$apt_dir/state" -o "Dir::State::status=/var/lib/dpkg/status"
          -o "Dir::Cache=$apt_dir/cache" -o "Dir::Etc::SourceList=$apt_dir/sources.list"
          -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d" -o "Debug::NoLocking=1"
          -o "APT::Get::AllowUnauthenticated=false" -o "Acquire::AllowInsecureRepositories=false")
apt_ready=0
debian_source() {  # debian_source PACKAGE: unpacks Debian's source package in the current directory
  if [ $apt_ready -eq 0 ]; then
    mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" \
      >"$apt_dir/sources.list"
    apt-get "${apt_opts[@]}" -q update >"$apt_dir/update.log" 2>&1 ||
      { cat "$apt_dir/update.log" >&2; exit 1; }
    apt_ready=1
  fi
  apt-get "${apt_opts[@]}" -q source --only-source "$1" >"source-$1.log" 2>&1 ||
    { cat "source-$1.log" >&2; exit 1; }
  # The package must have come from the list above, nothing else.
  grep -q "^Get:[0-9]* $mirror $suite/main $1 " "source-$1.log" ||
    { echo "apt-get source $1 did not fetch from $mirror $suite:" >&2; cat "source-$1.log" >&2; exit 1; }
}

toolchain="$top/cmake/mingw-w64-x86_64.cmake"

# Of the options Debian's libsqlite3 is built with, the one the tests use
# (the dbstat table, to find a page to damage); a change of options builds
# SQLite again.
sqlite_options="-DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_ENABLE_DBSTAT_VTAB"
if [ ! -f "$prefix/lib/libsqlite3.a" ] || [ "$(cat "$prefix/lib/sqlite-options" 2>/dev/null)" != "$sqlite_options" ]; then
  start=$SECONDS
  rm -rf "$deps/sqlite" && mkdir -p "$deps/sqlite" && cd "$deps/sqlite"
  debian_source sqlite3
  src=$(find . -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
  mkdir amalgamation && cd amalgamation
  # The amalgamation is made by host tools (lemon, mkkeywordhash, tclsh);
  # only the result is cross-compiled.
  "../$src/configure" --disable-tcl >configure.log 2>&1 || { tail -n 30 configure.log >&2; exit 1; }
  make -j "$jobs" sqlite3.c >make.log 2>&1 || { tail -n 30 make.log >&2; exit 1; }
  # shellcheck disable=SC2086  # the options are words
  "$cc" -O2 $sqlite_options -c sqlite3.c -o sqlite3.o
  $triplet-ar rcs libsqlite3.a sqlite3.o
  cp sqlite3.h sqlite3ext.h "$prefix/include/"
  cp libsqlite3.a "$prefix/lib/"
  echo "$sqlite_options" >"$prefix/lib/sqlite-options"
  echo "SQLite ($src, Debian $suite) built in $((SECONDS - start)) s"
fi

if [ ! -f "$prefix/lib/libgtest.a" ]; then
  start=$SECONDS
  rm -rf "$deps/googletest-build"
  cmake -S /usr/src/googletest -B "$deps/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON \
        -DHK_WINDOWS_PREFIX="$prefix" >"$deps/googletest-configure.log" 2>&1 ||
    { cat "$deps/googletest-configure.log" >&2; exit 1; }
  cmake --build "$deps/googletest-build" -j "$jobs" >"$deps/googletest-build.log" 2>&1 ||
    { tail -n 30 "$deps/googletest-build.log" >&2; exit 1; }
  cmake --install "$deps/googletest-build" >/dev/null
  echo "googletest built in $((SECONDS - start)) s"
fi

# xxHash is used header only (Debian's libxxhash-dev): its header is all a
# Windows build needs.
if ! cmp -s /usr/include/xxhash.h "$prefix/include/xxhash.h"; then
  mkdir -p "$prefix/include"
  cp /usr/include/xxhash.h "$prefix/include/"
fi

if [ ! -f "$prefix/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" ]; then
  mkdir -p "$prefix/share/cmake"
  cp -R /usr/include/nlohmann "$prefix/include/"
  cp -R /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
fi
