#!/usr/bin/env bash
# Installs the three Debian packages on this machine as a user would
# (apt-get install ./*.deb), checks what a user and a host developer get, then
# purges them and checks that nothing of theirs is left in /usr. The machine
# is left as it was found also when a check fails: a trap purges the packages
# and whatever apt installed with them.
#
#   install-debs.sh DEB_DIR SOURCE_DIR WORK_DIR
#
# Needs root (or sudo). Fails without touching anything when one of the
# packages is installed already.
set -euo pipefail
deb_dir=$(realpath "$1")
source_dir=$(realpath "$2")
# shellcheck source=scripts/lib/printer-sim.sh
. "$source_dir/scripts/lib/printer-sim.sh"
work=$3
packages=(libquillor1 libquillor-dev quillor)

fail() {
  echo "install-debs: FAIL: $*" >&2
  exit 1
}

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
version=$(sed -n 's/^project(Quillor VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "no version in project() of CMakeLists.txt"
shopt -s nullglob
debs=("$deb_dir"/*.deb)
[ ${#debs[@]} -eq 3 ] || fail "expected the three packages in $deb_dir, found ${#debs[@]}"
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

# One run of this test at a time on a machine: another would install and
# purge the same packages under it.
exec 9>/tmp/quillor-install-debs.lock
flock -w 900 9 || fail "another run of this test holds /tmp/quillor-install-debs.lock"

installed_packages() {
  dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 == "ii" { print $2 }' |
    LC_ALL=C sort
}
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^.i'; then
    fail "$package is installed already; this test installs and purges it: remove it first"
  fi
done
installed_packages >"$work/packages-before"

# Paths of the packages that exist before: those stay after the purge.
for deb in "${debs[@]}"; do
  dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | sed '/^$/d'
done | LC_ALL=C sort -u >"$work/package-paths"
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || echo "$path"
done <"$work/package-paths" >"$work/new-paths"

apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300)
printer_pid=
purged=
cleanup() {
  status=$?
  printer_sim_stop "$printer_pid"
  if [ -z "$purged" ]; then
    # The packages and everything apt installed with them.
    installed_packages >"$work/packages-now"
    mapfile -t added < <(LC_ALL=C comm -13 "$work/packages-before" "$work/packages-now")
    if [ ${#added[@]} -gt 0 ]; then
      echo "install-debs: purging ${added[*]}"
      "${apt[@]}" purge "${added[@]}" >"$work/purge.log" 2>&1 ||
        echo "install-debs: purging failed: see $work/purge.log; purge ${added[*]} by hand" >&2
    fi
  fi
  exit "$status"
}
trap cleanup EXIT

echo "install-debs: apt-get install ${debs[*]##*/}"
"${apt[@]}" install "${debs[@]}" >"$work/install.log" 2>&1 ||
  fail "apt-get install failed: $(tail -n 5 "$work/install.log")"
for package in "${packages[@]}"; do
  dpkg -L "$package" >>"$work/installed-paths"
done

# Each package carries the third-party notices beside its copyright file
# (compressed, as Debian compresses larger documents), and the copyright file
# names the components.
for package in "${packages[@]}"; do
  notices=$(ls /usr/share/doc/"$package"/THIRD-PARTY-NOTICES.txt* 2>/dev/null | head -n 1)
  [ -n "$notices" ] || fail "$package ships no /usr/share/doc/$package/THIRD-PARTY-NOTICES.txt"
  zcat -f "$notices" | cmp -s - "$source_dir/THIRD-PARTY-NOTICES.txt" ||
    fail "$notices is not the source tree's THIRD-PARTY-NOTICES.txt"
  for component in CLI11 nlohmann/json "Terminus Font"; do
    grep -qF "$component" "/usr/share/doc/$package/copyright" ||
      fail "/usr/share/doc/$package/copyright does not name $component"
  done
done

# The command, its version and the library it runs with.
[ "$(command -v quillor)" = /usr/bin/quillor ] || fail "quillor is $(command -v quillor)"
[ "$(quillor --version)" = "quillor $version" ] ||
  fail "quillor --version says '$(quillor --version)', not 'quillor $version'"
! readelf -d /usr/bin/quillor | grep -qE 'RUNPATH|RPATH' ||
  fail "/usr/bin/quillor has a RUNPATH: $(readelf -d /usr/bin/quillor | grep -E 'RUNPATH|RPATH')"
library=$(ldd /usr/bin/quillor | awk '$1 == "libquillor.so.1" { print $3 }')
[ "$(realpath "$library")" = "$(realpath "$(dpkg -L libquillor1 | grep '/libquillor\.so\.1$')")" ] ||
  fail "quillor runs with '$library', not libquillor1's library"

# The manuals and the completion.
for page in quillor quillor-printer-sim; do
  found=$(man -w "$page" 2>&1) || fail "man -w $page: $found"
  [ "$found" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page gives $found"
done
offered=$(bash -c '. /usr/share/bash-completion/bash_completion
  __load_completion quillor && complete -p quillor')
[ "$offered" = "complete -F _quillor quillor" ] || fail "bash does not load quillor's completion"

# The development package: pkg-config, and a find_package(Quillor) host
# built against /usr alone and run against the installed virtual printer.
[ "$(pkg-config --modversion quillor)" = "$version" ] ||
  fail "pkg-config --modversion quillor says '$(pkg-config --modversion quillor 2>&1)'"
cmake -S "$source_dir/examples" -B "$work/example" >"$work/example.log" 2>&1 ||
  fail "configuring the example host failed: $(tail -n 5 "$work/example.log")"
cmake --build "$work/example" >>"$work/example.log" 2>&1 ||
  fail "building the example host failed: $(tail -n 5 "$work/example.log")"
found=$(sed -n 's/^Quillor_DIR:[A-Z]*=//p' "$work/example/CMakeCache.txt")
[ "$found" = "$(dirname "$(dpkg -L libquillor-dev | grep '/QuillorConfig\.cmake$')")" ] ||
  fail "find_package(Quillor) found '$found', not libquillor-dev's package"

printer_sim_start "$work/printer.out" "$work/printer.log" 1 \
  /usr/bin/quillor-printer-sim --listen 127.0.0.1:0 || fail "quillor-printer-sim did not start"
printer_pid=$printer_sim_pid
port=$(printer_sim_address "$work/printer.out")
port=${port##*:}
fresh=$(printf 'setting %s\n' '111: 0' '112: 1' '8: 2' '9: 3')
got=$("$work/example/print-font-settings" 127.0.0.1 "$port" 2>&1) ||
  fail "the example host failed: $got"
[ "$got" = "$fresh" ] || fail "the example host printed: $got"
got=$(quillor --port "tcp://127.0.0.1:$port" get 2>&1) || fail "quillor get failed: $got"
# quillor aligns the values: compare with single blanks.
[ "$(tr -s ' ' <<<"$got")" = "$(printf 'port: tcp://127.0.0.1:%s\n%s' "$port" "$fresh")" ] ||
  fail "quillor get printed: $got"
# The picture of a page, through the libpng and zlib that quillor loads only
# then (the package depends on both by name).
got=$(quillor --port "sim?state=$work/sim-state.json" test-print --preview "$work/page.png" 2>&1) ||
  fail "quillor test-print --preview failed: $got"
[ "$(head -c 4 "$work/page.png" | od -An -tx1 | tr -d ' ')" = 89504e47 ] ||
  fail "quillor test-print --preview wrote no PNG picture: $got"

# Purged, nothing of theirs is left: every path that the packages brought
# is gone again, and the machine has the packages it had.
printer_sim_stop "$printer_pid"
printer_pid=
echo "install-debs: apt-get purge ${packages[*]}"
"${apt[@]}" purge "${packages[@]}" >"$work/purge.log" 2>&1 ||
  fail "apt-get purge failed: $(tail -n 5 "$work/purge.log")"
installed_packages >"$work/packages-after"
if ! LC_ALL=C comm -3 "$work/packages-before" "$work/packages-after" >"$work/packages-changed" ||
  [ -s "$work/packages-changed" ]; then
  fail "the installed packages differ from before: $(tr '\n' ' ' <"$work/packages-changed")"
fi
purged=yes
left=()
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    grep -qxF "$path" "$work/new-paths" && left+=("$path")
  fi
done < <(LC_ALL=C sort -u "$work/installed-paths")
[ ${#left[@]} -eq 0 ] || fail "left in /usr after the purge: ${left[*]}"
echo "install-debs: installed, checked and purged $(wc -l <"$work/installed-paths") paths of ${packages[*]}"
