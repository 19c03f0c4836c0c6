#!/bin/sh
# SPDX-License-Identifier: MIT
# The Debian package and the installed tree, as a packager makes and uses them:
#   package-test.sh build     configure and build a release tree for /usr with the interpreter
#                             under lib/kelpot, install it into a DESTDIR, make the .deb
#   package-test.sh destdir   the DESTDIR install: its files, its man pages, the job run by it
#   package-test.sh unpacked  the .deb: its control fields and files; unpacked, it runs the job
#   package-test.sh installed as root: dpkg -i into a throwaway root with its own package
#                             database, its kelpot runs the job, dpkg -P leaves nothing behind
#   package-test.sh notices   every library the linker put into each program has a stanza
#                             of its own in the package's copyright file (check-notices.py,
#                             reading the build's link maps)
#   package-test.sh lintian   lintian finds no error or warning (where lintian is installed)
# Environment: KELPOT_SOURCE_DIR, KELPOT_PACKAGE_DIR (the work folder), KELPOT_PACKAGE_JOBS.
# Exit 77: skipped, with the reason on standard output.
set -eu
step=$1
src=${KELPOT_SOURCE_DIR:?}
work=${KELPOT_PACKAGE_DIR:?}
build=$work/build
destdir=$work/destdir
deb=$work/kelpot.deb

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
need_deb() { [ -f "$deb" ] || fail "no package was built (the build step failed)"; }

# Where the packaged programs are, below the root of an installed tree.
bin=usr/bin
interpreter=usr/lib/kelpot/kelpot/command
man1=usr/share/man/man1
completion=usr/share/bash-completion/completions/kelpot

