#pragma once

// The product's enumerations: each qel::types::<Enum> scope holds `Type`, whose enumerators are the
// value names exactly as they are written in text. Their text conversions are in enum_names.h.

#include <cstdint>

namespace qel::types {

// clang-format off
#define QEL_ENUM_BEGIN(Enum) struct Enum { enum Type : std::uint32_t {
#define QEL_ENUM_VALUE(value, Name) Name = value,
#define QEL_ENUM_END(Enum) }; };
// clang-format on
#include "qel_common/types/vocabulary.def"

}  // namespace qel::types
