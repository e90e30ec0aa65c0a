# Drives a running vx through real input on an X display, as a user would: the acceptance checks
# source this inside an Xvfb session (xvfb-run) and need xdotool. Positions are the page layout's
# (content/layout/pages.txt) inside each window.

# Waits up to 60 s for a visible window of this process whose title matches the pattern and, when
# a size is given, which has that size (a dialog is mapped at the main window's place and size
# first, then placed and sized); prints its id.
vx_window() {  # PID TITLE-REGEX [WIDTHxHEIGHT]
  local pid=$1 title=$2 size=${3:-} w X Y WIDTH HEIGHT SCREEN WINDOW
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || { echo "vx_window: vx ($pid) has ended" >&2; return 1; }
    w=$(xdotool search --all --onlyvisible --pid "$pid" --name "$title" 2>/dev/null | tail -1)
    if [ -n "$w" ] && eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" &&
      { [ -z "$size" ] || [ "${WIDTH}x${HEIGHT}" = "$size" ]; }; then
      sleep 0.5  # it paints and takes input once it is placed
      echo "$w"
      return 0
    fi
    sleep 0.1
  done
  echo "vx_window: no window '$title' ${size:+of $size }of vx ($pid)" >&2
  return 1
}

# Clicks at X,Y inside the window.
vx_click() {  # WINDOW X Y
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --sync $((X + $2)) $((Y + $3)) click 1
  sleep 0.3
}

# The first start's logon dialog: "Nowy", the name, Enter. The student is logged on after it.
# A click that comes while the dialog is still busy showing itself is lost; then Enter on the
# list's page finds it empty and says so: that box is closed and the steps are taken again. The
# dialog goes once the student is logged on.
vx_add_student() {  # PID NAME
  local w try
  w=$(vx_window "$1" '^Uczniowie' 520x360) || return 1
  for try in 1 2 3; do
    vx_click "$w" $((20 + 75)) $((232 + 23))  # NewStudentBtn 150x46 at 20,232
    sleep 0.5
    xdotool type --delay 30 "$2"
    xdotool key Return
    for _ in $(seq 50); do
      [ -n "$(xdotool search --all --onlyvisible --pid "$1" --name '^Uczniowie' 2>/dev/null)" ] || return 0
      sleep 0.1
    done
    xdotool key Return
    sleep 1
  done
  echo "vx_add_student: the dialog never took the new student" >&2
  return 1
}

# Closes the tip of the day that comes up after the logon.
vx_close_tip() {  # PID
  local w
  w=$(vx_window "$1" '^Porada' 540x420) || return 1
  vx_click "$w" $((190 + 80)) $((350 + 23))  # its OK: BtnOK 160x46 at 190,350
}

# From the main menu, the first lesson of the course ("Ćwiczenia", the first item of "Kurs",
# "Start", the lesson's instruction) typed line by line from its file. The results follow.
vx_type_first_lesson() {  # PID LESSON-FILE
  local main box line
  main=$(vx_window "$1" '^Zorbelin' 800x600) || return 1
  vx_click "$main" $((40 + 125)) $((225 + 30))   # BtlExercises 250x60 at 40,225
  sleep 1
  vx_click "$main" $((600 + 80)) $((532 + 23))   # BtnStart 160x46 at 600,532
  box=$(vx_window "$1" '^Instrukcja' 540x420) || return 1
  vx_click "$box" $((190 + 80)) $((350 + 23))    # its OK
  sleep 1
  vx_click "$main" 400 100                       # the typing table
  # The file is CP1250 with CR LF; its header lines begin with '#'.
  iconv -f CP1250 -t UTF-8 "$2" | tr -d '\r' | grep -v '^#' | while IFS= read -r line; do
    [ -n "$line" ] || continue
    xdotool type --delay 20 "$line"
    xdotool key Return
  done
}

# Polls an SQL count in a database folder until it reaches the value (60 s at most).
vx_wait_count() {  # VXDB-SQL DIR SQL EXPECTED
  local n
  for _ in $(seq 300); do
    n=$(echo "$3" | "$1" "$2" 2>/dev/null | tail -1)
    [ "$n" = "$4" ] && return 0
    sleep 0.2
  done
  echo "vx_wait_count: '$3' on $2 gave '$n', not $4" >&2
  return 1
}
