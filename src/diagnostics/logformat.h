#pragma once

#include <QByteArray>
#include <QString>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

// printf-style log templates rendered type-safely: the argument's own type decides how it is
// printed, so "%S", "%s" and "%d" never reach the C library with a mismatched value.
namespace klog {

struct Arg
{
    enum class Kind { Signed, Unsigned, Real, Text, Pointer };

    Kind kind = Kind::Signed;
    long long s = 0;
    unsigned long long u = 0;
    double d = 0.0;
    std::string text;
    const void* ptr = nullptr;

    template<typename T>
    requires(std::is_integral_v<T>&& std::is_signed_v<T>) Arg(T v)
        : kind(Kind::Signed)
        , s(v)
    {
    }
    template<typename T>
    requires(std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool>) Arg(T v)
        : kind(Kind::Unsigned)
        , u(v)
    {
    }
    Arg(bool v)
        : kind(Kind::Signed)
        , s(v ? 1 : 0)
    {
    }
    template<typename T>
    requires std::is_enum_v<T> Arg(T v)
        : Arg(static_cast<std::underlying_type_t<T>>(v))
    {
    }
    template<typename T>
    requires std::is_floating_point_v<T> Arg(T v)
        : kind(Kind::Real)
        , d(static_cast<double>(v))
    {
    }
    Arg(const char* v)
        : kind(Kind::Text)
        , text(v ? v : "(null)")
    {
    }
    Arg(const std::string& v)
        : kind(Kind::Text)
        , text(v)
    {
    }
    Arg(const QString& v)
        : kind(Kind::Text)
        , text(v.toStdString())
    {
    }
    Arg(const QByteArray& v)
        : kind(Kind::Text)
        , text(v.toStdString())
    {
    }
    template<typename T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char>) Arg(T* v)
        : kind(Kind::Pointer)
        , ptr(v)
    {
    }
};

// Renders a printf-style template. Flags, width and precision are honoured; the length
// modifiers (l, ll, h, z ...) are accepted and ignored because the argument carries its type.
std::string formatArgs(const char* fmt, std::initializer_list<Arg> args);

template<typename... A> std::string format(const char* fmt, const A&... args)
{
    return formatArgs(fmt, { Arg(args)... });
}

} // namespace klog

// Formats only when the level is enabled; records carry the source line and function.
#define KLOG(logger, level, ...)                                                                   \
    do {                                                                                           \
        const log4cplus::Logger& klogLogger_ = (logger);                                           \
        if (klogLogger_.isEnabledFor(level))                                                       \
            klogLogger_.forcedLog(level, klog::format(__VA_ARGS__), __FILE__, __LINE__,            \
                                  LOG4CPLUS_MACRO_FUNCTION());                                     \
    } while (0)

#define KLOG_TRACE(logger, ...) KLOG(logger, log4cplus::TRACE_LOG_LEVEL, __VA_ARGS__)
#define KLOG_DEBUG(logger, ...) KLOG(logger, log4cplus::DEBUG_LOG_LEVEL, __VA_ARGS__)
#define KLOG_INFO(logger, ...) KLOG(logger, log4cplus::INFO_LOG_LEVEL, __VA_ARGS__)
#define KLOG_WARN(logger, ...) KLOG(logger, log4cplus::WARN_LOG_LEVEL, __VA_ARGS__)
#define KLOG_ERROR(logger, ...) KLOG(logger, log4cplus::ERROR_LOG_LEVEL, __VA_ARGS__)
#define KLOG_FATAL(logger, ...) KLOG(logger, log4cplus::FATAL_LOG_LEVEL, __VA_ARGS__)
