#pragma once
// Test doubles of the services that the process tools take from a locator. They live on the test's
// stack; their reference counting only counts. One thread.

#include "qel_common/process_manager/process_manager.h"
#include "qel_common/process_manager/procfs_parser.h"
#include "tests/support/stack_object.h"

namespace vorn_test {

// Hands out a fixed mapping list, or fails with a fixed result.
class FakeParser final : public StackObject<procfs::IParser> {
public:
    procfs::MapList maps;
    result_t result = ozu::sOk;
    uint32_t askedPid = 0;

    result_t GetImagePath(uint32_t, ozu::types::string8_t&) override { return ozu::eNotImplemented; }
    result_t GetMaps(uint32_t pid, procfs::MapList& out) override {
        askedPid = pid;
        if (OZU_SUCCEEDED(result))
            out = maps;
        return result;
    }
};

class FakeProcessInformation final : public StackObject<IProcessInformation> {
public:
    qel::tools::ProcessInfo info;
    result_t result = ozu::sOk;

    result_t GetInformation(qel::tools::ProcessInfo& out) override {
        if (OZU_SUCCEEDED(result))
            out = info;
        return result;
    }
};

class FakeProcessManager final : public StackObject<IProcessManager> {
public:
    FakeProcessInformation process;
    result_t result = ozu::sOk;

    result_t GetInformation(uint32_t, IProcessInformation** out) override {
        if (OZU_FAILED(result))
            return result;
        *out = &process;
        return ozu::sOk;
    }
};

}  // namespace vorn_test
