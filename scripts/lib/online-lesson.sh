# The rounds of the online lesson of `scripts/run --check`: sourced by
# scripts/run, whose helpers and variables they use (say, grab, window_of,
# click_in, program_running, start_program, stop_pid, ok, bound, logs,
# display, account, password, ns_client, program); not a command.
#
# The question bank (出题答题 → 题库出题), an online tool (an offline lesson
# disables it): the answer mode chosen in its dialog, "我的题库" opened, the
# page's 发送题目 pressed, which reaches the program through the page's "kv"
# bridge; the tablets answer, the panel ends by itself once all have, and
# the analysis page shows the statistics with nobody missing. Each mode is a
# sending of its own.
marks=$logs/bank-marks
: >"$marks"
bank_log=cloud # the classroom service of the online lesson
class_size=10  # tablets of each online class (--tablets-per-class)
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
bank_round() { # name, the mode button's y in the dialog; then the mode's own steps (bank_mode_*)
  local name=$1 y=$2 dialog="" web="" guid
  [ $ok = 1 ] || { say "skipped: bank round $name"; return 1; }
  mark "$bank_log"; mark cloud
  for _ in 1 2 3 4 5; do
    toolbar=$(window_of '^Form' 110x724)
    [ -n "$toolbar" ] || { sleep 1; continue; }
    click_in "$toolbar" 54 312; sleep 1.5
    popup=$(window_of '.*' 216x130)
    [ -n "$popup" ] && click_in "$popup" 156 65 # 题库出题, the second button of the question popup
    for _ in $(seq 20); do dialog=$(window_of '.*' 350x470); [ -n "$dialog" ] && break; sleep 0.5; done
    [ -n "$dialog" ] && break
  done
  [ -n "$dialog" ] || { say "MISSING: the question bank dialog did not open ($name)"; grab "bank-$name-missing"; windows_now; ok=0; return 1; }
  click_in "$dialog" 175 "$y"; sleep 0.5
  grab "bank-$name-dialog"
  click_in "$dialog" 96 434 # 我的题库
  wait_new cloud "seen page shown 我的题库" "$name: the question bank page shown" || return 1
  for _ in $(seq 40); do web=$(window_of '我的题库|question bank' 1310x750); [ -n "$web" ] && break; sleep 0.5; done
  sleep 1; grab "bank-$name-page"
  for _ in 1 2 3; do
    [ -n "$web" ] && click_in "$web" 115 92 # 发送题目, fixed at the page's top left
    for _ in $(seq 10); do since_mark cloud "seen page bank-sent" >/dev/null && break; sleep 0.5; done
    since_mark cloud "seen page bank-sent" >/dev/null && break
  done
  wait_new cloud "seen page bank-sent" "$name: questions sent from the page through the bridge" || return 1
  "bank_mode_$name" || return 1
  wait_new "$bank_log" "seen bank-created" "$name: bank activity created" || return 1
  guid=$(since_mark "$bank_log" "seen bank-created" | tail -1 | sed 's/.*seen bank-created \([^ ]*\).*/\1/')
  addressed=$(since_mark "$bank_log" "seen bank-created" | tail -1 | sed 's/.*, \([0-9a-z]*\) addressed.*/\1/')
  [ "$addressed" = all ] && addressed=$class_size
  wait_new cloud "seen page analysis-shown $guid: $addressed submitted, 0 not submitted" \
    "$name: all $addressed answers counted, the analysis page shown" && { sleep 2; grab "bank-$name-analysis"; }
  web=$(window_of '.' 1310x750)
  [ -n "$web" ] && click_in "$web" 1270 37 # its close button stops the tool
  sleep 1.5
}
bank_mode_all() { return 0; }
bank_mode_raise() { # a third of the class raise a hand; all of them ticked, then OK
  local raise=""
  wait_new "$bank_log" "seen raised-hand" "raise: hands raised" || return 1
  # Every third tablet raises a hand, the slow ones late: all of them before OK.
  for _ in $(seq $((bound * 2))); do
    [ "$(since_mark "$bank_log" "seen raised-hand" | wc -l)" -ge $(((class_size + 1) / 3)) ] && break
    sleep 0.5
  done
  sleep 1
  for _ in $(seq 20); do raise=$(window_of '.' 360x480); [ -n "$raise" ] && break; sleep 0.5; done
  [ -n "$raise" ] || { say "MISSING: the raise-hand window"; windows_now; ok=0; return 1; }
  grab bank-raise-hands
  click_in "$raise" 31 450; sleep 0.5 # 全选
  click_in "$raise" 258 450           # 确定
}
bank_mode_designated() { # three students ticked in the list, then OK
  local pick=""
  for _ in $(seq 20); do pick=$(window_of '.' 1310x750); [ -n "$pick" ] && [ "$pick" != "$web" ] && break; sleep 0.5; done
  [ -n "$pick" ] || { say "MISSING: the designated-answer window"; windows_now; ok=0; return 1; }
  sleep 1
  for x in 80 200 320; do click_in "$pick" "$x" 130; sleep 0.4; done
  grab bank-designated-picked
  click_in "$pick" 655 715 # 确定
}
bank_mode_random() { # one student drawn: 开始抽选, 选定, 开始答题
  local pick=""
  for _ in $(seq 20); do pick=$(window_of '.' 360x500); [ -n "$pick" ] && break; sleep 0.5; done
  [ -n "$pick" ] || { say "MISSING: the random-answer window"; windows_now; ok=0; return 1; }
  click_in "$pick" 180 458; sleep 2
  click_in "$pick" 180 458; sleep 1
  grab bank-random-drawn
  click_in "$pick" 180 458
}

