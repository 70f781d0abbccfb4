/*
 * Builds exceptions that carry their text, call stack and named properties in one
 * reference-counted block. The constructor creates the block, records the stack and stores the
 * result code as a property; copying an exception only adds a reference. Codes are read back by
 * name, with a type and size check before the bytes are copied out. The derived classes store
 * their code through the same property path and assemble UTF-16 descriptions on demand. Because
 * copies share the block, a property set through one is seen through the others.
 */
#include "ozu/exceptions/exceptions.h"

#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>

#include "ozu/meta/descriptor.h"
#include "ozu/text/convert.h"

namespace ozu {
namespace detail {
namespace {

// The exception constructor and the frames it runs through before capturing.
constexpr size_t kConstructorFrames = 5;
constexpr int kFirstStackCapacity = 64;

// Must hold before ValueOf is called with a type of that size: it rules out a missing property,
// another type code, absent data and a value too short to copy from.
bool HasValue(const ExceptionProperty* property, uint32_t typeCode, size_t size) noexcept {
    return property != nullptr && property->typeCode == typeCode && property->value.Data() != nullptr &&
           property->value.Descriptor().size >= size;
}

template <typename T>
T ValueOf(const ExceptionProperty& property) noexcept {
    T value;
    // Copying bytes avoids any alignment demand on the stored data, but T has to be trivially
    // copyable.
    std::memcpy(&value, property.value.Data(), sizeof(T));
    return value;
}

}  // namespace

ExceptionData* ExceptionData::Create(std::string_view what) {
    // The deleter drops the reference, so the throw below also gives the half-filled block back.
    std::unique_ptr<ExceptionData, void (*)(ExceptionData*)> data(new ExceptionData,
                                                                  [](ExceptionData* d) { d->Release(); });
    if (what.empty()) {
        // An empty view may carry a null pointer, which memcpy must not see.
    } else if (what.size() <= kInlineWhat) {
        std::memcpy(data->m_inlineWhat, what.data(), what.size());
    } else {
        data->m_heapWhat = static_cast<char*>(std::malloc(what.size() + 1));
        if (data->m_heapWhat == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(data->m_heapWhat, what.data(), what.size());
        data->m_heapWhat[what.size()] = '\0';
    }
    return data.release();
}

ExceptionData::~ExceptionData() {
    std::free(m_heapWhat);
}

void ExceptionData::Release() noexcept {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference; no
    // member may be touched after the delete.
    if (m_references.fetch_sub(1) == 1) {
        delete this;
    }
}

const ExceptionProperty* ExceptionData::FindProperty(std::string_view name) const noexcept {
    for (const ExceptionProperty& property : m_properties) {
        if (property.name.View() == name) {
            return &property;
        }
    }
    return nullptr;
}

void ExceptionData::SetProperty(std::string_view name, uint32_t typeCode, uint32_t valueTypeId,
                                DescribedObject value) {
    // An existing name is overwritten in place, which keeps names unique and lets FindProperty
    // stop at its first match.
    for (ExceptionProperty& property : m_properties) {
        if (property.name.View() == name) {
            property.value = std::move(value);
            property.typeCode = typeCode;
            property.valueTypeId = valueTypeId;
            return;
        }
    }
    // The entry is completed before it joins the list, so failing to store the name leaves the
    // list unchanged.
    ExceptionProperty property;
    if (!property.name.Assign(name)) {
        throw std::bad_alloc();
    }
    property.value = std::move(value);
    property.typeCode = typeCode;
    property.valueTypeId = valueTypeId;
    m_properties.push_back(std::move(property));
}

types::vector_t<uintptr_t> CaptureCallStack(size_t skip) {
    void* onStack[kFirstStackCapacity];
    std::unique_ptr<void*[]> onHeap;
    void** frames = onStack;
    int capacity = kFirstStackCapacity;
    int count = backtrace(frames, capacity);
    // A full buffer may mean a truncated stack, so the capture is repeated with 128 slots, then
    // 256, until at least one slot stays unused. Exactly 64 frames also cause a second pass.
    while (count == capacity) {
        capacity *= 2;
        onHeap.reset(new void*[capacity]);
        frames = onHeap.get();
        count = backtrace(frames, capacity);
    }
    types::vector_t<uintptr_t> stack;
    // Also keeps the unsigned subtraction below from wrapping. With 12 frames and skip 5, seven
    // entries are returned, starting at frames[5].
    if (count <= 0 || static_cast<size_t>(count) <= skip) {
        return stack;
    }
    stack.reserve(static_cast<size_t>(count) - skip);
    for (int i = static_cast<int>(skip); i < count; ++i) {
        stack.push_back(reinterpret_cast<uintptr_t>(frames[i]));
    }
    return stack;
}

}  // namespace detail

exception::exception(const char* file, int line, const char* what, result_t result)
    : m_file(file), m_line(line) {
    m_detail = detail::ExceptionData::Create(what != nullptr ? std::string_view(what) : std::string_view());
    // The destructor does not run for an object whose constructor throws, so the reference has to
    // be released here by hand.
    try {
        m_detail->CallStack() = detail::CaptureCallStack(detail::kConstructorFrames);
        SetProperty(detail::kResultProperty, static_cast<uint32_t>(SerKind::Int32),
                    detail::kResultValueTypeId, detail::DescribedObject(detail::kInt32Descriptor, &result));
    } catch (...) {
        m_detail->Release();
        throw;
    }
}

exception::exception(const exception& other) noexcept
    : std::exception(other), m_file(other.m_file), m_line(other.m_line), m_detail(other.m_detail) {
    if (m_detail != nullptr) {
        m_detail->AddRef();
    }
}

exception& exception::operator=(const exception& other) noexcept {
    // Taking the new reference before dropping the old one keeps the block alive on
    // self-assignment, when both pointers are the same.
    if (other.m_detail != nullptr) {
        other.m_detail->AddRef();
    }
    if (m_detail != nullptr) {
        m_detail->Release();
    }
    m_file = other.m_file;
    m_line = other.m_line;
    m_detail = other.m_detail;
    return *this;
}

exception::~exception() {
    if (m_detail != nullptr) {
        m_detail->Release();
    }
}

const char* exception::what() const noexcept {
    return m_detail != nullptr ? m_detail->What() : "Unknown exception";
}

const detail::ExceptionProperty* exception::FindProperty(std::string_view name) const noexcept {
    return m_detail != nullptr ? m_detail->FindProperty(name) : nullptr;
}

void exception::SetProperty(std::string_view name, uint32_t typeCode, uint32_t valueTypeId,
                            detail::DescribedObject value) {
    DetailForWriting().SetProperty(name, typeCode, valueTypeId, std::move(value));
}

// Creates a block with empty text if there is none yet. An existing block is returned as it is,
// not cloned, even when other copies refer to it.
detail::ExceptionData& exception::DetailForWriting() {
    if (m_detail == nullptr) {
        m_detail = detail::ExceptionData::Create(std::string_view());
    }
    return *m_detail;
}

// The sources are tried in order: the stored result, the errno value converted to a result, then
// the module result. A property with the wrong type or too little data counts as absent, and the
// last resort is a fixed code.
result_t exception::GetResult() const noexcept {
    const auto* result = FindProperty(detail::kResultProperty);
    if (detail::HasValue(result, static_cast<uint32_t>(SerKind::Int32), sizeof(int32_t))) {
        return detail::ValueOf<int32_t>(*result);
    }
    const auto* error = FindProperty(detail::kErrnoProperty);
    if (detail::HasValue(error, static_cast<uint32_t>(SerKind::UInt32), sizeof(uint32_t))) {
        return ResultFromErrno(static_cast<int32_t>(detail::ValueOf<uint32_t>(*error)));
    }
    const result_t module = GetModuleResult();
    return OZU_FAILED(module) ? module : eExceptionWithoutResult;
}

result_t exception::GetModuleResult() const noexcept {
    // Only the presence of a string property matters here; its text is not read, so every such
    // property gives the same platform error.
    const auto* module = FindProperty(detail::kModuleResultProperty);
    return detail::HasValue(module, static_cast<uint32_t>(SerKind::String8), sizeof(types::string8_t))
               ? ePlatformError
               : sOk;
}

types::string16_t Exception::GetDescription() const {
    return m_message;
}

types::string16_t Exception::ToString() const {
    try {
        types::string16_t report = text::MultibyteToUtf16(what());
        report += u" - ";
        report += GetDescription();
        report += u". At ";
        report += text::MultibyteToUtf16(File());
        report += u"(";
        text::FormatIntegerUtf16(report, detail::kPlainSpec, static_cast<int32_t>(Line()));
        report += u") ";
        return report;
    } catch (const std::bad_alloc&) {
        return types::string16_t();
    }
}

Exception& Exception::operator<<(const char* text) {
    if (text != nullptr) {
        text::AppendNarrowText(m_message, text);
    }
    return *this;
}

Exception& Exception::operator<<(const std::string& text) {
    try {
        // The conversion finishes before anything is appended, so when it fails the message keeps
        // its earlier content.
        m_message += text::NativeToUtf16(text);
    } catch (const std::bad_cast&) {
        // Text that is not in the locale's encoding adds nothing.
    }
    return *this;
}

namespace {

// The message and ": " when there is one, "0x" and the code in 8 hex digits, " (", its text, ")".
types::string16_t DescribeResult(const types::string16_t& message, result_t result) {
    types::string16_t description(message);
    if (!description.empty()) {
        description += u": ";
    }
    description += u"0x";
    // The unsigned cast prints a negative code as its bit pattern: -1 becomes 0xFFFFFFFF.
    text::FormatIntegerUtf16(description, detail::kResultCodeSpec, static_cast<uint32_t>(result), 16, nullptr,
                             0);
    description += u" (";
    for (const char c : ResultCodeToText(result)) {
        // Going through unsigned char prevents sign extension where char is signed: byte 0xE9
        // becomes U+00E9, not U+FFE9.
        description.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    description += u")";
    return description;
}

}  // namespace

ResultCodeException::ResultCodeException(const char* file, int line, result_t result)
    : ExceptionBase(file, line) {
    // Runs once the base is complete; a result the base already stored under this name is
    // replaced, not duplicated.
    SetResult(result);
}

ResultCodeException::ResultCodeException(const char* file, int line, const types::string16_t& message,
                                         result_t result)
    : ExceptionBase(file, line, message) {
    SetResult(result);
}

types::string16_t ResultCodeException::GetDescription() const {
    return DescribeResult(Message(), GetResult());
}

void ResultCodeException::SetResult(result_t result) {
    SetProperty(detail::kResultProperty, static_cast<uint32_t>(SerKind::Int32), detail::kResultValueTypeId,
                detail::DescribedObject(detail::kInt32Descriptor, &result));
}

types::string16_t GetInterfaceException::GetDescription() const {
    types::string16_t description = ResultCodeException::GetDescription();
    // Extends the result description, so an m_iid of 0x9CCA5603 ends the text with ":
    // iid:0x9CCA5603".
    description += u": iid:0x";
    text::FormatIntegerUtf16(description, detail::kResultCodeSpec, m_iid, 16, nullptr, 0);
    return description;
}

}  // namespace ozu
