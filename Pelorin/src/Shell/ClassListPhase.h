#pragma once

struct PassState;

// Status 1002 (right after an online login) or 1004 (after a lesson): the
// account guard is set up after a login, then the class list window runs.
class ClassListPhase
{
public:
    static int run(PassState &state, bool afterLogin);
};
