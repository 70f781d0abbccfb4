/*
 * Answers requests from a table of rules that Offer and Refuse fill through Add. GetService counts
 * the request, then takes the rule for the exact id and key, or asks the parent when there is
 * none. m_mutex guards the rules and the counts, while the reference count is atomic.
 */
#include "tests/support/fake_locator.h"

#include <gtest/gtest.h>

namespace vorn_test {

FakeLocator::FakeLocator(ozu::IServiceLocator* parent) : m_parent(parent) {}

FakeLocator::~FakeLocator() {
    EXPECT_EQ(m_references, 0u) << "a reference to the locator was not released";
}

FakeLocator& FakeLocator::Add(ozu::iid_t iid, std::uint32_t key, Rule rule) {
    // A null service with a success code would let GetService report success with nothing stored,
    // so the test fails here and the rule becomes a refusal.
    if (rule.service == nullptr && OZU_SUCCEEDED(rule.result)) {
        ADD_FAILURE() << "interface 0x" << std::hex << iid
                      << ": an offer needs a service, a refusal a failure code";
        rule.result = ozu::eNoInterface;
    }
    const std::lock_guard lock(m_mutex);
    m_rules[{iid, key}] = rule;
    return *this;
}

int FakeLocator::Fetches(ozu::iid_t iid) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_fetches.find(iid);
    return found == m_fetches.end() ? 0 : found->second;
}

int FakeLocator::Fetches() const {
    const std::lock_guard lock(m_mutex);
    int all = 0;
    for (const auto& [iid, count] : m_fetches) {
        all += count;
    }
    return all;
}

result_t FakeLocator::QueryInterface(ozu::iid_t iid, void** out) {
    if (iid != 0 && iid != ozu::IidOf<ozu::IServiceLocator>()) {
        return ozu::eNoInterface;
    }
    AddRef();
    *out = static_cast<ozu::IServiceLocator*>(this);
    return ozu::sOk;
}

result_t FakeLocator::GetService(ozu::iid_t iid, std::uint32_t key, void** out) {
    // The rule is copied out so that the parent and the service are called without the lock;
    // either may then call back into this locator without a deadlock.
    Rule rule{};
    bool known = false;
    {
        const std::lock_guard lock(m_mutex);
        ++m_fetches[iid];
        if (const auto found = m_rules.find({iid, key}); found != m_rules.end()) {
            rule = found->second;
            known = true;
        }
    }
    if (!known) {
        return m_parent ? m_parent->GetService(iid, key, out) : ozu::eNoInterface;
    }
    if (rule.service == nullptr) {
        return rule.result;
    }
    rule.service->AddRef();
    *out = rule.view;
    return ozu::sOk;
}

ComponentLocator::ComponentLocator(ozu::IServiceLocator* parent) : FakeLocator(parent) {
    Offer<ozu::IAllocator>(&allocator).Offer<ozu::ITracer>(&tracer);
}

}  // namespace vorn_test
