#!/usr/bin/env bash
# One check of the installed SDK:
#
#   sdk-check.sh SETTINGS STEP [native|win32|win64]
#
# SETTINGS is the sdk.env that the CMake project of this folder writes: the
# source tree, the three build trees, the tools and the version. Exit status 0
# when the check passes, 77 when it cannot run on this machine (CTest shows it
# as skipped, with the reason), anything else when it fails.

# Variables come from SETTINGS; "A && B || fail" is meant as it reads.
# shellcheck disable=SC2154,SC2015
set -euo pipefail
# shellcheck source=/dev/null
. "$1"
# shellcheck source=scripts/lib/printer-sim.sh
. "$source_dir/scripts/lib/printer-sim.sh"
step=$2
preset=${3:-}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

major=${version%%.*}
prefix=$work/prefix/$preset
case $preset in
  native) build=$native_build ;;
  win32) build=$win32_build ;;
  win64) build=$win64_build ;;
  *) build= ;;
esac
# A Windows build's toolchain and binutils, the Wine of its width, its pointer
# size, and the clang target of an MSVC host of that width.
case $preset in
  win32)
    toolchain=$win32_toolchain pe_objdump=$win32_objdump pe_nm=$win32_nm
    pe_dlltool=$win32_dlltool pe_cc=$win32_cc
    wine_run=$source_dir/cmake/wine-run pointer_size=4 msvc_target=i686-pc-windows-msvc
    pe_format=pei-i386 dlltool_machine=i386 lld_machine=x86
    ;;
  win64)
    toolchain=$win64_toolchain pe_objdump=$win64_objdump pe_nm=$win64_nm
    pe_dlltool=$win64_dlltool pe_cc=$win64_cc
    wine_run=$source_dir/cmake/wine64-run pointer_size=8 msvc_target=x86_64-pc-windows-msvc
    pe_format=pei-x86-64 dlltool_machine=i386:x86-64 lld_machine=x64
    ;;
esac
sim=$native_build/quillor-printer-sim
# The release archive of a Windows preset, unpacked by the step "unpack".
unpacked=$work/unpacked-$preset/quillor-$version-$preset

# The files that an install or an archive of PRESET holds, sorted.
expected_files() {
  sed -e "s/@VERSION@/$version/g" -e "s/@MAJOR@/$major/g" "$source_dir/tests/sdk/$1-files.txt" |
    LC_ALL=C sort
}

# name@bytes for every export.
exports_decorated() {
  awk '/^[A-Za-z]/ { print $1 "@" $3 }' "$source_dir/module/quillor.exports" | LC_ALL=C sort
}
exports_plain() {
  awk '/^[A-Za-z]/ { print $1 }' "$source_dir/module/quillor.exports" | LC_ALL=C sort
}

# Names that PE image FILE imports from DLL, sorted.
pe_imports() {
  "$pe_objdump" -p "$1" |
    awk -v dll="$2" '
      /DLL Name:/ { inside = (tolower($3) == tolower(dll)); next }
      inside && NF == 0 { inside = 0 }
      inside && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print $3 }' | LC_ALL=C sort
}

# Fails unless PE image FILE is built for the preset's machine: 64-bit Wine
# would run a 32-bit program too.
expect_pe_format() {
  local format
  format=$("$pe_objdump" -f "$1" | sed -n 's/.*file format //p')
  [ "$format" = "$pe_format" ] || fail "$1 is $format, not $pe_format"
}

# DLLs that PE image FILE imports, lowercased and sorted.
pe_dlls() {
  "$pe_objdump" -p "$1" | awk '/DLL Name:/ { print tolower($3) }' | LC_ALL=C sort -u
}

same_lists() { # what, expected, actual
  if [ "$2" != "$3" ]; then
    diff -u <(printf '%s\n' "$2") <(printf '%s\n' "$3") >&2 || true
    fail "$1 differ from what is expected (- expected, + actual)"
  fi
}

