/*
 * Takes the place of the streaming library from construction to destruction and keeps a list of
 * the calls made to it. The program may call in from a worker thread while the test reads or
 * changes results, so all state sits behind m_mutex. hold() makes init block until release() or
 * reset().
 */
#include "RecordingLibrary.h"

#include <algorithm>

RecordingLibrary::RecordingLibrary()
{
    ScreenShareLibrary::install(this);
}

RecordingLibrary::~RecordingLibrary()
{
    release();
    ScreenShareLibrary::install(nullptr);
}

int RecordingLibrary::init(const MediaConfig &config)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_calls.push_back("init");
    m_config = config;
    m_waiting = true;
    // Waiting gives up the mutex, so the test can still call holding() and release(); without a
    // hold it returns at once.
    m_released.wait(lock, [this] { return !m_hold; });
    m_waiting = false;
    return m_initResult;
}

bool RecordingLibrary::startLive(const LiveMediaConfig &config)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back("startLive");
    m_url = config.url;
    return m_startResult;
}

void RecordingLibrary::stopLive()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back("stopLive");
}

void RecordingLibrary::destroy()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back("destroy");
}

void RecordingLibrary::reset(int initResult, bool startResult)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
        m_url.clear();
        m_initResult = initResult;
        m_startResult = startResult;
        m_hold = false;
    }
    m_released.notify_all();
}

void RecordingLibrary::hold()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = true;
}

void RecordingLibrary::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = false;
    }
    m_released.notify_all();
}

bool RecordingLibrary::holding() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both are needed: m_hold is set before any init arrives, and m_waiting stays true after
    // release() until the woken thread has the mutex again.
    return m_waiting && m_hold;
}

std::vector<std::string> RecordingLibrary::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

int RecordingLibrary::count(const std::string &call) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(std::count(m_calls.begin(), m_calls.end(), call));
}

MediaConfig RecordingLibrary::lastConfig() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_config;
}

std::string RecordingLibrary::lastUrl() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_url;
}
