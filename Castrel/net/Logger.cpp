/*
 * Formats log lines into a bounded buffer and passes them to an optional file and an optional
 * callback. Log builds the prefix and message, then goes through WriteLocked, which adds the time
 * stamp; Write skips the formatting and the callback. One mutex covers the file, the callback
 * pointer and the whole of each call, so lines do not mix.
 */
#include "Logger.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace xop {

namespace {
const char* levelText(int level)
{
    // The order must match the LogLevel values, which are used as the index.
    static const char* const texts[] = {"DEBUG", "CONFIG", "INFO", "WARNING", "ERROR"};
    if (level < 0 || level > 4)
        return "ERROR";
    return texts[level];
}
}  // namespace

Logger& Logger::Instance()
{
    static Logger logger;
    return logger;
}

Logger::Logger() = default;

Logger::~Logger()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (ofs_.is_open())
        ofs_.close();
}

bool Logger::SetLogFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An ofstream that is already open refuses another open. If the new path fails, the old file
    // stays closed.
    if (ofs_.is_open())
        ofs_.close();
    ofs_.open(path, std::ios::out | std::ios::app);
    return ofs_.is_open();
}

void Logger::CloseLogFile()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (ofs_.is_open())
        ofs_.close();
}

void Logger::SetLogCallback(LogCallback callback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = callback;
}

std::string Logger::FunctionName(const char* prettyFunction)
{
    // "<return type> ns::Class::Func(args) [qualifiers]": keep ns::Class::Func.
    std::string text(prettyFunction ? prettyFunction : "");
    size_t paren = text.find('(');
    if (paren == std::string::npos)
        return text;
    // In "bool xop::Pipe::Create()" the last space before the parenthesis is at 4, so the name
    // starts at 5. Constructors have no return type and start at 0.
    size_t start = text.rfind(' ', paren);
    start = (start == std::string::npos) ? 0 : start + 1;
    while (start < paren && (text[start] == '*' || text[start] == '&'))
        ++start;
    return text.substr(start, paren - start);
}

void Logger::Log(int level, const char* file, const char* func, int line, const char* fmt, ...)
{
    std::lock_guard<std::mutex> lock(mutex_);

    char buf[kLineSize];
    std::memset(buf, 0, sizeof(buf));
    int n = std::snprintf(buf, sizeof(buf), "[%s][%s:%s:%d] ", levelText(level), file ? file : "",
                          func ? func : "", line);
    if (n < 0)
        n = 0;
    // snprintf returns the length it wanted, not what fitted: a 3000-character prefix gives 2047
    // here, and the message is then skipped.
    size_t used = std::min(static_cast<size_t>(n), sizeof(buf) - 1);
    if (used < sizeof(buf) - 1) {
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(buf + used, sizeof(buf) - used, fmt, args);
        va_end(args);
    }
    std::string text(buf);

    WriteLocked(text);
    // Runs with the mutex held, so the callback must not log; its text carries no time stamp.
    if (callback_)
        callback_(level, text);
}

void Logger::Write(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLocked(line);
}

void Logger::WriteLocked(const std::string& line)
{
    if (!ofs_.is_open())
        return;
    char date[64] = {0};
    std::time_t now = std::time(nullptr);
    std::tm tmNow;
    localtime_r(&now, &tmNow);
    std::strftime(date, sizeof(date), "%F %T", &tmNow);
    ofs_ << "[" << date << "]" << line << std::endl;
}

}  // namespace xop