# Starts the virtual printer on an ephemeral port of 127.0.0.1, with the
# options given, and sets printer_port. One printer runs at a time; it stops
# with stop_printer or when the check ends.
printer_pid=
stop_printer() {
  printer_sim_stop "$printer_pid"
  printer_pid=
}
trap stop_printer EXIT
start_printer() {
  if [ ! -x "$sim" ]; then
    echo "SKIPPED: the virtual printer is not built ($sim does not exist)"
    exit 77
  fi
  local log=$work/printer-$preset-$step
  printer_sim_start "$log.out" "$log.log" 1 "$sim" --listen 127.0.0.1:0 "$@" ||
    fail "the virtual printer did not start listening"
  printer_pid=$printer_sim_pid
  printer_port=$(printer_sim_address "$log.out")
  printer_port=${printer_port##*:}
}

# The example host of PRESET as a command: under Wine for Windows.
if [ "$preset" = win32 ] || [ "$preset" = win64 ]; then
  example=("$wine_run" "$work/example-$preset/print-font-settings.exe")
else
  example=("$work/example-native/print-font-settings")
fi

case $step in
install)
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  ;;

files)
  actual=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
  same_lists "the installed files" "$(expected_files "$preset")" "$actual"
  if [ "$preset" != native ]; then
    expect_pe_format "$prefix/bin/Quillor.dll"
  fi
  ;;

linux-library)
  # The soname carries the major version; the links lead to the one file.
  soname=$("$objdump" -p "$prefix/lib/libquillor.so.$version" | awk '$1 == "SONAME" { print $2 }')
  [ "$soname" = "libquillor.so.$major" ] || fail "soname is '$soname', not libquillor.so.$major"
  [ "$(readlink "$prefix/lib/libquillor.so")" = "libquillor.so.$major" ] ||
    fail "libquillor.so does not link to libquillor.so.$major"
  [ "$(readlink "$prefix/lib/libquillor.so.$major")" = "libquillor.so.$version" ] ||
    fail "libquillor.so.$major does not link to libquillor.so.$version"
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  [ "$(pkg-config --modversion quillor)" = "$version" ] || fail "pkg-config gives another version"
  include_dir=$(pkg-config --cflags-only-I quillor | sed 's/^-I//; s/ *$//')
  lib_dir=$(pkg-config --libs-only-L quillor | sed 's/^-L//; s/ *$//')
  [ "$(realpath "$include_dir")" = "$(realpath "$prefix/include")" ] ||
    fail "pkg-config's include directory is $include_dir"
  [ "$(realpath "$lib_dir")" = "$(realpath "$prefix/lib")" ] ||
    fail "pkg-config's library directory is $lib_dir"
  [ "$(pkg-config --libs-only-l quillor | sed 's/ *$//')" = "-lquillor" ] ||
    fail "pkg-config does not link -lquillor"
  ;;

tools)
  # In an installed tree and in the unpacked archive, the command finds the
  # library beside it (bin/../lib) and nothing in the build tree, and runs;
  # the virtual printer needs no library path at all.
  unpacked=$work/tools-archive
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  cpack --config "$build/CPackConfig.cmake" -B "$unpacked/packages" >/dev/null
  tar -xzf "$unpacked/packages/quillor-$version-linux-$(uname -m).tar.gz" -C "$unpacked"
  for tree in "$prefix" "$unpacked/quillor-$version-linux-$(uname -m)"; do
    runpath() { "$objdump" -p "$1" | awk '$1 == "RUNPATH" || $1 == "RPATH" { print $1 " " $2 }'; }
    # shellcheck disable=SC2016 # $ORIGIN is for the dynamic linker, not the shell
    [ "$(runpath "$tree/bin/quillor")" = 'RUNPATH $ORIGIN/../lib' ] ||
      fail "$tree/bin/quillor has '$(runpath "$tree/bin/quillor")', not RUNPATH \$ORIGIN/../lib"
    [ -z "$(runpath "$tree/bin/quillor-printer-sim")" ] ||
      fail "$tree/bin/quillor-printer-sim has '$(runpath "$tree/bin/quillor-printer-sim")'"
    library=$(env -u LD_LIBRARY_PATH ldd "$tree/bin/quillor" | awk '$1 == "libquillor.so.'"$major"'" { print $3 }')
    [ "$(realpath "$library")" = "$(realpath "$tree/lib/libquillor.so.$version")" ] ||
      fail "$tree/bin/quillor runs with '$library', not the library beside it"
    [ "$(env -u LD_LIBRARY_PATH "$tree/bin/quillor" --version)" = "quillor $version" ] ||
      fail "$tree/bin/quillor --version does not say quillor $version"
    got=$(env -u LD_LIBRARY_PATH "$tree/bin/quillor" --port 'sim?state=' get 2>&1) ||
      fail "$tree/bin/quillor get failed: $got"
    grep -q '^setting 111: *0$' <<<"$got" || fail "$tree/bin/quillor get printed: $got"
  done
  ;;

