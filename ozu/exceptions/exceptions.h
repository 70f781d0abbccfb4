#pragma once

// The framework's exceptions. Inside a component failures travel as these; at every interface boundary
// a catch-all handler (ozu/exceptions/manage_exception.h) turns them back into a result_t. An exception
// records where it was thrown, usually a result code, an optional UTF-16 message that the throw site builds
// up, and, for failed result checks, the call stack. The result code and other facts are named, typed
// properties in a detail block shared, with an atomic reference count, by all copies of one exception.
//
//   throw ozu::CheckResultFailedException(__FILE__, __LINE__, result) << "Cannot open " << path;
//
// An exception is built by one thread (its texts and properties are written only in the throw
// expression); once thrown its copies may live on any thread and are only read.

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "ozu/containers/vector.h"
#include "ozu/meta/described_object.h"
#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "ozu/text/format.h"

namespace ozu {
namespace detail {

// Keys of the properties that have a meaning.
inline constexpr std::string_view kResultProperty = "ozu.result";  // type code 20, written here
inline constexpr std::string_view kErrnoProperty = "os.result";    // type code 21, an errno value
inline constexpr std::string_view kModuleResultProperty =
    "os.module_result";  // type code 7, a module failure
// Value type identifier of the "ozu.result" property.
inline constexpr uint32_t kResultValueTypeId = 0x2B193A6F;

// A loaded module, for printing call-stack frames as module and offset.
struct ExceptionModule {
    types::string8_t name;
    types::string8_t path;  // not printed
    uint64_t base = 0;
    uint64_t size = 0;
};

// One named, typed property. typeCode is the serialization kind of the value (SerKind: 7 narrow text,
// 20 to 23 the 32- and 64-bit integers).
struct ExceptionProperty {
    PropertyName name;
    DescribedObject value;
    uint32_t typeCode = 0;
    uint32_t valueTypeId = 0;
};

// The detail block of one thrown exception, shared by all its copies. Written only while the exception
// is being built; afterwards only the reference count changes.
class ExceptionData {
public:
    // A block with reference count 1, the given what text and nothing else. Throws std::bad_alloc.
    static ExceptionData* Create(std::string_view what);

    void AddRef() noexcept { m_references.fetch_add(1); }
    // The last reference destroys the block with its property values.
    void Release() noexcept;

    const char* What() const noexcept { return m_heapWhat != nullptr ? m_heapWhat : m_inlineWhat; }
    const types::vector_t<uintptr_t>& CallStack() const noexcept { return m_callStack; }
    types::vector_t<uintptr_t>& CallStack() noexcept { return m_callStack; }
    // Sorted by base address.
    const types::vector_t<ExceptionModule>& Modules() const noexcept { return m_modules; }
    types::vector_t<ExceptionModule>& Modules() noexcept { return m_modules; }
    // In insertion order.
    const types::vector_t<ExceptionProperty>& Properties() const noexcept { return m_properties; }

    // The first property of exactly that name, or null.
    const ExceptionProperty* FindProperty(std::string_view name) const noexcept;
    // Replaces the value of the property of that name, or appends a new one. A name longer than 31 bytes
    // is refused with std::bad_alloc, as is a lack of memory.
    void SetProperty(std::string_view name, uint32_t typeCode, uint32_t valueTypeId, DescribedObject value);

private:
    ExceptionData() = default;
    ~ExceptionData();
    ExceptionData(const ExceptionData&) = delete;
    ExceptionData& operator=(const ExceptionData&) = delete;

    static constexpr size_t kInlineWhat = 23;
    char m_inlineWhat[kInlineWhat + 1] = {};
    char* m_heapWhat = nullptr;
    types::vector_t<uintptr_t> m_callStack;
    types::vector_t<ExceptionModule> m_modules;
    types::vector_t<ExceptionProperty> m_properties;
    std::atomic<uint32_t> m_references{1};
};

// The return addresses of the calling thread, innermost first, without the first skip entries; empty
// when there are no more than skip. Throws std::bad_alloc.
types::vector_t<uintptr_t> CaptureCallStack(size_t skip);

// The what text that a detail block is created with.
struct WhatText {
    const char* text;
};

}  // namespace detail

// The root of the framework's exceptions: source position and the shared detail block.
class exception : public std::exception {
public:
    // No detail block.
    exception(const char* file, int line) noexcept : m_file(file), m_line(line) {}
    // A detail block with the what text, the captured call stack and the property "ozu.result" set to
    // result. Throws std::bad_alloc.
    exception(const char* file, int line, const char* what, result_t result);
    exception(const exception& other) noexcept;
    exception& operator=(const exception& other) noexcept;
    ~exception() override;

