# Rounds of `scripts/run --check` in the answer modes that pick students
# before a question goes out (raise hand, designated, random), for the
# screenshot question of the offline lesson and for the question bank of the
# online one; and the marks by which a stage reads only the log lines of its
# own round. Sourced by scripts/run, whose helpers and variables they use
# (say, grab, window_of, click_in, program_running, ask_question, ok, bound,
# logs, display, tablets); not a command.
marks=$logs/stage-marks
: >"$marks"
lesson_log=classroom # the log of the lesson's classroom service and tablets
class_size=$tablets  # the tablets of the lesson's class
since_mark() { # log, pattern: lines after the last mark of that log
  local from
  from=$(grep "^$1 " "$marks" | tail -1 | cut -d' ' -f2)
  tail -n +"$((${from:-0} + 1))" "$logs/$1.log" 2>/dev/null | grep -a -- "$2"
}
mark() { echo "$1 $(wc -l <"$logs/$1.log")" >>"$marks"; }
wait_new() { # log, pattern, what: as wait_seen, but only lines after the log's mark
  local log=$1 pattern=$2 what=$3 deadline=$((SECONDS + bound))
  if [ $ok = 0 ]; then say "skipped: $what"; return 1; fi
  while [ $SECONDS -lt $deadline ]; do
    if since_mark "$log" "$pattern" >/dev/null; then say "ok: $what"; return 0; fi
    program_running || break
    sleep 0.5
  done
  say "MISSING: $what ($pattern in $log.log after its mark)"
  grab "missing-$(echo "$what" | tr -c 'a-zA-Z0-9\n' '-')"
  windows_now
  ok=0
  [ -n "$failed_stage" ] || failed_stage=$what
  return 1
}
windows_now() { # what the program shows, for the log of a failed stage
  local w
  for w in $(DISPLAY=$display xdotool search --onlyvisible --classname Pelorin 2>/dev/null); do
    say "  window $w '$(DISPLAY=$display xdotool getwindowname "$w" 2>/dev/null)'" \
      "$(DISPLAY=$display xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/.*Geometry: //p')"
  done
}

# The mode's own steps, once its window is up.
answer_mode_all() { return 0; }
answer_mode_raise() { # a third of the class raise a hand; all of them ticked, then OK
  local raise=""
  wait_new "$lesson_log" "seen raised-hand" "raise: hands raised" || return 1
  # Every third tablet raises a hand, the slow ones late: all of them before OK.
  for _ in $(seq $((bound * 2))); do
    [ "$(since_mark "$lesson_log" "seen raised-hand" | wc -l)" -ge $(((class_size + 1) / 3)) ] && break
    sleep 0.5
  done
  sleep 1
  for _ in $(seq 20); do raise=$(window_of '.' 360x480); [ -n "$raise" ] && break; sleep 0.5; done
  [ -n "$raise" ] || { say "MISSING: the raise-hand window"; windows_now; ok=0; return 1; }
  grab bank-raise-hands
  click_in "$raise" 31 450; sleep 0.5 # 全选
  click_in "$raise" 258 450           # 确定
}
answer_mode_designated() { # three students ticked in the list, then OK
  local pick=""
  for _ in $(seq 20); do pick=$(window_of '.' 1310x750); [ -n "$pick" ] && [ "$pick" != "${web:-}" ] && break; sleep 0.5; done
  [ -n "$pick" ] || { say "MISSING: the designated-answer window"; windows_now; ok=0; return 1; }
  sleep 1
  for x in 80 200 320; do click_in "$pick" "$x" 130; sleep 0.4; done
  grab bank-designated-picked
  click_in "$pick" 655 715 # 确定
}
answer_mode_random() { # one student drawn: 开始抽选, 选定, 开始答题
  local pick=""
  for _ in $(seq 20); do pick=$(window_of '.' 360x500); [ -n "$pick" ] && break; sleep 0.5; done
  [ -n "$pick" ] || { say "MISSING: the random-answer window"; windows_now; ok=0; return 1; }
  click_in "$pick" 180 458; sleep 2
  click_in "$pick" 180 458; sleep 1
  grab bank-random-drawn
  click_in "$pick" 180 458
}

# The screenshot question (出题答题 → 截图出题) in one of those modes: the
# mode's button in the dialog, the picture taken, the mode's steps, the
# question created for the students picked and all their answers counted in
# the results, which are closed again.
grab_round() { # name, the mode button's x and y in the dialog
  local name=$1 results addressed
  [ $ok = 1 ] || { say "skipped: screenshot question, $name"; return 1; }
  mark "$lesson_log"
  ask_question "$name" "$2" "$3" || return 1
  "answer_mode_$name" || return 1
  wait_new "$lesson_log" "seen question-created" "$name: screenshot question created" || return 1
  addressed=$(since_mark "$lesson_log" "seen question-created" | tail -1 | sed 's/.*, \([0-9a-z]*\) addressed.*/\1/')
  [ "$addressed" = all ] && addressed=$class_size
  wait_new "$lesson_log" "seen question-statistics question [0-9]*: $addressed answers" \
    "$name: all $addressed answers counted in the results" && { sleep 2; grab "question-$name-results"; }
  results=$(window_of '^单选' 1310x750)
  [ -n "$results" ] && click_in "$results" 1266 37 # its close button
  sleep 1
}