# A folder of archives, made with Python's zipfile: two with a description (one of them under
# a long host name), the job's expected result written beside them as *.expected.
make_folder() {
  mkdir -p "$1"
  python3 - "$1" <<'EOF'
import os, sys, zipfile
d = sys.argv[1]
for name, diz in (("GAMES.ZIP", b"GAMES OF 1993\r\n"), ("Long Name.zip", b"A LONG ONE\r\n")):
    with zipfile.ZipFile(os.path.join(d, name), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("FILE_ID.DIZ", diz)
        z.writestr("README.TXT", b"x" * 1000)
    short = "GAMES" if name == "GAMES.ZIP" else "LONGNA~1"
    with open(os.path.join(d, short + ".expected"), "wb") as f:
        f.write(diz)
EOF
}

# Runs KELPOT in FOLDER headless with the PATH given, answering Y at the dialog and pressing
# a key now and then for the waits; checks the descriptions it made and what it left.
run_job() {
  kelpot=$1 folder=$2 path=$3
  make_folder "$folder"
  status=0
  (
    cd "$folder" &&
      { printf Y; while sleep 0.2; do printf ' ' 2>/dev/null || exit 0; done; } |
      env -i HOME="$folder" PATH="$path" KELPOT_DISPLAY=none timeout 60 "$kelpot" >"$folder.out" 2>&1
  ) || status=$?
  [ "$status" -eq 0 ] || { cat "$folder.out"; fail "$kelpot exited with status $status"; }
  for expected in "$folder"/*.expected; do
    diz=${expected%.expected}.DIZ
    [ -f "$diz" ] || { ls -la "$folder"; fail "$kelpot made no $(basename "$diz")"; }
    cmp -s "$expected" "$diz" || fail "$(basename "$diz") differs from the archive's FILE_ID.DIZ"
  done
  for left in KELPOT.ERR TARNEL.SEQ TARNEL2.SEQ FILE_ID.DIZ; do
    [ ! -e "$folder/$left" ] || fail "$kelpot left $left behind"
  done
  echo "job run by $kelpot: ok"
}

# The documents of an installed tree at ROOT: the README compressed as Debian's tools do it
# (gzip -9n), and every link in it to the web, within the page or to an installed document.
check_docs() {
  doc=$1/usr/share/doc/kelpot
  [ -f "$doc/README.md.gz" ] || fail "usr/share/doc/kelpot/README.md.gz is not installed"
  [ ! -e "$doc/README.md" ] || fail "usr/share/doc/kelpot/README.md is installed uncompressed"
  gzip -t "$doc/README.md.gz" || fail "README.md.gz is not gzip"
  # -n: no name and no time stamp in the header (bytes 4 to 7 are the time).
  [ "$(od -An -tx1 -j3 -N5 "$doc/README.md.gz" | tr -d ' ')" = 0000000000 ] ||
    fail "README.md.gz holds a name or a time stamp (not gzip -n)"
  gzip -dc "$doc/README.md.gz" | grep -oE '\]\([^)]*\)' | sed 's/^](//; s/)$//' | sort -u |
    while read -r target; do
      case $target in
        http://* | https://* | mailto:* | '#'*) ;;
        *) [ -e "$doc/$target" ] || fail "the installed README links to $target, which is not installed" ;;
      esac
    done
}

# The programs and the man pages of an installed tree at ROOT; each page renders cleanly.
check_tree() {
  root=$1
  check_docs "$root"
  for f in $bin/kelpot $bin/pkunzip $interpreter; do
    [ -x "$root/$f" ] || fail "$f is not installed"
  done
  [ -f "$root/$completion" ] || fail "$completion is not installed"
  bash -n "$root/$completion" || fail "$completion is not valid bash"
  for page in kelpot pkunzip; do
    [ -f "$root/$man1/$page.1.gz" ] || fail "$man1/$page.1.gz is not installed"
    gzip -t "$root/$man1/$page.1.gz" || fail "$page.1.gz is not gzip"
    st=0
    "$src/tests/man/check-man.sh" "$root/$man1/$page.1.gz" || st=$?
    [ "$st" -eq 0 ] || [ "$st" -eq 77 ] || fail "$page(1) does not render cleanly"
  done
}

case $step in
build)
  command -v dpkg-shlibdeps >/dev/null 2>&1 || skip "dpkg-shlibdeps (dpkg-dev) is not installed"
  mkdir -p "$work"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELPOT_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBEXECDIR=lib/kelpot >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "configure"; }
  cmake --build "$build" -j "${KELPOT_PACKAGE_JOBS:-4}"
  rm -rf "$destdir" "$deb"
  DESTDIR=$destdir cmake --install "$build" >/dev/null
  (cd "$build" && rm -f kelpot_*.deb && cpack -G DEB >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack -G DEB"; }
  set -- "$build"/kelpot_*_*.deb
  [ $# -eq 1 ] && [ -f "$1" ] || fail "cpack made no kelpot_<version>_<arch>.deb"
  arch=$(dpkg --print-architecture 2>/dev/null || echo amd64)
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  [ "$(basename "$1")" = "kelpot_${version}_${arch}.deb" ] || fail "package named $(basename "$1")"
  cp "$1" "$deb"
  echo "built $(basename "$1")"
  ;;

destdir)
  [ -d "$destdir" ] || fail "no DESTDIR install (the build step failed)"
  check_tree "$destdir"
  rm -rf "$work/destdir-job"
  # The install's bin folder on PATH, for pkunzip.
  run_job "$destdir/$bin/kelpot" "$work/destdir-job" "$destdir/$bin:/usr/bin:/bin"
  ;;

unpacked)
  need_deb
  command -v dpkg-deb >/dev/null 2>&1 || skip "dpkg-deb is not installed"
  for field in Package Version Architecture Maintainer Section Priority Depends Description; do
    value=$(dpkg-deb -f "$deb" "$field")
    [ -n "$value" ] || fail "the control file has no $field"
  done
  [ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "Section is not utils"
  # The static tools need nothing; kelpot itself links the C and C++ runtime.
  dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "Depends names no libc6"
  dpkg-deb -c "$deb" >"$work/contents"
  for f in $bin/kelpot $bin/pkunzip $interpreter $man1/kelpot.1.gz $man1/pkunzip.1.gz $completion \
           usr/share/doc/kelpot/copyright usr/share/doc/kelpot/changelog.gz \
           usr/share/doc/kelpot/README.md.gz; do
    grep -q " \./$f\$" "$work/contents" || fail "the package holds no $f"
  done
  ! grep -q ' \./usr/local' "$work/contents" || fail "the package installs into /usr/local"
  rm -rf "$work/unpacked" "$work/unpacked-job"
  dpkg-deb -x "$deb" "$work/unpacked"
  check_tree "$work/unpacked"
  run_job "$work/unpacked/$bin/kelpot" "$work/unpacked-job" "$work/unpacked/$bin:/usr/bin:/bin"
  ;;

installed)
  need_deb
  [ "$(id -u)" -eq 0 ] || skip "not root: dpkg sets the owners of the files it installs"
  command -v dpkg >/dev/null 2>&1 || skip "dpkg is not installed"
  # A throwaway root with a package database of its own: the machine's own database, its
  # lock and its /usr are never touched, so a kelpot installed by the user stays as it is and
  # nothing appears on another test's PATH. The machine's installed packages are copied in
  # (their status and file lists, kelpot's own left out), so that the package's
  # dependencies are checked, and its files against every other package's, as on the machine.
  root=$work/root
  admin=$root/var/lib/dpkg
  rm -rf "$root"
  mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
  : >"$admin/available"
  if [ -f /var/lib/dpkg/status ]; then
    awk -v RS= -v ORS='\n\n' '!/^Package: kelpot\n/' /var/lib/dpkg/status >"$admin/status"
    find /var/lib/dpkg/info -maxdepth 1 -name '*.list' ! -name 'kelpot.list' \
      ! -name 'kelpot:*.list' -exec cp -t "$admin/info" {} +
  else
    : >"$admin/status"
  fi
  dpkg_root() { dpkg --root="$root" "$@"; }
  dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' >"$work/paths"
  dpkg_root -i "$deb" >"$work/dpkg-i.log" 2>&1 || { cat "$work/dpkg-i.log"; fail "dpkg -i"; }
  dpkg_root -s kelpot 2>/dev/null | grep -q '^Status: install ok installed' || fail "not installed"
  check_tree "$root"
  if command -v man >/dev/null 2>&1; then
    [ "$(MANPATH=$root/usr/share/man man -w kelpot 2>/dev/null)" = "$root/$man1/kelpot.1.gz" ] ||
      fail "man kelpot does not find kelpot(1)"
  fi
  rm -rf "$work/installed-job"
  # The installed kelpot appends its own folder to the PATH its commands get: pkunzip is
  # found there.
  run_job "$root/$bin/kelpot" "$work/installed-job" /usr/bin:/bin
  dpkg_root -P kelpot >"$work/dpkg-p.log" 2>&1 || { cat "$work/dpkg-p.log"; fail "dpkg -P"; }
  ! dpkg_root -s kelpot 2>/dev/null | grep -q '^Status: install ok installed' || fail "still installed"
  # Every file the package brought is gone, and the folders only it used.
  while read -r p; do
    if [ -d "$root$p" ]; then
      case $p in
        */kelpot | */kelpot/*) fail "$p is left after dpkg -P" ;;
      esac
    elif [ -e "$root$p" ] || [ -L "$root$p" ]; then
      fail "$p is left after dpkg -P"
    fi
  done <"$work/paths"
  rm -rf "$root"
  echo "installed into a throwaway root, run and purged cleanly"
  ;;

notices)
  need_deb
  # Debian's own Python, where python3-debian is installed.
  py=/usr/bin/python3
  [ -x "$py" ] || py=python3
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/kelpot/copyright >"$work/copyright" ||
    fail "the package holds no usr/share/doc/kelpot/copyright"
  for program in kelpot pkunzip command; do
    [ -f "$build/link-maps/$program.map" ] || fail "the build wrote no link map of $program"
  done
  "$py" "$src/tests/package/check-notices.py" "$work/copyright" "$build" \
    "$build/link-maps/kelpot.map" "$build/link-maps/pkunzip.map" "$build/link-maps/command.map"
  ;;

lintian)
  need_deb
  command -v lintian >/dev/null 2>&1 || skip "lintian is not installed"
  st=0
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || st=$?
  grep -v 'running with root privileges' "$work/lintian.log" || true
  [ "$st" -eq 0 ] || fail "lintian reports errors or warnings"
  echo "lintian: no errors or warnings"
  ;;

*)
  fail "unknown step $step"
  ;;
esac