    // The detail block's what text; "Unknown exception" without one.
    const char* what() const noexcept override;

    // The code the exception stands for: "ozu.result", else the result of the errno in "os.result",
    // else GetModuleResult, else eExceptionWithoutResult.
    result_t GetResult() const noexcept;
    // ePlatformError when "os.module_result" holds a text, else sOk.
    result_t GetModuleResult() const noexcept;
    // The first property of exactly that name, or null (always without a detail block).
    const detail::ExceptionProperty* FindProperty(std::string_view name) const noexcept;
    // Replaces or appends a property, creating the detail block when there is none; only while the
    // exception is being built. Throws std::bad_alloc.
    void SetProperty(std::string_view name, uint32_t typeCode, uint32_t valueTypeId,
                     detail::DescribedObject value);

    const char* File() const noexcept { return m_file; }
    int32_t Line() const noexcept { return m_line; }
    // Null when the exception has none.
    const detail::ExceptionData* Detail() const noexcept { return m_detail; }

protected:
    // The detail block, created when there is none, for a throw site that fills in its call stack or
    // module table. Throws std::bad_alloc.
    detail::ExceptionData& DetailForWriting();

private:
    const char* m_file;
    int32_t m_line;
    detail::ExceptionData* m_detail = nullptr;
};

// The base of the exceptions that carry a UTF-16 message, a description and can copy themselves.
class Exception : public exception {
public:
    Exception(const char* file, int line) noexcept : exception(file, line) {}
    Exception(const char* file, int line, const types::string16_t& message)
        : exception(file, line), m_message(message) {}

    // A copy of the message; the result-code exceptions describe their code.
    virtual types::string16_t GetDescription() const;
    // Throws a copy of the exception.
    [[noreturn]] virtual void Rethrow() const = 0;
    // A new heap copy, owned by the caller.
    virtual Exception* Clone() const = 0;

    // what(), " - ", the description, ". At ", the file, "(", the line, ") ". Empty when memory runs out;
    // throws std::bad_cast when what() or the file is not text in the locale's encoding.
    types::string16_t ToString() const;

    // Appends a narrow text to the message (null appends nothing).
    Exception& operator<<(const char* text);
    // Appends text in the locale's multibyte encoding; text that does not decode appends nothing.
    Exception& operator<<(const std::string& text);

    const types::string16_t& Message() const noexcept { return m_message; }

protected:
    Exception(const char* file, int line, detail::WhatText what, result_t result)
        : exception(file, line, what.text, result) {}

private:
    types::string16_t m_message;
};

// Gives T its Rethrow and Clone, and keeps T as the type of an exception that texts are appended to,
// so that `throw T(...) << "text"` throws a T.
template <class T, class B>
class ExceptionBase : public B {
public:
    using B::B;

    [[noreturn]] void Rethrow() const override { throw T(static_cast<const T&>(*this)); }
    Exception* Clone() const override { return new T(static_cast<const T&>(*this)); }

    T& operator<<(const char* text) {
        B::operator<<(text);
        return static_cast<T&>(*this);
    }
    T& operator<<(const std::string& text) {
        B::operator<<(text);
        return static_cast<T&>(*this);
    }
};

// An exception that stands for a result code, held in the property "ozu.result".
class ResultCodeException : public ExceptionBase<ResultCodeException, Exception> {
public:
    ResultCodeException(const char* file, int line, result_t result);
    ResultCodeException(const char* file, int line, const types::string16_t& message, result_t result);

