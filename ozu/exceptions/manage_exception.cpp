/*
 * Turns a caught exception into a result code and, where there is somewhere to write, a text.
 * Classify rethrows the exception to learn its type, picks the code and hands the object to a
 * writer, TraceWriter or StreamWriter, either of which may have no stream behind it. For framework
 * exceptions that do not derive from Exception, the writers run WriteDetails over a sink, so both
 * outputs share one layout. WalkCurrentChain feeds the current exception and then those nested in
 * it to a visitor. ManageException keeps the outermost result and submits one trace record for the
 * chain, while ExceptionToResult and PrintException handle a single exception.
 */
#include "ozu/exceptions/manage_exception.h"

#include <algorithm>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <typeinfo>

#include "ozu/text/convert.h"
#include "ozu/text/format.h"

namespace ozu {
namespace {

// Keeps a success code from leaving an error path: an exception that was built with sOk comes back
// as the given failure, while a failing code passes through unchanged.
result_t FailureOr(result_t result, result_t otherwise) noexcept {
    return OZU_FAILED(result) ? result : otherwise;
}

// The report text; empty when it cannot be built (no memory, or a what() or file name that is not
// text in the locale's encoding).
types::string16_t ReportText(const Exception& exception) noexcept {
    try {
        return exception.ToString();
    } catch (...) {
        return types::string16_t();
    }
}

// The module holding address: the first whose end is not below it, when its base is not above it.
const detail::ExceptionModule* FindModule(const types::vector_t<detail::ExceptionModule>& modules,
                                          uintptr_t address) noexcept {
    // The binary search needs the table sorted by base address with modules that do not overlap;
    // otherwise it can land on the wrong entry.
    const auto* module =
        std::lower_bound(modules.begin(), modules.end(), address,
                         [](const detail::ExceptionModule& m, uintptr_t a) { return m.base + m.size < a; });
    // With modules of size 0x1000 at 0x1000 and 0x5000, address 0x3000 skips the first (end
    // 0x2000) and finds the second, whose base is above it, so the result is null. Address 0x2000
    // still counts as inside the first, because the end itself is included.
    return module != modules.end() && module->base <= address ? module : nullptr;
}

// Writes the details text to a standard stream.
class StreamDetails {
public:
    explicit StreamDetails(std::ostream& stream) noexcept : m_stream(stream) {}

    // A null text fails the stream as the standard insertion of a null text does.
    void Text(const char* text) {
        if (text == nullptr) {
            m_stream.setstate(std::ios::badbit);
        } else {
            m_stream << text;
        }
    }
    void Line(int32_t line) { m_stream << line; }
    void Property(const detail::ExceptionProperty& property) {
        // A property without a value is printed as one of unknown type, never read.
        if (property.value.Data() == nullptr) {
            m_stream << property.name.View() << "=<typeid=" << property.typeCode << ">";
            return;
        }
        detail::WritePropertyValue(
            m_stream, detail::NamedPropertyValue{property.name, property.value.Data(), property.typeCode});
    }
    void FrameIndex(size_t index) {
        detail::WriteUnsigned(m_stream, detail::kFrameNumberSpec, index, 10, nullptr, 0);
    }
    void Hex(uint64_t value) { detail::WriteUnsigned(m_stream, detail::kPlainSpec, value, 16, nullptr, 0); }
    void Name(const types::string8_t& name) {
        // An unformatted write of the stored length: a width set on the stream does not pad the
        // name, and an embedded zero does not cut it short.
        m_stream.write(name.data(), static_cast<std::streamsize>(name.size()));
    }

private:
    std::ostream& m_stream;
};

// Writes the details text to a trace stream.
class TraceDetails {
public:
    explicit TraceDetails(detail::TraceStream& stream) noexcept : m_stream(stream) {}

