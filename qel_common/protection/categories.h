#pragma once

// qel::ICategoriesManager: the custom application categories of application control, with the
// revision number that travels beside them. Implementations accept calls from any thread.
//
// A condition's expression is a tree of nodes held in one list: node 0 is the root, and a conjunction
// names its two parts by their places in the list, always after its own.

#include <array>
#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/guid/guid.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

namespace app_ctrl {

// The kinds of expression node, by their tags.
namespace expression {
inline constexpr std::uint32_t kConjunction = 0x2DA20D44;
inline constexpr std::uint32_t kCategory = 0x2428EDDE;
inline constexpr std::uint32_t kRemovableDrive = 0x26F50648;
inline constexpr std::uint32_t kText = 0x7C77F1D9;
inline constexpr std::uint32_t kVersion = 0xC323D933;
}  // namespace expression

struct VersionValue {
    std::array<std::uint32_t, 4> parts{};
    ozu::types::string16_t text;
    ozu::types::string16_t raw;
};

struct ExpressionNode {
    std::uint32_t tag = 0;
    std::uint32_t left = 0;  // conjunction: the places of its parts in the list
    std::uint32_t right = 0;
    ozu::guid_t category;     // category reference
    std::uint32_t value = 0;  // removable drive
    std::uint32_t field = 0;  // text and version conditions
    std::uint32_t op = 0;
    ozu::types::string16_t text;  // text condition
    VersionValue version;         // version condition
};

struct CategoryCondition {
    ozu::types::string16_t text;
    ozu::types::vector_t<ExpressionNode> expression;  // empty: no expression
};

struct CustomCategory {
    ozu::guid_t guid;
    ozu::types::string16_t name;
    ozu::types::string16_t description;
    ozu::types::vector_t<CategoryCondition> include;
    ozu::types::vector_t<CategoryCondition> exclude;
};

using CustomCategoriesList = ozu::types::vector_t<CustomCategory>;

}  // namespace app_ctrl

namespace qel {

using app_ctrl::CustomCategoriesList;

class ICategoriesManager : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x299DC02F);

    virtual result_t PutCategories(std::uint64_t revision, const CustomCategoriesList& categories) = 0;
    virtual result_t GetCategories(std::uint64_t& revision, app_ctrl::CustomCategoriesList& categories) = 0;

protected:
    ~ICategoriesManager() = default;
};

}  // namespace qel