    const char* what() const noexcept override { return "ResultCodeException"; }
    // The message and ": " when there is one, "0x" and the code in 8 hex digits, " (", its text, ")".
    types::string16_t GetDescription() const override;
    // Stores the code as "ozu.result", in the block that every copy shares. Throws std::bad_alloc.
    void SetResult(result_t result);

protected:
    ResultCodeException(const char* file, int line, detail::WhatText what, result_t result)
        : ExceptionBase(file, line, what, result) {}
};

// A failed result check: the call stack is captured, the what text of the block is "Expression failed".
class CheckResultFailedException : public ExceptionBase<CheckResultFailedException, ResultCodeException> {
public:
    CheckResultFailedException(const char* file, int line, result_t result)
        : ExceptionBase(file, line, detail::WhatText{"Expression failed"}, result) {}

    const char* what() const noexcept override { return "CheckResultFailedException"; }
};

// A required interface could not be obtained from a locator.
class GetInterfaceException : public ExceptionBase<GetInterfaceException, ResultCodeException> {
public:
    GetInterfaceException(const char* file, int line, result_t result, uint32_t iid)
        : ExceptionBase(file, line, result), m_iid(iid) {}

    const char* what() const noexcept override { return "GetInterfaceException"; }
    // The result description, then ": iid:0x" and the id in 8 hex digits.
    types::string16_t GetDescription() const override;
    uint32_t InterfaceId() const noexcept { return m_iid; }

private:
    uint32_t m_iid;
};

// A call returned a failure it was not expected to.
class InvalidResultException : public ExceptionBase<InvalidResultException, ResultCodeException> {
public:
    InvalidResultException(const char* file, int line, const types::string16_t& message, result_t result)
        : ExceptionBase(file, line, message, result) {}

    const char* what() const noexcept override { return "InvalidResultException"; }
};

// An argument was refused; the result is always eInvalidArgument.
class InvalidArgumentException : public ExceptionBase<InvalidArgumentException, ResultCodeException> {
public:
    InvalidArgumentException(const char* file, int line, const types::string16_t& message)
        : ExceptionBase(file, line, message, eInvalidArgument) {}

    const char* what() const noexcept override { return "InvalidArgumentException"; }
};

// A system call failed; the result usually comes from ResultFromErrno.
class SystemException : public ExceptionBase<SystemException, ResultCodeException> {
public:
    SystemException(const char* file, int line, const types::string16_t& message, result_t result)
        : ExceptionBase(file, line, message, result) {}

    const char* what() const noexcept override { return "SystemException"; }
};

// A condition that must hold did not; no result code.
class CheckFailedException : public ExceptionBase<CheckFailedException, Exception> {
public:
    CheckFailedException(const char* file, int line) noexcept : ExceptionBase(file, line) {}

    const char* what() const noexcept override { return "CheckFailedException"; }
};

namespace datetime {

// A failure of the time operations. It takes Rethrow and Clone from SystemException, so its copies made
// that way are SystemExceptions.
class TimeSystemError : public SystemException {
public:
    TimeSystemError(const char* file, int line, const types::string16_t& message, result_t result)
        : SystemException(file, line, message, result) {}

    const char* what() const noexcept override { return "TimeSystemError"; }

    TimeSystemError& operator<<(const char* text) {
        SystemException::operator<<(text);
        return *this;
    }
    TimeSystemError& operator<<(const std::string& text) {
        SystemException::operator<<(text);
        return *this;
    }
};

}  // namespace datetime
}  // namespace ozu

// Throws ozu::CheckResultFailedException with the source position when the result expression fails;
// the texts after it, chained with <<, are appended to the message:
//   OZU_CHECK_RESULT(locator->GetService(iid, 0, out), "Cannot get service " << name);
#define OZU_CHECK_RESULT(expression, ...)                                                  \
    do {                                                                                   \
        const ::result_t ozuCheckedResult_ = (expression);                                 \
        if (OZU_FAILED(ozuCheckedResult_)) {                                               \
            throw ::ozu::CheckResultFailedException(__FILE__, __LINE__, ozuCheckedResult_) \
                __VA_OPT__(<< __VA_ARGS__);                                                \
        }                                                                                  \
    } while (false)
