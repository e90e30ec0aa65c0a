#!/usr/bin/env bash
# Runs every command of the README's section for teachers and administrators, as written, on a
# fresh installation: each ```sh block in order, with a scratch prefix for /usr/local, a scratch
# folder for /srv/pracownia, scratch accounts and group for the students ala and ola and their
# group, `sudo` dropped (this runs as root). A block that begins "# as each student" runs once in
# each student's account, in a login shell with the umask 022 a Debian login shell gives. After it
# two copies of the program, one per account on an X server of its own and each started from such
# a login shell, add and log on their students and each type the first lesson; the shared database
# must then hold both students in the README's group, both logged on, and both exercises; closed,
# both are logged off. The last blocks must have restored the database from its backup and
# uninstalled the program.
# Usage: check-readme.sh BUILD-DIR       (exit 77: skipped, it needs root for the accounts)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
. "$root/scripts/vx-drive.sh"

fail() {
  echo "check-readme: $*" >&2
  exit 1
}
if [ "$(id -u)" -ne 0 ]; then
  echo "check-readme: skipped: the classroom steps make accounts and a group (run as root)"
  exit 77
fi
for tool in xvfb-run xdotool runuser useradd groupadd; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

# The section's shell blocks, each ended by a line "#-- end of block".
section=$(awk '/^## For teachers and administrators/ { on = 1; next } /^## / { on = 0 } on' "$root/README.md")
[ -n "$section" ] || fail "README.md has no section for teachers and administrators"
blocks=$(awk '/^```sh$/ { on = 1; next } /^```$/ { if (on) print "#-- end of block"; on = 0; next } on' <<<"$section")
[ -n "$blocks" ] || fail "the section has no shell blocks"

