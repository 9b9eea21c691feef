#pragma once

// The phase codes of the status loop, and the exit codes a lesson hands to
// QCoreApplication::exit.
namespace ShellStatus {
enum Code : int {
    Quit = 0,
    Login = 1001,               // also: a lesson ended offline, restart
    ClassListAfterLogin = 1002,
    Lesson = 1003,
    ClassList = 1004,           // also: a lesson ended, back to the class list
    Restart = 1005,
    NewPass = -10086,           // the display scale changed: start-up again
};
} // namespace ShellStatus
