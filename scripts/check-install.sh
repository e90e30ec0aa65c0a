#!/usr/bin/env bash
# The installation as an administrator and a student meet it: `cmake --install` into a fresh
# prefix, which is then made read-only (as under /usr, owned by another account); an ordinary user
# (made with useradd when this runs as root) starts the program on an X server of its own, adds a
# student and types the first lesson. The first start must make the user's database from the
# installation's template, and the exercise must be stored there, the installation untouched; then
# root runs it and adds a student, and the installation stays byte for byte as installed.
# Besides: the tree's layout and RUNPATH, the runtime packages (install-deps.sh --list-runtime)
# holding every library the program and its library need, the admin tools' --help and
# --version, the desktop entry and metainfo validated, the licence, copyright file and manual pages,
# the one line the program says without a display.
# Usage: check-install.sh BUILD-DIR [OUTPUT-DIR]   (the tree listing and a screenshot go there)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
out=${2:-$build/install-check}
mkdir -p "$out"
. "$root/scripts/vx-drive.sh"

fail() {
  echo "check-install: $*" >&2
  exit 1
}
for tool in xvfb-run xdotool desktop-file-validate appstreamcli readelf iconv; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

# Another account must reach the prefix: a folder of its own under /tmp, not the tests' scratch.
work=$(mktemp -d /tmp/vx-install.XXXXXX)
chmod 755 "$work"
cleanup() {
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The copy of the driving helpers the other account sources: the source tree may be private.
cp "$root/scripts/vx-drive.sh" "$work/vx-drive.sh"
chmod 644 "$work/vx-drive.sh"
prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install failed: $(cat "$work/install.log")"
(cd "$work" && find usr | sort) >"$out/installed-tree.txt"

id=org.example.zorbelin.vx
for f in bin/vx bin/vxdb-create bin/vxdb-check bin/vxdb-sql lib/vx/libremarkor.so \
  share/vx/interface.zlb share/vx/vx.zlb share/vx/keyboards.zlb share/vx/sounds.zlb share/vx/hints.zlb \
  share/vx/scenario.zlb share/vx/help/index.htm share/vx/help/nauczyciel.htm share/vx/courses/full/l_01.txt \
  share/vx/vx.svg share/vx/data/student.DAT share/vx/data/config.DAT \
  share/applications/$id.desktop share/icons/hicolor/scalable/apps/$id.svg share/metainfo/$id.metainfo.xml \
  share/doc/vx/copyright share/doc/vx/LICENSE share/man/man1/vx.1 share/man/man1/vxdb-create.1 \
  share/man/man1/vxdb-check.1 share/man/man1/vxdb-sql.1; do
  [ -e "$prefix/$f" ] || fail "the installation lacks $f"
done
# What running in place writes never goes into an installation.
stray=$(cd "$prefix" && find . -name '*.log' -o -name '*.part' -o -name 'VXDB.JNL')
[ -z "$stray" ] || fail "the installation holds files a run wrote: $stray"
[ "$(echo 'SELECT COUNT(*) FROM student;' | "$prefix/bin/vxdb-sql" "$prefix/share/vx/data" | tail -1)" = 0 ] ||
  fail "the installation's database is not empty"
readelf -d "$prefix/bin/vx" | grep -q 'R.*PATH.*\[\$ORIGIN/\.\./lib/vx\]' || fail "bin/vx does not look for its library in lib/vx"

# Every library the program and its library load comes from a runtime package (or the C and C++
# runtime every Debian system has).
mapfile -t runtime < <("$root/scripts/install-deps.sh" --list-runtime)
for elf in "$prefix/bin/vx" "$prefix/lib/vx/libremarkor.so"; do
  while read -r lib; do
    # the C runtime's loader, and the sanitizer runtimes of a test build (build-sanitize/)
    case "$lib" in ld-linux* | libasan.so* | libubsan.so*) continue ;; esac
    path=$(ldd "$elf" | awk -v l="$lib" '$1 == l { print $3 }')
    [ -n "$path" ] && [ "$path" != "not" ] || fail "$lib of $elf is not found"
    case "$path" in "$prefix"/*) continue ;; esac
    pkg=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1) || pkg=
    [ -n "$pkg" ] || pkg=$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)
    case " ${runtime[*]} libc6 libstdc++6 libgcc-s1 " in
      *" $pkg "*) ;;
      *) fail "$lib of $(basename "$elf") comes from $pkg, which install-deps.sh --runtime does not install" ;;
    esac
  done < <(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done

# And the other way round: each runtime package that holds libraries holds one that the program or
# its library loads, or a Qt plugin (the platform, image and icon plugins the program loads by name):
# the list installs nothing the program does not use.
loaded=$(for elf in "$prefix/bin/vx" "$prefix/lib/vx/libremarkor.so"; do
  ldd "$elf" | awk '$3 ~ /^\// { print $3 }' | xargs -r readlink -f
done | sort -u)
for pkg in "${runtime[@]}"; do
  libs=$(dpkg -L "$pkg" 2>/dev/null | grep '\.so' || true)
  [ -n "$libs" ] || continue
  grep -q '/qt6/plugins/' <<<"$libs" && continue
  used=
  while read -r lib; do
    [ -f "$lib" ] && grep -qxF "$(readlink -f "$lib")" <<<"$loaded" && used=1 && break
  done <<<"$libs"
  [ -n "$used" ] || fail "install-deps.sh --runtime installs $pkg, whose libraries the program does not load"
done

# The licences: GPL-3.0-or-later as Debian ships its text, and a machine-readable copyright file
# naming the word list's CC BY-SA 4.0 with the licence's whole text.
if [ -f /usr/share/common-licenses/GPL-3 ]; then
  cmp -s /usr/share/common-licenses/GPL-3 "$prefix/share/doc/vx/LICENSE" ||
    fail "share/doc/vx/LICENSE is not the GPL-3 text Debian ships"
fi
copyright=$prefix/share/doc/vx/copyright
[ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file is not in Debian's copyright format 1.0"
for license in GPL-3.0-or-later CC-BY-SA-4.0; do
  grep -q "^License: $license\$" "$copyright" || fail "the copyright file gives no licence $license"
  # A licence that Files paragraphs name has a standalone paragraph with its text.
  awk -v l="License: $license" '$0 == l { getline; if ($0 ~ /^ /) found = 1 } END { exit !found }' \
    "$copyright" || fail "the copyright file lacks the text of $license"
done
grep -q "Attribution-ShareAlike 4.0 International Public License" "$copyright" ||
  fail "the copyright file lacks the CC BY-SA 4.0 licence text"
grep -q "<project_license>GPL-3.0-or-later" "$prefix/share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo names no project licence"
# Every manual page renders, names its program and tells its exit status; its NAME section gives
# the program's name and what it is, its SYNOPSIS how it is called (help2man makes the SYNOPSIS of
# the --help's "Usage:" line, and leaves it out when there is none).
# section PAGE HEADING: the first line under the heading of PAGE.
section() { awk -v h="$2" 'found { print; exit } $0 == h { found = 1 }' <<<"$1"; }
# exit_codes TOOL: the exit statuses TOOL tells.
exit_codes() { if [ "$1" = vxdb-check ]; then echo 0 1 2 3; else echo 0 1 2; fi; }
# The rest of the page keeps the --help's shape, not one run-together paragraph: --help is an item
# of its own (its tag at the items' indent) under OPTIONS or DESCRIPTION, and the exit statuses
# come under a heading of their own (EXIT STATUS, or the "Exit status:" sub-heading help2man makes
# of the --help's), each code an item of its own line. Prints what is missing.
# page_shape PAGE CODES: PAGE as man renders it, CODES the exit statuses it must list.
page_shape() {
  awk -v codes="$2" '
    /^[A-Z][A-Z ]*$/ { sect = $0; sub_ = ""; next }
    /^   [^ ]/ { sub_ = $0; next }
    (sect == "OPTIONS" || sect == "DESCRIPTION") && /^       --help([ ,]|$)/ { help = 1 }
    (sect == "EXIT STATUS" || sub_ == "   Exit status:") && /^       [0-9] +[^ ]/ { code[substr($0, 8, 1)] = 1 }
    END {
      if (!help) print "no --help item under OPTIONS or DESCRIPTION"
      n = split(codes, want, " ")
      for (i = 1; i <= n; i++)
        if (!((c = want[i]) in code)) print "no exit status " c " on a line of its own under an exit status heading"
    }' <<<"$1"
}
for t in vx vxdb-create vxdb-check vxdb-sql; do
  page=$(MANPAGER=cat MANWIDTH=100 man -l "$prefix/share/man/man1/$t.1" 2>"$work/man.err") ||
    fail "man -l $t.1 failed: $(cat "$work/man.err")"
  [ ! -s "$work/man.err" ] || fail "man -l $t.1 warns: $(cat "$work/man.err")"
  shape=$(page_shape "$page" "$(exit_codes "$t")")
  [ -z "$shape" ] || fail "the manual page of $t runs together: $shape: $page"
  page=$(tr -s " " <<<"$page")
  [[ $(section "$page" NAME) == " $t - "?* ]] || fail "the manual page of $t has no NAME section naming it: $page"
  [[ $(section "$page" SYNOPSIS) == " $t"* ]] || fail "the manual page of $t has no SYNOPSIS of $t: $page"
done

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "the desktop entry does not validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" ||
  fail "the metainfo does not validate: $(cat "$work/appstream.log")"
grep -q '^StartupWMClass=vx$' "$prefix/share/applications/$id.desktop" || fail "StartupWMClass is not the window's class"

# Without a graphical session the program says so in one line, instead of the window system's
# advice about platform plugins.
if said=$(env -i PATH=/usr/bin:/bin HOME="$work" "$prefix/bin/vx" 2>&1); then
  fail "vx without a display exited 0: $said"
fi
[ "$(printf '%s\n' "$said" | wc -l)" -eq 1 ] && [[ $said == *"graphical session"* ]] ||
  fail "vx without a display says: $said"

# From here on nobody may write the installation, root included: byte for byte as installed.
installed() { (cd "$prefix" && find . -printf '%p %y\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
as_installed=$(installed)
before=$(cd "$prefix" && find . -printf '%p %s %T@\n' | sort)
chmod -R a-w "$prefix"

as=()
if [ "$(id -u)" -eq 0 ]; then
  user=vx-student
  id "$user" >/dev/null 2>&1 || useradd --no-create-home --shell /usr/sbin/nologin "$user"
  as=(runuser -u "$user" --)
fi
home=$work/home
mkdir -p "$home"
[ ${#as[@]} -eq 0 ] || chown "$user" "$home"
# In the user's own home: the folder this was started in may be one the user cannot enter.
run_as() { (cd "$home" && "${as[@]}" env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$home" LANG=C.UTF-8 "$@"); }

# The admin tools and the program answer --help (usage on standard output, exit 0, the exit codes
# told) and --version, without a window.
for t in vx vxdb-create vxdb-check vxdb-sql; do
  help=$(run_as "$prefix/bin/$t" --help) || fail "$t --help did not exit 0"
  [[ $help == "Usage: $t"* ]] || fail "$t --help does not begin with its usage: $help"
  # Its options and exit statuses each on a line of their own, under headings that help2man
  # makes the manual page's sections of.
  grep -qx 'Options:' <<<"$help" && grep -q '^  --help' <<<"$help" ||
    fail "$t --help does not list --help under Options: $help"
  for code in $(exit_codes "$t"); do
    grep -A9 -x 'Exit status:' <<<"$help" | grep -q "^  $code  [^ ]" ||
      fail "$t --help does not tell exit status $code on a line of its own under Exit status: $help"
  done
  version=$(run_as "$prefix/bin/$t" --version) || fail "$t --version did not exit 0"
  [[ $version =~ ^$t\ [0-9]+\.[0-9]+ ]] || fail "$t --version says '$version'"
done

# The first start: the logon dialog over an empty list, "Nowy", a name, the tip of the day, the
# first lesson typed; then the results. Sound goes nowhere (no device in the session). The picture
# of the results is taken with ImageMagick's import where the caller's PATH has it: the session
# itself runs with a PATH of its own, so the tool is named to it by its full path.
shot=$(command -v import || true)
cat >"$home/drive.sh" <<EOF
set -e
. "$work/vx-drive.sh"
cd "\$HOME"
SDL_AUDIODRIVER=dummy "$prefix/bin/vx" >"\$HOME/vx.out" 2>&1 &
vx=\$!
vx_add_student \$vx Ala
vx_close_tip \$vx
vx_type_first_lesson \$vx "$prefix/share/vx/courses/full/l_01.txt"
vx_wait_count "$prefix/bin/vxdb-sql" "\$HOME/.local/share/vx/data" "SELECT COUNT(*) FROM practice;" 1
sleep 1
if [ -n "$shot" ]; then "$shot" -window root "\$HOME/results.png" || true; fi
kill \$vx
EOF
chmod 644 "$home/drive.sh"
run_as xvfb-run -a -s "-screen 0 1024x768x24" bash "$home/drive.sh" ||
  fail "the first start did not come to stored results (program output: $(cat "$home/vx.out" 2>/dev/null))"
if [ -s "$home/results.png" ]; then
  cp "$home/results.png" "$out/first-start-results.png"
elif [ -n "$shot" ]; then
  echo "check-install: $shot took no picture of the results"
fi

db=$home/.local/share/vx/data
[ -f "$db/student.DAT" ] || fail "the first start made no database in \$XDG_DATA_HOME/vx/data"
q() { echo "$1" | "$prefix/bin/vxdb-sql" "$db" | tail -n +2; }
[ "$(q 'SELECT NAME FROM student;')" = Ala ] || fail "the student is not in the user's database"
[ "$(q 'SELECT COUNT(*) FROM practice;')" = 1 ] || fail "the exercise is not in the user's database"
after=$(cd "$prefix" && find . -printf '%p %s %T@\n' | sort)
[ "$before" = "$after" ] || fail "the run changed the installation: $(diff <(echo "$before") <(echo "$after") | head)"
echo "check-install: installed, read-only, first start made $db, student added, exercise stored"

# Root, whom no permission stops, runs the installed program too: it adds a student "Root" to its
# own database, never to the installation's, which stays byte for byte as installed.
if [ "$(id -u)" -eq 0 ]; then
  chmod -R u+w "$prefix"  # as an administrator's installation under /usr/local: root's to write
  roothome=$work/root-home
  mkdir -p "$roothome"
  cat >"$roothome/drive.sh" <<EOF
set -e
. "$work/vx-drive.sh"
cd "\$HOME"
SDL_AUDIODRIVER=dummy "$prefix/bin/vx" >"\$HOME/vx.out" 2>&1 &
vx=\$!
vx_add_student \$vx Root
vx_close_tip \$vx
vx_wait_count "$prefix/bin/vxdb-sql" "\$HOME/.local/share/vx/data" "SELECT COUNT(*) FROM student;" 1
kill \$vx
wait \$vx || true
EOF
  (cd "$roothome" && env -i PATH=/usr/bin:/bin HOME="$roothome" TMPDIR="$roothome" LANG=C.UTF-8 \
    xvfb-run -a -s "-screen 0 1024x768x24" bash "$roothome/drive.sh") ||
    fail "root's start did not add its student (program output: $(cat "$roothome/vx.out" 2>/dev/null))"
  [ "$(installed)" = "$as_installed" ] ||
    fail "root's run changed the installation: $(diff <(echo "$as_installed") <(installed) | head)"
  [ "$(echo 'SELECT COUNT(*) FROM student;' | "$prefix/bin/vxdb-sql" "$prefix/share/vx/data" | tail -1)" = 0 ] ||
    fail "root's student is in the installation's database"
  echo "check-install: root's run kept its student in its own database; the installation is as installed"
else
  echo "check-install: not root: the run as root is skipped"
fi