# The teaching resources (互动工具 → 资料分发 → 教学资源): the page takes the
# teacher's identity from the program and hands the ticked resource back,
# which the program downloads from the web server.
resource_round() {
  [ $ok = 1 ] || { say "skipped: the teaching resources"; return 1; }
  mark cloud
  for _ in 1 2 3 4 5; do
    toolbar=$(window_of '^Form' 110x724)
    [ -n "$toolbar" ] || { sleep 1; continue; }
    click_in "$toolbar" 54 224; sleep 1.5
    popup=$(window_of '.*' 280x280)
    [ -n "$popup" ] && { click_in "$popup" 140 55; sleep 1.5; } # 资料分发
    popup=$(window_of '.*' 274x130)
    [ -n "$popup" ] && click_in "$popup" 136 65 # 教学资源
    for _ in $(seq 20); do since_mark cloud "seen page shown 教学资源" >/dev/null && break; sleep 0.5; done
    since_mark cloud "seen page shown 教学资源" >/dev/null && break
  done
  wait_new cloud "seen page shown 教学资源" "the teaching-resource page shown"
  wait_new cloud "seen page resource-info .*(token given)" "the teacher's identity handed to the page"
  sleep 1; grab resources-page
  web=$(window_of '教学资源' 1310x750)
  [ -n "$web" ] && click_in "$web" 115 85 # 下发资源
  wait_new cloud "seen page resources-sent" "a resource chosen on the page"
  wait_new cloud "seen resource-fetched" "the chosen resource downloaded by the program" && { sleep 2; grab resources-sent; }
  # The distribution dialog the resources went to: closed by its own button
  # and confirmed.
  dist=$(window_of '资料分发' 346x476)
  [ -n "$dist" ] && { click_in "$dist" 320 26; sleep 1; }
  confirm=$(window_of '岚序PAD教学' 350x220) # 确认关闭资料分发？ 确定
  [ -n "$confirm" ] && { click_in "$confirm" 239 172; sleep 1; }
}

# An online lesson, started again as the teacher would: the demo
# account's login, a class of the class list, 开始上课 (no local classroom
# server: 继续上课; the subject: 确定); the class's tablets join; the teaching
# resources and the question bank rounds above run in it (both are
# online tools); 更多 → 退出 ends the lesson, which its tablets see.
online_lesson_stage() {
  [ $ok = 1 ] || { say "skipped: the online lesson"; return 1; }
  for pid in $(ip netns pids "$ns_client" 2>/dev/null); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$program" ] && stop_pid "$pid"
  done
  mark cloud
  start_program "$account" "$password"
  rooms=""
  for _ in $(seq $((bound * 2))); do rooms=$(window_of '班级列表' 1310x750); [ -n "$rooms" ] && break; sleep 0.5; done
  for _ in 1 2 3 4 5; do
      [ -n "$rooms" ] || break
      sleep 1
      notice=$(window_of '岚序PAD教学' 350x220) # no local classroom server here: 我知道了
      [ -n "$notice" ] && { click_in "$notice" 185 172; sleep 1; }
      click_in "$rooms" 178 165; sleep 0.5 # the first class's card
      grab online-class-chosen
      click_in "$rooms" 655 710 # 开始上课
      for _ in $(seq 20); do notice=$(window_of '岚序PAD教学' 350x220); [ -n "$notice" ] && break; sleep 0.5; done
      [ -n "$notice" ] && click_in "$notice" 239 172 # 继续上课
      subject=""
      for _ in $(seq 20); do subject=$(window_of '^Dialog' 518x388); [ -n "$subject" ] && break; sleep 0.5; done
      [ -n "$subject" ] && click_in "$subject" 260 322 # 确定 with the first subject
      for _ in $(seq 20); do since_mark cloud "seen lesson-start" >/dev/null && break; sleep 0.5; done
      since_mark cloud "seen lesson-start" >/dev/null && break
  done
  wait_new cloud "seen lesson-start" "online lesson started from the class list"
  wait_new cloud "seen all-joined $class_size tablets" "the online class's $class_size tablets joined" && { sleep 2; grab online-lesson; }
  resource_round
  bank_round all 91
  bank_round raise 358
  bank_round designated 158
  bank_round random 224
  if [ $ok = 1 ]; then
    mark cloud
    for _ in 1 2 3 4 5; do
      toolbar=$(window_of '^Form' 110x724)
      [ -n "$toolbar" ] || break
      click_in "$toolbar" 54 574; sleep 1.5; grab online-more
      click_in "$toolbar" -111 554
      for _ in $(seq 20); do since_mark cloud "seen lesson-end" >/dev/null && break; sleep 0.5; done
      since_mark cloud "seen lesson-end" >/dev/null && break
    done
    wait_new cloud "seen lesson-end" "online lesson ended at 退出, seen by its tablets"
  fi
}