work=$(mktemp -d /tmp/vx-readme.XXXXXX)
chmod 755 "$work"
group=vxtest-pracownia
students=(ala ola)
# Ends the copies this run started, by the process ids they wrote.
stop_copies() {
  local f
  for f in "$work"/home/*/vx.pid; do
    [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null || true
    rm -f "$f"
  done
}
cleanup() {
  stop_copies
  for s in "${students[@]}"; do userdel "vxtest-$s" 2>/dev/null || true; done
  groupdel "$group" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for s in "${students[@]}"; do
  id "vxtest-$s" >/dev/null 2>&1 || useradd --no-create-home --shell /bin/bash "vxtest-$s"
  mkdir -p "$work/home/$s"
  chown "vxtest-$s" "$work/home/$s"
done
getent group "$group" >/dev/null && groupdel "$group"
# The copy of the driving helpers the students' accounts source: the source tree may be private.
cp "$root/scripts/vx-drive.sh" "$work/vx-drive.sh"
chmod 644 "$work/vx-drive.sh"

# The README's names for what this run makes in scratch places.
localize() {
  sed -E -e "s|/usr/local|$work/usr|g" -e "s|/srv/pracownia|$work/srv/pracownia|g" \
    -e 's/(^|[;&|] *)sudo /\1/g' -e "s/\\b(ala|ola)\\b/vxtest-\\1/g" \
    -e "s/(groupadd|-G|chgrp -R) pracownia/\\1 $group/g" \
    -e "s#(^| )build(/| |$)#\\1$build\\2#g" -e "s#(^| )scripts/#\\1$root/scripts/#g"
}

# What a student's login shell begins with: the umask 022 of a Debian login shell without
# pam_umask, whatever this machine's profile says, and a check that it holds.
login_umask() {
  printf '%s\n' 'umask 022' '[ "$(umask)" = 0022 ] || { echo "umask is $(umask), not 0022" >&2; exit 1; }'
}

run_block() {  # TEXT
  local text=$1
  if [[ $text == "# as each student"* ]]; then
    for s in "${students[@]}"; do
      echo "check-readme: as vxtest-$s:"
      printf '%s\n' "$text" | sed 's/^/  | /'
      (cd "$work/home/$s" && runuser -u "vxtest-$s" -- env -i PATH="$work/usr/bin:/usr/bin:/bin" HOME="$work/home/$s" \
        bash -l -e -c "$(login_umask)"$'\n'"PATH=$work/usr/bin:\$PATH"$'\n'"$text") ||
        fail "a block failed in the account of $s"
    done
    logon_both
  else
    echo "check-readme:"
    printf '%s\n' "$text" | sed 's/^/  | /'
    (cd "$root" && PATH="$work/usr/bin:$PATH" VX_BUILD_DIR=$build bash -e -c "$text") || fail "a block failed"
  fi
}

# Each student's copy on an X server of its own: the logon dialog, "Nowy", the name. Both must
# be logged on at once in the shared database.
logon_both() {
  local db=$work/srv/pracownia/vx s
  declare -A name=([ala]=Ala [ola]=Ola)
  local display=150
  for s in "${students[@]}"; do
    # Each copy on its own X server number: two xvfb-run -a started at once may pick the same.
    while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    cat >"$work/home/$s/drive.sh" <<EOF
$(login_umask)
. "$work/vx-drive.sh"
cd "\$HOME"
SDL_AUDIODRIVER=dummy "$work/usr/bin/vx" >"\$HOME/vx.out" 2>&1 &
vx=\$!
echo \$vx >"\$HOME/vx.pid"
vx_add_student \$vx ${name[$s]}
vx_close_tip \$vx
if command -v import >/dev/null; then import -window root "\$HOME/logged-on.png"; fi
vx_type_first_lesson \$vx "$work/usr/share/vx/courses/full/l_01.txt"
wait \$vx
EOF
    (cd "$work/home/$s" && exec runuser -u "vxtest-$s" -- env -i PATH=/usr/bin:/bin HOME="$work/home/$s" \
      xvfb-run -n $display -s "-screen 0 1024x768x24" bash -l "$work/home/$s/drive.sh") &
    display=$((display + 1))
  done
  vx_wait_count "$work/usr/bin/vxdb-sql" "$db" "SELECT COUNT(*) FROM SESSIONS;" 2 ||
    fail "the two copies are not both logged on (their output: $(cat "$work"/home/*/vx.out))$(keep_pictures)"
  rows=$(echo "SELECT s.NAME, s.ID_GROUP FROM student s, SESSIONS x WHERE x.ID_STUDENT = s.ID_STUDENT ORDER BY s.NAME;" |
    "$work/usr/bin/vxdb-sql" "$db" | tail -n +2 | tr '\t\n' ' ;')
  [ "$rows" = "Ala 1;Ola 1;" ] || fail "logged on in the shared database: '$rows', not Ala and Ola of group 1"
  echo "check-readme: Ala and Ola are logged on at two copies, in group 1 of the shared database"
  # Each saves the first lesson in the database the other's program wrote first.
  vx_wait_count "$work/usr/bin/vxdb-sql" "$db" "SELECT COUNT(*) FROM practice;" 2 ||
    fail "the two students' exercises are not both stored (their output: $(cat "$work"/home/*/vx.out))$(keep_pictures)"
  stop_copies
  wait
  vx_wait_count "$work/usr/bin/vxdb-sql" "$db" "SELECT COUNT(*) FROM SESSIONS;" 0 ||
    fail "the closed copies did not log their students off"
  echo "check-readme: with the umask 022 of their login shells, both stored their exercise and logged off"
}

# The screens the copies showed, kept for a look when the logon failed.
keep_pictures() {
  local p
  mkdir -p "$build/install-check"
  for p in "$work"/home/*/logged-on.png; do
    [ -f "$p" ] && cp "$p" "$build/install-check/readme-$(basename "$(dirname "$p")").png"
  done
}

text=
while IFS= read -r line; do
  if [ "$line" = "#-- end of block" ]; then
    run_block "$(printf '%s' "$text" | localize)"
    text=
  else
    text+="$line"$'\n'
  fi
done <<<"$blocks"

# The teacher's change survived the repair, the backup and the restore, every file of the
# database is still the students' group's to write; the program is gone.
db=$work/srv/pracownia/vx
unwritable=$(find "$db" \( ! -group "$group" -o ! -perm -g=rw \) -printf '%f ')
[ -z "$unwritable" ] || fail "files of the shared database the students' group cannot write: $unwritable"
[ "$(echo "SELECT [VALUE] FROM config WHERE PARAM = 'allow_edit';" | "$build/tools/vxdb-sql/vxdb-sql" \
  "$work/srv/pracownia/vx" | tail -1)" = 0 ] || fail "the restored database lost the teacher's allow_edit"
[ ! -e "$work/usr/bin/vx" ] && [ ! -e "$work/usr/share/vx" ] || fail "the uninstall left the program"
echo "check-readme: every command of the section ran"
