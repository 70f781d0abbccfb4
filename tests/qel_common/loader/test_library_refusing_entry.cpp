// A library whose entry knows no class.
#include <cstdint>

#include "ozu/rtl/object.h"

extern "C" result_t ozuGetObjectFactory(ozu::IServiceLocator*, std::uint32_t, ozu::IObjectFactory** out) {
    *out = nullptr;
    return ozu::eNotImplemented;
}
