#pragma once

// Property trees (string keys and string data) written as sectioned key=value text, the form of the
// product's settings files: a container opens a "[dotted.name]" section, a leaf is a "Key=Value" line.
// Numbers are shown as the settings text shows them: by the name of their value in the enumeration
// of a setting of that key, else in plain decimal. Stateless: any thread may call these on a tree
// and a stream it alone uses.

#include <array>
#include <boost/property_tree/ptree.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "ozu/strings/string.h"

namespace qel {
using NativePath = ozu::types::string8_t;
}

namespace qel::tools {

// Containers whose leaves are lines of the current section, each key behind the container's key and
// a dot (AreaMask.item_0000=*).
inline constexpr std::array<std::string_view, 3> kInlineListKeys{"ExcludeMasks", "AreaMask",
                                                                 "ExcludeThreats"};
// Containers that open no section of their own; the containers inside them do.
inline constexpr std::array<std::string_view, 3> kHeaderlessKeys{"ScanScope", "ExcludedFromScanScope",
                                                                 "CustomSources"};

// The shown text of a leaf's data: a decimal number of 32 bits unsigned (an optional sign, "-" taken
// modulo 2^32) as the name of that value for a setting named key (empty when it has none) or in plain
// decimal; any other text unchanged.
std::string RenderValue(const std::string& key, const std::string& text);

// Writes the children of level: containers as sections named section.key (the first ":" of the name
// shown as "."), leaves as prefix, key, "=" and the rendered data; "unique_id" leaves are left out.
// Each line ends with a line feed and is flushed. prefix is the text before each leaf key at this
// level; an inline list sets it for its own leaves and it is emptied after every container.
void WriteKeyValueLevel(std::ostream& stream, const boost::property_tree::ptree& level,
                        const std::string& section, std::string& prefix);

// Writes the tree's children (not the root's own key and data). Throws only what the stream's own
// exception settings make it throw.
void WriteKeyValueText(std::ostream& stream, const boost::property_tree::ptree& tree);

// Writes the tree as WriteKeyValueText does into the file at path, emptied or created first (with the
// permissions the umask allows). Throws std::ios_base::failure when the file cannot be opened, before
// anything is written, or when a write fails; what was written before stays.
void WriteKeyValueFile(const qel::NativePath& path, const boost::property_tree::ptree& tree);

}  // namespace qel::tools