    void Text(const char* text) { m_stream << text; }
    void Line(int32_t line) { m_stream << line; }
    void Property(const detail::ExceptionProperty& property) {
        m_stream << property.name.View() << "=";
        const void* value = property.value.Data();
        // A null value is sent to the default branch, so the casts below never read through it.
        // They take typeCode at its word, so whoever sets a property must pass a code that matches
        // the stored object.
        switch (value != nullptr ? static_cast<SerKind>(property.typeCode) : SerKind::Empty) {
            case SerKind::String8:
                m_stream << *static_cast<const types::string8_t*>(value);
                return;
            case SerKind::Int32:
                m_stream << *static_cast<const int32_t*>(value);
                return;
            case SerKind::UInt32:
                m_stream << *static_cast<const uint32_t*>(value);
                return;
            case SerKind::Int64:
                m_stream << *static_cast<const int64_t*>(value);
                return;
            case SerKind::UInt64:
                m_stream << *static_cast<const uint64_t*>(value);
                return;
            default:
                m_stream << "<typeid=";
                m_stream.WriteIntBase(detail::kPlainSpec, property.typeCode, 10, nullptr, 0);
                m_stream << ">";
                return;
        }
    }
    void FrameIndex(size_t index) { m_stream.WriteIntBase(detail::kFrameNumberSpec, index, 10, nullptr, 0); }
    void Hex(uint64_t value) { m_stream.WriteIntBase(detail::kPlainSpec, value, 16, nullptr, 0); }
    void Name(const types::string8_t& name) { m_stream << name; }

private:
    detail::TraceStream& m_stream;
};

// file(line): what(). then the properties and the call stack when there is a detail block.
template <class Sink>
void WriteDetails(Sink& sink, const exception& exception) {
    sink.Text(exception.File());
    sink.Text("(");
    sink.Line(exception.Line());
    sink.Text("): ");
    sink.Text(exception.what());
    sink.Text(".");
    const detail::ExceptionData* data = exception.Detail();
    // Without a detail block the text ends here, for example "a.cpp(12): Unknown exception." with
    // no line break after it.
    if (data == nullptr) {
        return;
    }
    // With no properties the call stack heading continues the first line; otherwise the properties
    // stand on lines of their own between the two.
    if (data->Properties().empty()) {
        sink.Text(" ");
    } else {
        sink.Text(" Properties:\n");
        bool first = true;
        for (const detail::ExceptionProperty& property : data->Properties()) {
            if (!first) {
                // The break goes before each property except the first, and the one after the loop
                // closes the last line.
                sink.Text("\n");
            }
            first = false;
            sink.Property(property);
        }
        sink.Text("\n");
    }
    sink.Text("Call stack:\n");
    size_t index = 0;
    for (const uintptr_t address : data->CallStack()) {
        sink.FrameIndex(index++);
        sink.Text("# ");
        // A frame inside a known module is printed relative to its base, which stays comparable
        // between runs that load the module elsewhere: base 0x400000 and address 0x401040 give the
        // module name and "!1040". Other frames show the full address.
        if (const detail::ExceptionModule* module = FindModule(data->Modules(), address)) {
            sink.Name(module->name);
            sink.Text("!");
            sink.Hex(address - module->base);
        } else {
            sink.Hex(address);
        }
        sink.Text("\n");
    }
}

// Writes each kind of exception to a trace stream (or nowhere).
class TraceWriter {
public:
    explicit TraceWriter(detail::TraceStream* stream) noexcept : m_stream(stream) {}

    void Report(const Exception& exception) noexcept {
        if (m_stream != nullptr) {
            *m_stream << exception;
        }
    }
    result_t Details(const exception& exception) noexcept {
        // Needs no null test here: TraceExceptionDetails accepts a null stream and still computes
        // the result.
        return TraceExceptionDetails(m_stream, exception);
    }
    void Standard(const std::exception& exception) noexcept {
        detail::WriteExceptionText(m_stream, exception);
    }
    void Unknown() noexcept {
        if (m_stream != nullptr) {
            *m_stream << "unknown exception";
        }
    }

private:
    detail::TraceStream* m_stream;
};

// Writes each kind of exception to a standard stream (or nowhere).
class StreamWriter {
public:
    explicit StreamWriter(std::ostream* stream) noexcept : m_stream(stream) {}