windows-command)
  # In the installed tree and in the unpacked zip, quillor.exe lies beside
  # Quillor.dll, loads it from there and runs under Wine; it imports no DLL
  # but Windows' own.
  unpacked=$work/windows-command
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  cpack --config "$build/CPackConfig.cmake" -B "$unpacked/packages" >/dev/null
  unzip -q "$unpacked/packages/quillor-$version-$preset.zip" -d "$unpacked"
  for tree in "$prefix" "$unpacked/quillor-$version-$preset"; do
    expect_pe_format "$tree/bin/quillor.exe"
    same_lists "the DLLs that $tree/bin/quillor.exe imports" \
      "$(printf '%s\n' advapi32.dll bcrypt.dll kernel32.dll msvcrt.dll setupapi.dll shell32.dll ws2_32.dll)" \
      "$(pe_dlls "$tree/bin/quillor.exe")"
    got=$("$wine_run" "$tree/bin/quillor.exe" --port 'sim?state=' get 2>&1) ||
      fail "$tree/bin/quillor.exe get failed: $got"
    grep -q '^setting 111: *0'$'\r''*$' <<<"$got" || fail "$tree/bin/quillor.exe get printed: $got"
  done
  ;;

import-libraries)
  # Both import libraries define, for every export, the names that a caller's
  # compiler refers to, and nothing else: on 32-bit Windows the decorated
  # names of a __stdcall declaration, on 64-bit Windows the plain names.
  if [ "$preset" = win32 ]; then
    expected_imp=$(exports_decorated | sed 's/^/__imp__/')
    expected_thunks=$(exports_decorated | sed 's/^/_/')
    thunk_pattern='^_[A-Za-z]'
  else
    expected_imp=$(exports_plain | sed 's/^/__imp_/')
    expected_thunks=$(exports_plain)
    thunk_pattern='^[A-Za-z]'
  fi
  for library in libQuillor.dll.a Quillor.lib; do
    symbols=$("$pe_nm" "$prefix/lib/$library")
    same_lists "$library's import symbols" "$expected_imp" \
      "$(awk '$2 == "I" && $3 ~ /^__imp_/ { print $3 }' <<<"$symbols" | LC_ALL=C sort -u)"
    same_lists "$library's call thunks" "$expected_thunks" \
      "$(awk -v pattern="$thunk_pattern" '$2 == "T" && $3 ~ pattern { print $3 }' <<<"$symbols" |
        LC_ALL=C sort -u)"
  done
  # The module definition file is the one that both were made from, not the
  # DLL's own link-time one (whose "Initialize = Initialize@4" a host cannot
  # use).
  cmp -s "$prefix/lib/Quillor.def" "$build/module/Quillor-decorated.def" ||
    fail "lib/Quillor.def is not the list that the import libraries were made from"
  ;;

unpack)
  rm -rf "$work/unpacked-$preset"
  mkdir -p "$work/unpacked-$preset"
  cpack --config "$build/CPackConfig.cmake" -B "$work/unpacked-$preset/packages" >/dev/null
  unzip -q "$work/unpacked-$preset/packages/quillor-$version-$preset.zip" -d "$work/unpacked-$preset"
  ;;

