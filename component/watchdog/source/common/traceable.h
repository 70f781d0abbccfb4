#pragma once
// Trace lines of the watchdog library: every object that traces (the connection, the client, the
// client factory) writes "<its trace name>: <text>" through its tracer. A line and the texts in it are
// built only when the tracer takes the level. Any thread may trace; the object's own rules say which
// thread may call it.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "component/watchdog/source/common/texts.h"
#include "ozu/rtl/object.h"
#include "ozu/trace/trace.h"

namespace watchdog {

// A table text with its arguments, formatted only when it is written out. It refers to its arguments:
// use it within the statement that makes it.
template <class... Args>
class FormattedText {
public:
    explicit FormattedText(std::string_view text, const Args&... args) : m_text(text), m_args(args...) {}

    std::string str() const {
        return std::apply([this](const Args&... args) { return Format(m_text, args...); }, m_args);
    }

private:
    std::string_view m_text;
    std::tuple<const Args&...> m_args;
};

template <class... Args>
ozu::detail::TraceStream& operator<<(ozu::detail::TraceStream& stream, const FormattedText<Args...>& text) {
    return stream << text.str();
}

template <class... Args>
std::ostream& operator<<(std::ostream& stream, const FormattedText<Args...>& text) {
    return stream << text.str();
}

// One line of the given parts at level, when the tracer (null: none) takes that level.
template <class... Parts>
void TraceLine(ozu::ITracer* tracer, std::int32_t level, const Parts&... parts) {
    ozu::detail::TraceRecord record;
    if (auto* granted = ozu::detail::BeginTrace(record, tracer, level)) {
        ozu::detail::TraceStream stream(granted);
        ((stream << parts), ...);
        stream.Submit();
    }
}

// Base of the library's objects that trace under a name of their own.
class Traceable {
public:
    // The tracer is kept with a reference; null traces nothing.
    explicit Traceable(ozu::ITracer* tracer) : m_tracer(tracer) {}
    virtual ~Traceable() = default;

    // The name that begins every trace line of the object.
    virtual std::string TraceName() const = 0;

    ozu::ITracer* GetTracer() const noexcept { return m_tracer.get(); }

protected:
    // "<trace name>: " and the parts, streamed as they are.
    template <class... Parts>
    void Trace(std::int32_t level, const Parts&... parts) const {
        TraceLine(m_tracer.get(), level, Name{*this}, ": ", parts...);
    }
    // "<trace name>: " and a table text with its placeholders filled by args.
    template <class... Args>
    void TraceText(std::int32_t level, std::string_view text, const Args&... args) const {
        Trace(level, FormattedText<Args...>(text, args...));
    }

private:
    struct Name {
        const Traceable& object;
        friend ozu::detail::TraceStream& operator<<(ozu::detail::TraceStream& stream, const Name& name) {
            return stream << name.object.TraceName();
        }
    };

    ozu::objptr_t<ozu::ITracer> m_tracer;
};

}  // namespace watchdog
