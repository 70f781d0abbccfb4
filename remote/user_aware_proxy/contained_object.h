#pragma once

// qel::ContainedObject<T>: an object that lives as a member of another and shares its life. Taking or
// dropping a reference on it takes or drops one on the owner, and asking it for an interface asks the
// owner, so the owner and all its members end together with the last reference to any of them.
// Thread safety is the owner's.

#include <cstdint>
#include <utility>

#include "ozu/rtl/object.h"

namespace qel {

template <class T>
class ContainedObject final : public T {
public:
    // REQUIRES: owner outlives this member (it is the object this is a member of).
    template <class... Args>
    explicit ContainedObject(ozu::IObject* owner, Args&&... args)
        : T(std::forward<Args>(args)...), m_owner(owner) {}

    std::uint32_t AddRef() override { return m_owner->AddRef(); }
    std::uint32_t Release() override { return m_owner->Release(); }
    result_t QueryInterface(ozu::iid_t iid, void** out) override { return m_owner->QueryInterface(iid, out); }

private:
    ozu::IObject* m_owner;  // not counted
};

}  // namespace qel
