#pragma once

struct PassState;

// Status 1001: the login window, shown or logging in with the command line.
class LoginPhase
{
public:
    // Returns the next phase code: 1002 online, 1003 offline (the lesson has
    // begun), 0 window closed, 1001 otherwise.
    static int run(PassState &state);
};
