#pragma once

#include <fstream>
#include <mutex>
#include <string>

namespace xop {

enum LogLevel
{
    LOG_DEBUG = 0,
    LOG_CONFIG = 1,
    LOG_INFO = 2,
    LOG_WARNING = 3,
    LOG_ERROR = 4,
};

// Process-wide logger of the network classes. As built it only formats its
// lines; an owner may open a file or install a callback to see them.
class Logger
{
public:
    using LogCallback = void (*)(int level, std::string line);

    static constexpr size_t kLineSize = 2048;

    static Logger& Instance();

    virtual ~Logger();

    void Log(int level, const char* file, const char* func, int line, const char* fmt, ...)
        __attribute__((format(printf, 6, 7)));
    void Write(const std::string& line);

    // Not used by the library itself.
    bool SetLogFile(const std::string& path);
    void CloseLogFile();
    void SetLogCallback(LogCallback callback);

    // "xop::TcpSocket::Bind" from a __PRETTY_FUNCTION__ text.
    static std::string FunctionName(const char* prettyFunction);

private:
    Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;
    void WriteLocked(const std::string& line);

    std::mutex mutex_;
    std::ofstream ofs_;
    LogCallback callback_ = nullptr;
};

}  // namespace xop

#define LOG_ERROR(fmt, ...)                                                                        \
    ::xop::Logger::Instance().Log(::xop::LOG_ERROR, __FILE__,                                      \
                                  ::xop::Logger::FunctionName(__PRETTY_FUNCTION__).c_str(),        \
                                  __LINE__, fmt, ##__VA_ARGS__)
#define LOG_INFO(fmt, ...)                                                                         \
    ::xop::Logger::Instance().Log(::xop::LOG_INFO, __FILE__,                                       \
                                  ::xop::Logger::FunctionName(__PRETTY_FUNCTION__).c_str(),        \
                                  __LINE__, fmt, ##__VA_ARGS__)
