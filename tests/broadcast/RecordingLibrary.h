#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "LiveMediaConfig.h"
#include "MediaConfig.h"
#include "ScreenShareLibrary.h"

// Stands in for the streaming library: records every call with its
// configuration, answers with the results the test chose, and can hold a
// start inside init until the test lets it go.
class RecordingLibrary : public ScreenShareLibrary
{
public:
    RecordingLibrary();
    ~RecordingLibrary() override;

    int init(const MediaConfig &config) override;
    bool startLive(const LiveMediaConfig &config) override;
    void stopLive() override;
    void destroy() override;

    void reset(int initResult = 0, bool startResult = true);
    // The next init waits until release() (or reset()).
    void hold();
    void release();
    // A start is waiting in init.
    bool holding() const;

    std::vector<std::string> calls() const;
    int count(const std::string &call) const;
    MediaConfig lastConfig() const;
    std::string lastUrl() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<std::string> m_calls;
    MediaConfig m_config;
    std::string m_url;
    int m_initResult = 0;
    bool m_startResult = true;
    bool m_hold = false;
    bool m_waiting = false;
};
