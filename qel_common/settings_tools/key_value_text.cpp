/*
 * Prints a property tree depth first as settings text, line by line as it walks. The file writer
 * opens the stream and hands over to the tree writer, which starts the recursion with an empty
 * section and prefix; each level then passes its dotted path and leaf prefix down.
 */
#include "qel_common/settings_tools/key_value_text.h"

#include <algorithm>
#include <fstream>

#include "qel_common/settings_tools/storage_tree.h"
#include "qel_common/types/enum_names.h"

namespace qel::tools {
namespace {

template <size_t N>
bool Contains(const std::array<std::string_view, N>& keys, const std::string& key) {
    return std::ranges::find(keys, key) != keys.end();
}

}  // namespace

std::string RenderValue(const std::string& key, const std::string& text) {
    return qel::types::EnumValueTextToString(key, text);
}

void WriteKeyValueLevel(std::ostream& stream, const boost::property_tree::ptree& level,
                        const std::string& section, std::string& prefix) {
    for (const auto& [key, child] : level) {
        const std::string name = section.empty() ? key : section + "." + key;
        // A container without children counts as a leaf too and prints as "Key=" with its own
        // data.
        if (child.empty()) {
            if (key != kUniqueId) {
                stream << prefix << key << '=' << RenderValue(key, child.data()) << '\n' << std::flush;
            }
            continue;
        }
        if (Contains(kInlineListKeys, key)) {
            prefix = key + ".";
        } else if (!Contains(kHeaderlessKeys, key)) {
            std::string header = name;
            if (const size_t colon = header.find(':'); colon != std::string::npos) {
                header[colon] = '.';
            }
            stream << '[' << header << "]\n" << std::flush;
        }
        std::string childPrefix = prefix;
        WriteKeyValueLevel(stream, child, name, childPrefix);
        // Without this, leaves after an inline list would keep its prefix: Next behind AreaMask
        // would print as AreaMask.Next.
        prefix.clear();
    }
}

void WriteKeyValueText(std::ostream& stream, const boost::property_tree::ptree& tree) {
    std::string prefix;
    WriteKeyValueLevel(stream, tree, std::string(), prefix);
}

void WriteKeyValueFile(const qel::NativePath& path, const boost::property_tree::ptree& tree) {
    std::ofstream file;
    // Set before open, so that a failed open throws; with the flush after each line, write errors
    // throw here instead of vanishing when the destructor closes the file.
    file.exceptions(std::ios::failbit | std::ios::badbit);
    file.open(path.c_str(), std::ios::out | std::ios::trunc);
    WriteKeyValueText(file, tree);
}

}  // namespace qel::tools
