#pragma once
// An interface implemented by an object that lives in the test's scope (a local or a member): AddRef
// and Release only count, so that a test can see the references it lent come back, and QueryInterface
// answers ids 0 and I (any other id leaves *out as it was). Any thread may call it.
//
//   class FakeParser final : public vorn_test::StackObject<procfs::IParser> { ... };
//   EXPECT_EQ(parser.References(), 0u);  // nobody holds it any more

#include <atomic>
#include <cstdint>

#include "ozu/rtl/object.h"

namespace vorn_test {

template <class I>
class StackObject : public I {
public:
    StackObject() = default;
    // A copy, or a fake reset by assignment (fake = Fake()), keeps its own count of references.
    StackObject(const StackObject&) : I() {}
    StackObject& operator=(const StackObject&) { return *this; }

    std::uint32_t AddRef() override { return ++m_references; }
    std::uint32_t Release() override { return --m_references; }
    result_t QueryInterface(ozu::iid_t iid, void** out) override {
        if (iid != 0 && iid != ozu::IidOf<I>()) {
            return ozu::eNoInterface;
        }
        AddRef();
        *out = static_cast<I*>(this);
        return ozu::sOk;
    }

    // The references that others hold.
    std::uint32_t References() const { return m_references; }

private:
    std::atomic<std::uint32_t> m_references{0};
};

}  // namespace vorn_test
