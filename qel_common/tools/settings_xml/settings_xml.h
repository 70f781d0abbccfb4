#pragma once

// Described settings records as property trees, the form in which appSettings.xml and the platform's
// settings files keep them (doc/app_settings_xml.md): a field is a child named by its setting name;
// numbers are decimal, truth values and enumerations their names ("Yes", "Detailed"), texts UTF-8; a
// list holds one child per element, named item_0000, item_0001, ... in order; a structure holds its
// fields. Reading starts from the record as given, so a field the tree lacks keeps its value.
// Stateless templates: any thread may call them on data it alone uses.

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ozu/containers/vector.h"
#include "ozu/exceptions/manage_exception.h"
#include "ozu/meta/describe.h"
#include "ozu/object/object.h"
#include "ozu/strings/string.h"
#include "ozu/text/convert.h"
#include "qel_common/tools/fs_process/fs_process.h"
#include "qel_common/tools/product_files/product_files.h"
#include "qel_common/types/enum_names.h"

namespace qel::settings_xml {

using Tree = boost::property_tree::ptree;

// "item_0000" for index 0: unique names keep every element a path of its own.
inline std::string ItemName(size_t index) {
    char name[32];
    std::snprintf(name, sizeof(name), "item_%04zu", index);
    return name;
}

template <class T>
void Put(Tree& node, const T& value);
template <class T>
void Get(const Tree& node, T& value);

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<ozu::types::vector_t<E>> : std::true_type {};

template <class Owner, class F>
auto& Member(Owner& owner, const F& field) {
    using M = typename F::member_type;
    using Byte = std::conditional_t<std::is_const_v<Owner>, const char, char>;
    using Target = std::conditional_t<std::is_const_v<Owner>, const M, M>;
    return *reinterpret_cast<Target*>(reinterpret_cast<Byte*>(&owner) + field.offset);
}

// Throws std::invalid_argument naming the node's text when it is not a whole number of T's range.
template <class T>
T ParseNumber(const std::string& text) {
    static_assert(std::is_unsigned_v<T>, "only unsigned numbers are stored");
    size_t used = 0;
    unsigned long long number = 0;
    try {
        number = std::stoull(text, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size() || text[0] == '-' || text[0] == '+' || number > T(~T{0})) {
        throw std::invalid_argument("not a number of its field: '" + text + "'");
    }
    return static_cast<T>(number);
}

}  // namespace detail

template <class T>
void Put(Tree& node, const T& value) {
    if constexpr (qel::types::NamedEnum<T>) {
        node.put_value(qel::types::ToString(value));
    } else if constexpr (std::is_integral_v<T>) {
        node.put_value(std::to_string(value));
    } else if constexpr (std::is_same_v<T, ozu::types::string8_t>) {
        node.put_value(std::string(value.view()));
    } else if constexpr (std::is_same_v<T, ozu::types::string16_t>) {
        node.put_value(ozu::text::Utf16ToUtf8<std::string>(value));
    } else if constexpr (detail::IsVector<T>::value) {
        for (size_t i = 0; i < value.size(); ++i) {
            Put(node.add_child(Tree::path_type(ItemName(i), '\0'), Tree()), value[i]);
        }
    } else {
        std::apply(
            [&](const auto&... field) {
                (Put(node.add_child(Tree::path_type(field.name, '\0'), Tree()), detail::Member(value, field)),
                 ...);
            },
            ozu::meta::Described<T>::kFields);
    }
}

// Throws std::runtime_error (std::invalid_argument included) for a text that does not fit its field.
template <class T>
void Get(const Tree& node, T& value) {
    if constexpr (qel::types::NamedEnum<T>) {
        value = qel::types::FromString<T>(node.data());
    } else if constexpr (std::is_integral_v<T>) {
        value = detail::ParseNumber<T>(node.data());
    } else if constexpr (std::is_same_v<T, ozu::types::string8_t>) {
        value = ozu::types::string8_t(node.data().c_str(), node.data().size());
    } else if constexpr (std::is_same_v<T, ozu::types::string16_t>) {
        ozu::types::string16_t text;
        const std::string& data = node.data();
        // Bytes that are not UTF-8 are carried as escapes, so only memory can run out here.
        if (OZU_FAILED(ozu::text::Utf8ToUtf16({data.data(), data.data() + data.size()}, text, 0))) {
            throw std::bad_alloc();
        }
        value = std::move(text);
    } else if constexpr (detail::IsVector<T>::value) {
        // A list is stored whole, so the tree's elements replace the given ones.
        value.clear();
        for (const auto& [name, child] : node) {
            typename T::value_type element{};
            Get(child, element);
            value.push_back(std::move(element));
        }
    } else {
        std::apply(
            [&](const auto&... field) {
                (
                    [&] {
                        if (const auto child = node.get_child_optional(Tree::path_type(field.name, '\0'))) {
                            Get(*child, detail::Member(value, field));
                        }
                    }(),
                    ...);
            },
            ozu::meta::Described<T>::kFields);
    }
}

// The bytes of a text, for the file writers.
inline qel::tools::ByteVector BytesOf(const std::string& text) {
    qel::tools::ByteVector bytes;
    bytes.reserve(text.size());
    for (const char c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
    }
    return bytes;
}

// The record's whole tree.
template <class T>
Tree ToTree(const T& record) {
    Tree tree;
    Put(tree, record);
    return tree;
}

// The record as file text: the XML declaration, then one element per field, indented.
template <class T>
std::string ToXml(const T& record) {
    std::ostringstream text;
    boost::property_tree::write_xml(text, ToTree(record),
                                    boost::property_tree::xml_writer_make_settings<std::string>(' ', 2));
    return text.str();
}

// Takes the XML text into record: true, or false with record untouched and the reason in *reason (when
// not null) when it is not XML or holds a value that does not fit.
template <class T>
bool ParseXml(const std::string& text, T& record, std::string* reason = nullptr) {
    try {
        std::istringstream stream(text);
        Tree tree;
        boost::property_tree::read_xml(stream, tree, boost::property_tree::xml_parser::trim_whitespace);
        // Every file written holds each field of its record: one without any (an empty file) is no
        // record, which would pass for the defaults.
        if (tree.empty() && std::tuple_size_v<decltype(ozu::meta::Described<T>::kFields)> != 0) {
            if (reason != nullptr) {
                *reason = "it holds no settings";
            }
            return false;
        }
        T read = record;
        Get(tree, read);
        record = std::move(read);
        return true;
    } catch (const std::exception& e) {
        if (reason != nullptr) {
            *reason = e.what();
        }
        return false;
    }
}

// Reads the file at path into record, never through a link (tools::ReadProductFile). sOk; sFalse with
// record untouched when there is no such file; eFail with record untouched when it cannot be read or
// ParseXml refuses it (the reason in *reason when reason is not null).
template <class T>
result_t ReadXmlFile(const std::string& path, T& record, std::string* reason = nullptr) {
    std::string text;
    const result_t read = qel::tools::ReadProductFile(path, text);
    if (read == ozu::eFileNotFound) {
        return ozu::sFalse;
    }
    if (OZU_FAILED(read)) {
        if (reason != nullptr) {
            *reason = "cannot open " + path + ": " + std::string(ozu::ResultCodeToText(read));
        }
        return ozu::eFail;
    }
    return ParseXml(text, record, reason) ? ozu::sOk : ozu::eFail;
}

// The service's reading of a settings file: ReadXmlFile, except that a damaged file gives way to its
// last good copy or the defaults and is moved aside and reported (tools::LoadSettingsFile). sOk when a
// file was taken, sFalse when record keeps what it held.
template <class T>
result_t LoadXmlFile(ozu::ITracer* tracer, const std::string& path, T& record) {
    return qel::tools::LoadSettingsFile(
        tracer, path,
        [&record](const std::string& text, std::string& reason) { return ParseXml(text, record, &reason); });
}

// Replaces the file at path by the record's text through a flushed temporary file and a rename, so
// that a crash leaves the old file or the new one, and keeps the same text as its last good copy, both
// with the bits of mode: sOk or the failure of the write.
template <class T>
result_t WriteXmlFile(const std::string& path, const T& record, ozu::ITracer* tracer = nullptr,
                      qel::tools::ReplacedFileMode mode = {}) {
    return qel::tools::WriteSettingsFile(tracer, path, ToXml(record), mode);
}

// A settings keeper (platform_settings.h) whose record lives in memory and is written to its file on
// Flush: the store of a component whose settings must survive a restart. Any thread may call it.
template <class Keeper>
class FileSettingsKeeper : public ozu::object::Ifaces<Keeper> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;
    using Record = typename Keeper::RecordType;

