#pragma once

// A byte stream with a current position: storage trees, serializers and remote calls read and write
// through it. Implementations say which threads may call them.

#include <cstdint>

#include "ozu/rtl/object.h"

namespace ozu {

class IIO : public IObject {
public:
    OZU_DECLARE_IID(0x0000000A);

    enum SeekOrigin : int32_t { SeekStart = 0, SeekCurrent = 1, SeekEnd = 2 };

    // Reading at or past the end gives sOk with *read 0.
    virtual result_t Read(void* destination, uint32_t count, uint32_t* read) = 0;
    virtual result_t Write(const void* source, uint32_t count, uint32_t* written) = 0;
    // position may be null. A position past the end is allowed.
    virtual result_t Seek(int32_t origin, int64_t offset, uint64_t* position) = 0;
    virtual result_t GetPosition(uint64_t* position) = 0;
    virtual result_t GetSize(uint64_t* size) = 0;
    virtual result_t SetSize(uint64_t size) = 0;
    virtual result_t Flush() = 0;

protected:
    ~IIO() = default;
};

}  // namespace ozu