doc-links)
  # Every relative link of the archive's documents leads to a file of the
  # archive (and a #fragment to a heading of it).
  "$python" "$source_dir/tests/sdk/doc-links.py" "$unpacked" README.md docs/host-guide.md \
    tools/README.md examples/README.md
  ;;

notices)
  # The archive's notices are the source tree's, and they cover every
  # component that the headers and the link maps of the build show in the
  # archive's programs and DLL.
  cmp -s "$unpacked/THIRD-PARTY-NOTICES.txt" "$source_dir/THIRD-PARTY-NOTICES.txt" ||
    fail "the archive's THIRD-PARTY-NOTICES.txt is not the source tree's"
  maps=(--map "$build/Quillor.dll.map")
  [ -f "$unpacked/bin/quillor.exe" ] && maps+=(--map "$build/quillor.exe.map")
  "$python" "$source_dir/tests/packaging/notices-test.py" --notices "$unpacked/THIRD-PARTY-NOTICES.txt" \
    --build "$build" --source "$source_dir" "${maps[@]}"
  ;;

guide-table)
  # The host guide's SDK table names every file of both Windows archives,
  # and nothing that neither holds.
  "$python" "$source_dir/tests/sdk/sdk-table.py" \
    "$work/unpacked-win32/quillor-$version-win32/docs/host-guide.md" \
    "$work/unpacked-win32/quillor-$version-win32" "$work/unpacked-win64/quillor-$version-win64"
  ;;

def-file)
  # A host that makes its own import library from the archive's lib/Quillor.def
  # with the tools that a Windows developer has: binutils' dlltool and
  # llvm-dlltool (both with -k, which maps Initialize@4 onto the export
  # Initialize), and on 64-bit Windows, where no name is decorated, the
  # MSVC librarian's "lib /def" form as lld-link offers it (/def without
  # objects writes only the import library). MSVC's librarian has no form
  # that maps a decorated name onto a plain export, so a 32-bit MSVC host
  # links the archive's Quillor.lib instead (the step msvc-caller). Each
  # import library links the caller that includes Quillor.h and calls every
  # export, which then runs under Wine against the archive's DLL.
  [ -n "$llvm_dlltool" ] && [ -n "$clang" ] && [ -n "$lld_link" ] || {
    echo "SKIPPED: llvm-dlltool, clang or lld-link is missing"
    exit 77
  }
  out=$work/def-file-$preset
  rm -rf "$out" && mkdir -p "$out"
  def=$unpacked/lib/Quillor.def
  cp "$unpacked/bin/Quillor.dll" "$out/"
  (cd "$out" && "$pe_dlltool" -m "$dlltool_machine" -k -d "$def" -l libQuillor-binutils.a)
  "$llvm_dlltool" -m "$dlltool_machine" -k -d "$def" -l "$out/Quillor-llvm.lib"
  libraries=("libQuillor-binutils.a mingw" "Quillor-llvm.lib mingw" "Quillor-llvm.lib msvc")
  if [ "$preset" = win64 ]; then
    mkdir -p "$out/lib-def"
    "$lld_link" /nologo /def:"$def" /machine:"$lld_machine" /out:"$out/lib-def/Quillor.dll"
    libraries+=("lib-def/Quillor.lib msvc")
  fi
  # The same caller as for msvc-caller, linked with no C runtime: the entry
  # point is caller_main (its symbol _caller_main on 32-bit Windows).
  mingw_entry=caller_main
  [ "$preset" = win32 ] && mingw_entry=_caller_main
  "$pe_cc" -std=c11 -Wall -Wextra -Wpedantic -Werror -ffreestanding -I"$unpacked/include" \
    -c "$source_dir/tests/sdk/msvc_caller.c" -o "$out/caller-mingw.o"
  "$clang" --target="$msvc_target" -ffreestanding -std=c11 -Wall -Wextra -Wpedantic -Werror \
    -I"$unpacked/include" -c "$source_dir/tests/sdk/msvc_caller.c" -o "$out/caller-msvc.obj"
  for i in "${!libraries[@]}"; do
    read -r library linker <<<"${libraries[i]}"
    program=$out/caller-$i-$linker.exe
    if [ "$linker" = mingw ]; then
      "$pe_cc" -nostdlib -nostartfiles -Wl,--entry,"$mingw_entry" -o "$program" "$out/caller-mingw.o" \
        "$out/$library" || fail "the MinGW host does not link with $library"
    else
      safeseh=()
      [ "$preset" = win32 ] && safeseh=(/safeseh)
      "$lld_link" /nologo "${safeseh[@]}" /entry:caller_main /subsystem:console /nodefaultlib \
        /out:"$program" "$out/caller-msvc.obj" "$out/$library" ||
        fail "the MSVC-linked host does not link with $library"
    fi
    expect_pe_format "$program"
    same_lists "the names that the host linked with $library ($linker) imports" "$(exports_plain)" \
      "$(pe_imports "$program" Quillor.dll)"
    status=0
    timeout 60 "$wine_run" "$program" || status=$?
    [ "$status" -ne 124 ] || fail "the host linked with $library ($linker) did not end within 60 s under Wine"
    [ "$status" -eq 0 ] || fail "the host linked with $library ($linker) exited with $status (see msvc_caller.c)"
  done
  ;;