    void Report(const Exception& exception) noexcept {
        if (m_stream != nullptr) {
            WriteExceptionBrief(*m_stream, exception);
        }
    }
    result_t Details(const exception& exception) noexcept {
        // Without a stream the result is computed by the same rule as WriteExceptionDetails uses,
        // so the code does not depend on whether anything is printed.
        return m_stream != nullptr ? WriteExceptionDetails(*m_stream, exception)
                                   : FailureOr(exception.GetResult(), eExceptionWithSuccess);
    }
    void Standard(const std::exception& exception) noexcept {
        if (m_stream != nullptr) {
            Guarded([&] { StreamDetails(*m_stream).Text(exception.what()); });
        }
    }
    void Unknown() noexcept {
        if (m_stream != nullptr) {
            Guarded([&] { *m_stream << "unknown exception"; });
        }
    }

    // Standard streams may be set to throw on failure; the handlers never do.
    template <class Write>
    static void Guarded(Write write) noexcept {
        // The callers are noexcept, so an exception escaping from the write would end the process.
        // Text written before the failure stays in the stream.
        try {
            write();
        } catch (...) {
        }
    }

private:
    std::ostream* m_stream;
};

// The first matching row wins.
template <class Writer>
result_t Classify(const std::exception_ptr& caught, Writer& writer) noexcept {
    // std::rethrow_exception requires a non-null pointer, so the empty case must be answered
    // first.
    if (!caught) {
        return eNoCurrentException;
    }
    try {
        // Handlers are tried in order, so derived types must stand before their bases:
        // ResultCodeException before Exception before the framework's exception, and
        // std::exception after all the standard types. Moving a base up would hide the more exact
        // codes below it.
        std::rethrow_exception(caught);
    } catch (const ResultCodeException& e) {
        writer.Report(e);
        return FailureOr(e.GetResult(), eExceptionWithSuccess);
    } catch (const Exception& e) {
        writer.Report(e);
        // GetResult is not consulted here, so a property "ozu.result" set on such an exception has
        // no effect on the code.
        return eExceptionWithoutResult;
    } catch (const exception& e) {
        // Unqualified, exception means ozu::exception in this namespace, not the standard class.
        // Its result comes from the properties in the detail block.
        return writer.Details(e);
    } catch (const std::bad_alloc& e) {
        writer.Standard(e);
        return eOutOfMemory;
    } catch (const std::bad_cast& e) {
        writer.Standard(e);
        return eBadCast;
    } catch (const std::length_error& e) {
        writer.Standard(e);
        return eInvalidSize;
    } catch (const std::out_of_range& e) {
        writer.Standard(e);
        return eOutOfRange;
    } catch (const std::invalid_argument& e) {
        writer.Standard(e);
        return eInvalidArgument;
    } catch (const std::exception& e) {
        writer.Standard(e);
        return eExceptionWithoutResult;
    } catch (...) {
        writer.Unknown();
        return eUnknownException;
    }
}

// Visits the current exception and, while visit returns true, the exceptions nested in it. False when
// there is no current exception.
template <class Visit>
bool WalkCurrentChain(Visit visit) noexcept {
    // The pointer keeps the exception object alive while it is visited and rethrown.
    std::exception_ptr current = std::current_exception();
    if (!current) {
        return false;
    }
    while (current) {
        if (!visit(current)) {
            break;
        }
        try {
            // Rethrowing is how the dynamic type is tested: an object made by
            // std::throw_with_nested also derives from std::nested_exception and is caught by the
            // first handler. Any other type ends the chain.
            std::rethrow_exception(current);
        } catch (const std::nested_exception& nested) {
            // The nested pointer is null when nothing was being handled as the object was built,
            // and the loop then stops.
            current = nested.nested_ptr();
        } catch (...) {
            current = nullptr;
        }
    }
    return true;
}

}  // namespace

result_t ManageException(ITracer* tracer, const char* text) noexcept {
    // Declared before the stream that writes into it, so that it is destroyed after the stream.
    detail::TraceRecord record;
    std::optional<detail::TraceStream> stream;
    if (tracer != nullptr && tracer != detail::NullTracer::Instance()) {
        // When no record is granted the stream stays empty, and the call goes on as classification
        // only.
        if (detail::TraceRecord* granted = detail::BeginTrace(record, tracer, eTraceError)) {
            stream.emplace(granted);
            if (text != nullptr) {
                *stream << text;
            }
        }
    }
    TraceWriter writer(stream ? &*stream : nullptr);
    result_t kept = sOk;
    const bool caught = WalkCurrentChain([&](const std::exception_ptr& current) {
        const result_t result = Classify(current, writer);
        // Only the first result is kept, so the outermost exception decides: a std::bad_cast with
        // a std::bad_alloc nested in it returns eBadCast, though both are traced.
        if (kept == sOk) {
            kept = result;
        }
        // Without a trace only the outermost exception matters.
        return stream.has_value();
    });
    if (stream) {
        // Submitted once, after the walk, so that the prefix text and the whole chain share one
        // record.
        stream->Submit();
    }
    return caught ? kept : eNoCurrentException;
}

result_t ManageException(IServiceLocator* locator, const char* text) noexcept {
    objptr_t<ITracer> tracer;
    // Both a successful result and a non-null pointer are required; failing either, the text is
    // dropped and only the code is produced.
    if (locator != nullptr && OZU_SUCCEEDED(GetInterface(locator, tracer.Ref())) && tracer) {
        return ManageException(tracer.get(), text);
    }
    return ManageException(static_cast<ITracer*>(nullptr), nullptr);
}

result_t ManageException() noexcept {
    // The cast chooses the tracer overload; a bare nullptr would be ambiguous with the locator
    // overload.
    return ManageException(static_cast<ITracer*>(nullptr), nullptr);
}

result_t ExceptionToResult(const std::exception_ptr& exception, detail::TraceStream* stream) noexcept {
    TraceWriter writer(stream);
    // Exceptions nested in this one are not visited, and the stream is left for the caller to
    // submit.
    return Classify(exception, writer);
}

result_t PrintException(const std::exception_ptr& exception, std::ostream* stream) noexcept {
    StreamWriter writer(stream);
    return Classify(exception, writer);
}

std::ostream& PrintCurrentExceptionChain(std::ostream& stream) noexcept {
    WalkCurrentChain([&](const std::exception_ptr& current) {
        // The code is discarded and the visitor always continues, so the walk ends only with the
        // chain. Outside a catch block nothing is written.
        PrintException(current, &stream);
        return true;
    });
    return stream;
}

void WriteExceptionBrief(std::ostream& stream, const Exception& exception) noexcept {
    // Built outside the guard, since ReportText catches its own failures and then gives an empty
    // text.
    const types::string16_t report = ReportText(exception);
    StreamWriter::Guarded([&] { text::WriteUtf16(stream, report); });
}

result_t WriteExceptionDetails(std::ostream& stream, const exception& exception) noexcept {
    StreamWriter::Guarded([&] {
        StreamDetails sink(stream);
        WriteDetails(sink, exception);
    });
    // Computed after the guarded write, so a stream failure midway leaves the returned code the
    // same.
    return FailureOr(exception.GetResult(), eExceptionWithSuccess);
}

result_t TraceExceptionDetails(detail::TraceStream* stream, const exception& exception) noexcept {
    if (stream != nullptr) {
        // Unlike the standard stream version this runs without a guard, so the sink's operations
        // must not throw out of this noexcept function.
        TraceDetails sink(*stream);
        WriteDetails(sink, exception);
    }
    return FailureOr(exception.GetResult(), eExceptionWithSuccess);
}

namespace detail {

TraceStream& operator<<(TraceStream& stream, const Exception& exception) noexcept {
    const types::string16_t report = ReportText(exception);
    // A report that could not be built arrives here as a text of length zero, not as an exception.
    return stream.WriteUtf16(nullptr, 0, report.data(), report.size());
}

}  // namespace detail
}  // namespace ozu
