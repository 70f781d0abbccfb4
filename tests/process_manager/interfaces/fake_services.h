#pragma once
// Test doubles of the services that the process tools take from a locator. They live on the test's
// stack; their reference counting only counts. One thread.

#include "ozu/rtl/object.h"
#include "process_manager/interfaces/procfs_parser.h"
#include "qel_common/process_manager/process_manager.h"

#include <map>
#include <utility>

namespace vorn_test {

// Answers the interfaces it was given, by id; everything else is "Interface not supported".
class FakeLocator final : public ozu::IServiceLocator {
public:
    template <class I>
    void Offer(I* service) {
        m_services[ozu::IidOf<I>()] = service;
    }

    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    result_t QueryInterface(ozu::iid_t, void** out) override {
        *out = static_cast<ozu::IServiceLocator*>(this);
        return ozu::sOk;
    }
    result_t GetService(ozu::iid_t iid, uint32_t, void** out) override {
        const auto found = m_services.find(iid);
        if (found == m_services.end())
            return ozu::eNoInterface;
        found->second->AddRef();
        *out = found->second;
        return ozu::sOk;
    }

private:
    std::map<ozu::iid_t, ozu::IObject*> m_services;
};

// Stack objects whose counting does nothing.
template <class I>
class Uncounted : public I {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    result_t QueryInterface(ozu::iid_t, void** out) override {
        *out = static_cast<I*>(this);
        return ozu::sOk;
    }
};

// Hands out a fixed mapping list, or fails with a fixed result.
class FakeParser final : public Uncounted<procfs::IParser> {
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

class FakeProcessInformation final : public Uncounted<IProcessInformation> {
public:
    qel::tools::ProcessInfo info;
    result_t result = ozu::sOk;

    result_t GetInformation(qel::tools::ProcessInfo& out) override {
        if (OZU_SUCCEEDED(result))
            out = info;
        return result;
    }
};

class FakeProcessManager final : public Uncounted<IProcessManager> {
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