msvc-caller)
  # An MSVC host: the import library and header directory that the CMake
  # package gives an MSVC project of the DLL's width, a caller compiled for
  # the MSVC ABI and linked by an MSVC-compatible linker (with /SAFESEH on
  # x86, where safe exception handler tables exist), run under Wine.
  [ -n "$clang" ] && [ -n "$lld_link" ] || {
    echo "SKIPPED: clang or lld-link is missing"
    exit 77
  }
  out=$work/msvc-caller-$preset
  rm -rf "$out"
  cmake -S "$source_dir/tests/sdk/msvc-package" -B "$out" -DQuillor_DIR="$prefix/lib/cmake/Quillor" \
    -DQUILLOR_POINTER_SIZE="$pointer_size" >/dev/null
  { read -r import_library && read -r include_dir; } <"$out/quillor-msvc.txt"
  [ "$import_library" = "$prefix/lib/Quillor.lib" ] ||
    fail "the package gives MSVC the import library '$import_library'"
  safeseh=()
  [ "$preset" = win32 ] && safeseh=(/safeseh)
  "$clang" --target="$msvc_target" -ffreestanding -std=c11 -Wall -Wextra -Wpedantic -Werror \
    -I"$include_dir" -c "$source_dir/tests/sdk/msvc_caller.c" -o "$out/msvc_caller.obj"
  "$lld_link" /nologo "${safeseh[@]}" /entry:caller_main /subsystem:console /nodefaultlib \
    /out:"$out/msvc_caller.exe" "$out/msvc_caller.obj" "$import_library"
  expect_pe_format "$out/msvc_caller.exe"
  same_lists "the DLLs that the MSVC-linked caller imports" "quillor.dll" "$(pe_dlls "$out/msvc_caller.exe")"
  same_lists "the names that the MSVC-linked caller imports" "$(exports_plain)" \
    "$(pe_imports "$out/msvc_caller.exe" Quillor.dll)"
  cp "$prefix/bin/Quillor.dll" "$out/"
  status=0
  "$wine_run" "$out/msvc_caller.exe" || status=$?
  [ "$status" -eq 0 ] || fail "the MSVC-linked caller exited with $status (see msvc_caller.c)"
  ;;

package-width)
  # The package's version file refuses a project of the other pointer size,
  # so that a 64-bit host never links the 32-bit DLL, nor the other way round.
  out=$work/package-width-$preset
  rm -rf "$out" && mkdir -p "$out"
  other_size=$((12 - pointer_size))
  status=0
  cmake -S "$source_dir/tests/sdk/msvc-package" -B "$out/build" \
    -DQuillor_DIR="$prefix/lib/cmake/Quillor" -DQUILLOR_POINTER_SIZE="$other_size" \
    >"$out/log" 2>&1 || status=$?
  [ "$status" -ne 0 ] ||
    fail "a project with $((8 * other_size))-bit pointers accepted the $preset package"
  grep -qF "version: $version ($((8 * pointer_size))bit)" "$out/log" ||
    fail "the $preset package was refused for another reason: $(cat "$out/log")"
  ;;

