#pragma once

struct PassState;

// The loop of one pass: login, class list, lesson and back, until a phase
// code ends the pass (quit, restart or an unknown code).
class StatusLoop
{
public:
    explicit StatusLoop(PassState &state) : m_state(state) {}
    // Runs until the pass ends; returns the final phase code.
    int run();

private:
    PassState &m_state;
};
