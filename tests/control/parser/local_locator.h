#pragma once

// The control tool's local locator as the parsers and commands use it, for tests: an allocator that
// checks every block and reference comes back, and a tracer that keeps the lines. Lives on the test's
// stack; one thread.

#include "ozu/rtl/object.h"
#include "ozu/trace/recording_tracer.h"
#include "tests/ozu/containers/counting_allocator.h"

namespace qel::testing {

class LocalLocator final : public ozu::IServiceLocator {
public:
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }
    result_t QueryInterface(ozu::iid_t, void**) override { return ozu::eNoInterface; }

    result_t GetService(ozu::iid_t iid, uint32_t, void** out) override {
        if (iid == ozu::IidOf<ozu::IAllocator>() && withAllocator) {
            allocator.AddRef();
            *out = static_cast<ozu::IAllocator*>(&allocator);
        } else if (iid == ozu::IidOf<ozu::ITracer>() && withTracer) {
            tracer.AddRef();
            *out = static_cast<ozu::ITracer*>(&tracer);
        } else {
            return ozu::eNoInterface;
        }
        return ozu::sOk;
    }

    ozu::testing::CountingAllocator allocator;
    ozu::RecordingTracer tracer;
    bool withAllocator = true;
    bool withTracer = true;
    uint32_t references = 0;
};

}  // namespace qel::testing