version-resource)
  out=$work/version-resource-$preset
  rm -rf "$out"
  cmake -S "$source_dir/tests/sdk/version" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    >/dev/null
  cmake --build "$out" >/dev/null
  # Wine's drive Z: is the Linux root. quillor.exe (in the win32 SDK alone)
  # carries the DLL's version.
  for file in "$prefix"/bin/Quillor.dll "$prefix"/bin/quillor.exe; do
    [ -f "$file" ] || continue
    "$wine_run" "$out/version_resource.exe" "Z:$file" "$version" ||
      fail "the version resource of the installed $(basename "$file") is not right"
  done
  [ "$preset" != win32 ] || [ -f "$prefix/bin/quillor.exe" ] || fail "no bin/quillor.exe"
  ;;

example-build)
  out=$work/example-$preset
  rm -rf "$out"
  if [ "$preset" != native ]; then
    # The SDK's own examples/ folder: it takes the SDK that it lies in, also
    # under a toolchain that confines find_package to its sysroot.
    cmake -S "$prefix/examples" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
  else
    cmake -S "$source_dir/examples" -B "$out" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  fi
  cmake --build "$out" >/dev/null
  found=$(sed -n 's/^Quillor_DIR:[A-Z]*=//p' "$out/CMakeCache.txt")
  [ "$found" = "$prefix/lib/cmake/Quillor" ] || fail "find_package found Quillor in '$found'"
  if [ "$preset" != native ]; then
    program=$out/print-font-settings.exe
    expect_pe_format "$program"
    same_lists "the DLLs that the example imports" \
      "$(printf '%s\n' kernel32.dll msvcrt.dll quillor.dll ws2_32.dll)" "$(pe_dlls "$program")"
    same_lists "the names that the example imports from Quillor.dll" \
      "$(printf '%s\n' Finalize GetFontSetting Initialize RegisterCallback)" \
      "$(pe_imports "$program" Quillor.dll)"
  else
    needed=$("$objdump" -p "$out/print-font-settings" | awk '$1 == "NEEDED" && $2 ~ /quillor/ { print $2 }')
    [ "$needed" = "libquillor.so.$major" ] || fail "the example needs '$needed'"
  fi
  ;;

example-pkgconfig)
  # The same host, built without CMake: flags from pkg-config alone.
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  out=$work/example-pkgconfig
  rm -rf "$out" && mkdir -p "$out"
  # shellcheck disable=SC2046
  cc -std=c11 -Wall -Wextra -Wpedantic -Wconversion -Werror $(pkg-config --cflags quillor) \
    -o "$out/print-font-settings" "$source_dir/examples/print_font_settings.c" \
    "$source_dir/examples/tcp_common.c" "$source_dir/examples/tcp_posix.c" \
    $(pkg-config --libs quillor)
  status=0
  LD_LIBRARY_PATH=$prefix/lib "$out/print-font-settings" 2>"$out/stderr" || status=$?
  [ "$status" -eq 2 ] && grep -q '^usage: ' "$out/stderr" ||
    fail "the pkg-config build did not start (status $status): $(cat "$out/stderr")"
  ;;

example)
  # The four values that the printer holds, and the five progress reports.
  out=$work/example-run-$preset
  rm -rf "$out" && mkdir -p "$out"
  printf '{"settings": {"111": 65535, "112": 258, "8": 7, "9": 0}}\n' >"$out/state.json"
  start_printer --state "$out/state.json"
  status=0
  "${example[@]}" --progress 127.0.0.1 "$printer_port" >"$out/stdout" 2>"$out/stderr" || status=$?
  [ "$status" -eq 0 ] || fail "the example exited with $status: $(cat "$out/stderr")"
  same_lists "the settings printed" \
    "$(printf 'setting %s\n' '111: 65535' '112: 258' '8: 7' '9: 0')" "$(tr -d '\r' <"$out/stdout")"
  same_lists "the progress reports" \
    "$(printf 'print-font-settings: reading the settings, %s%%\n' 0 25 50 75 100)" \
    "$(tr -d '\r' <"$out/stderr")"
  ;;