    FileSettingsKeeper(std::string path, ozu::ITracer* tracer) : m_path(std::move(path)), m_tracer(tracer) {}

    // Reads the file; a missing or damaged one leaves the defaults or the last good copy (LoadXmlFile).
    result_t Load() {
        std::lock_guard lock(m_mutex);
        return LoadXmlFile(m_tracer.get(), m_path, m_record);
    }
    result_t Get(Record& settings) override {
        try {
            std::lock_guard lock(m_mutex);
            settings = m_record;
            return ozu::sOk;
        } catch (...) {
            return ozu::ManageException();
        }
    }
    result_t Set(const Record& settings) override {
        try {
            std::lock_guard lock(m_mutex);
            m_record = settings;
            return ozu::sOk;
        } catch (...) {
            return ozu::ManageException();
        }
    }
    result_t Flush() override {
        try {
            std::lock_guard lock(m_mutex);
            return WriteXmlFile(m_path, m_record, m_tracer.get());
        } catch (...) {
            return ozu::ManageException();
        }
    }

    // A keeper of the file at path, loaded, with one reference; tracer (may be null) traces its files.
    static result_t Create(const std::string& path, Keeper** out, ozu::ITracer* tracer = nullptr) {
        try {
            ozu::objptr_t<FileSettingsKeeper> keeper(
                new ozu::Object<FileSettingsKeeper, ozu::SimpleObjectFactory>(path, tracer), false);
            if (const result_t r = keeper->Load(); OZU_FAILED(r)) {
                return r;
            }
            *out = keeper.Detach();
            return ozu::sOk;
        } catch (...) {
            return ozu::ManageException();
        }
    }

private:
    const std::string m_path;
    const ozu::objptr_t<ozu::ITracer> m_tracer;
    std::mutex m_mutex;
    Record m_record;
};

}  // namespace qel::settings_xml
