#pragma once

struct PassState;

// Status 1003: the floating toolbar over the application's own loop until a
// lesson hands an exit code to QCoreApplication::exit.
class LessonPhase
{
public:
    static int run(PassState &state);
};