example-faults)
  # A printer that answers wrongly or goes away: status 1, nothing on
  # stdout, one line on stderr that names the result.
  out=$work/example-faults-$preset
  rm -rf "$out" && mkdir -p "$out"
  while IFS='|' read -r options message; do
    # shellcheck disable=SC2086
    start_printer $options
    status=0
    "${example[@]}" 127.0.0.1 "$printer_port" >"$out/stdout" 2>"$out/stderr" || status=$?
    stop_printer
    [ "$status" -eq 1 ] || fail "with $options the example exited with $status, not 1"
    [ ! -s "$out/stdout" ] || fail "with $options the example printed: $(cat "$out/stdout")"
    [ "$(wc -l <"$out/stderr")" -eq 1 ] && grep -qF "$message" "$out/stderr" ||
      fail "with $options the message is not one line with '$message': $(cat "$out/stderr")"
  done <<'CASES'
--garbled|cannot read the settings (-9991): the printer's answer could not be understood
--other-setting|cannot read the settings (-50): the printer refused
--drop-after 1|cannot read the settings (-60): the connection to the printer failed: the printer closed the connection
CASES
  ;;

example-no-printer)
  # Nothing listens on port 1: one line on stderr, nothing on stdout, status 1.
  out=$work/example-no-printer-$preset
  mkdir -p "$out"
  status=0
  "${example[@]}" 127.0.0.1 1 >"$out/stdout" 2>"$out/stderr" || status=$?
  [ "$status" -eq 1 ] || fail "the example exited with $status, not 1"
  [ ! -s "$out/stdout" ] || fail "the example printed: $(cat "$out/stdout")"
  [ "$(wc -l <"$out/stderr")" -eq 1 ] &&
    grep -q '^print-font-settings: cannot connect to 127.0.0.1 port 1: ' "$out/stderr" ||
    fail "the message is not the one line expected: $(cat "$out/stderr")"
  ;;

archive)
  out=$work/packages-$preset
  rm -rf "$out"
  cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
  if [ "$preset" != native ]; then
    top=quillor-$version-$preset
    archive=$out/$top.zip
    [ -f "$archive" ] || fail "no $top.zip: $(ls "$out")"
    entries=$(unzip -Z1 "$archive")
  else
    top=quillor-$version-linux-$(uname -m)
    archive=$out/$top.tar.gz
    [ -f "$archive" ] || fail "no $top.tar.gz: $(ls "$out")"
    entries=$(tar -tzf "$archive")
  fi
  outside=$(grep -v "^$top/" <<<"$entries" || true)
  [ -z "$outside" ] || fail "entries outside $top/: $outside"
  same_lists "the files in $(basename "$archive")" "$(expected_files "$preset")" \
    "$(grep -v '/$' <<<"$entries" | sed "s|^$top/||" | LC_ALL=C sort)"
  if [ "$preset" = native ]; then
    # Every relative link of every document of the Linux archive leads to a
    # file of the archive (and a #fragment to a heading of it); the Windows
    # archives' documents are followed by the step doc-links.
    mkdir -p "$out/unpacked"
    tar -xzf "$archive" -C "$out/unpacked"
    mapfile -t documents < <(cd "$out/unpacked/$top" && find . -name '*.md' | sed 's|^\./||' | LC_ALL=C sort)
    [ ${#documents[@]} -gt 0 ] || fail "$(basename "$archive") holds no Markdown document"
    "$python" "$source_dir/tests/sdk/doc-links.py" "$out/unpacked/$top" "${documents[@]}"
  fi
  ;;

*)
  fail "unknown step $step"
  ;;
esac
