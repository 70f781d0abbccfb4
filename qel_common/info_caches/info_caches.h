#pragma once

// The platform's caches of what events say about a file: who owns it and how large it is. They keep
// what they last learnt of a path, so that events about a file that was removed meanwhile (after a
// detection, say) still name its owner and size. Any thread may call them at once.

#include <cstdint>

#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "qel_common/types/user_info.h"

namespace qel {

struct FileInfo {
    std::uint32_t ownerId = 0;
    ozu::types::string16_t ownerName;  // the owner's number when the user database has no name for it
    std::uint64_t size = 0;
};

class IFileInfoCache : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x11AC14FF);

    // The file at path, a final link itself and not what it names: its information now, or what was
    // last learnt of it when it is gone; the failure of the look-up when nothing is known.
    virtual result_t GetFileInfo(const ozu::types::string8_t& path, FileInfo& info) = 0;

protected:
    ~IFileInfoCache() = default;
};

class IUserInfoCache : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x40717F62);

    // The user events name for the file at path: its owner, known as IFileInfoCache knows it.
    virtual result_t GetFileUser(const ozu::types::string8_t& path, UserInfo& user) = 0;

protected:
    ~IUserInfoCache() = default;
};

}  // namespace qel
