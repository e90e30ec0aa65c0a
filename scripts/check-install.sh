#!/usr/bin/env bash
# The installation as an administrator and a student meet it: `cmake --install` into a fresh
# prefix, which is then made read-only (as under /usr, owned by another account); an ordinary user
# (made with useradd when this runs as root) starts the program on an X server of its own, adds a
# student and types the first lesson. The first start must make the user's database from the
# installation's template, and the exercise must be stored there, the installation untouched.
# Besides: the tree's layout and RUNPATH, the runtime packages (install-deps.sh --list-runtime)
# holding every library the program and its library need, the admin tools' --help and
# --version, the desktop entry and metainfo validated.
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
  share/applications/$id.desktop share/icons/hicolor/scalable/apps/$id.svg share/metainfo/$id.metainfo.xml; do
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

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "the desktop entry does not validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" ||
  fail "the metainfo does not validate: $(cat "$work/appstream.log")"
grep -q '^StartupWMClass=vx$' "$prefix/share/applications/$id.desktop" || fail "StartupWMClass is not the window's class"

# From here on nobody may write the installation.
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
  [[ $help == "usage: $t"* ]] || fail "$t --help does not begin with its usage: $help"
  [[ $help == *"exit status"* ]] || fail "$t --help does not tell its exit status"
  version=$(run_as "$prefix/bin/$t" --version) || fail "$t --version did not exit 0"
  [[ $version =~ ^$t\ [0-9]+\.[0-9]+ ]] || fail "$t --version says '$version'"
done

# The first start: the logon dialog over an empty list, "Nowy", a name, the tip of the day, the
# first lesson typed; then the results. Sound goes nowhere (no device in the session).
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
if command -v import >/dev/null; then import -window root "\$HOME/results.png" || true; fi
kill \$vx
EOF
chmod 644 "$home/drive.sh"
run_as xvfb-run -a -s "-screen 0 1024x768x24" bash "$home/drive.sh" ||
  fail "the first start did not come to stored results (program output: $(cat "$home/vx.out" 2>/dev/null))"
[ -f "$home/results.png" ] && cp "$home/results.png" "$out/first-start-results.png"

db=$home/.local/share/vx/data
[ -f "$db/student.DAT" ] || fail "the first start made no database in \$XDG_DATA_HOME/vx/data"
q() { echo "$1" | "$prefix/bin/vxdb-sql" "$db" | tail -n +2; }
[ "$(q 'SELECT NAME FROM student;')" = Ala ] || fail "the student is not in the user's database"
[ "$(q 'SELECT COUNT(*) FROM practice;')" = 1 ] || fail "the exercise is not in the user's database"
after=$(cd "$prefix" && find . -printf '%p %s %T@\n' | sort)
[ "$before" = "$after" ] || fail "the run changed the installation: $(diff <(echo "$before") <(echo "$after") | head)"
echo "check-install: installed, read-only, first start made $db, student added, exercise stored"
