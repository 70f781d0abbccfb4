/*
 * A stateless object answers each policy question with a constant, and a factory function hands it
 * out behind the interface.
 */
#include "platform/policy/policy_provider.h"

#include "ozu/exceptions/manage_exception.h"
#include "ozu/object/object.h"

namespace platform {
namespace {

class NoPolicyProvider : public ozu::object::Ifaces<qel::IPolicyProvider> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t CanTaskBeStarted(const TaskName&, bool& allowed) const override {
        allowed = true;
        return ozu::sOk;
    }
    result_t CanTaskBeStopped(const TaskName&, bool& allowed) const override {
        allowed = true;
        return ozu::sOk;
    }
    // The text is emptied so that a message left from an earlier check is not taken for a refusal.
    result_t CheckChangeList(const qel::settings::SettingsChangeList&,
                             ozu::types::string16_t& text) const override {
        text.clear();
        return ozu::sOk;
    }
    result_t AdjustSettingsToMatchPolicy(ozu::any_struct_t&) const override { return ozu::sOk; }
    // The flag is left untouched, so the caller must look at the result before reading it.
    result_t IsSyslogEvent(qel::types::EventName::Type, bool&) const override { return ozu::eNotFound; }
    result_t IsUserManageTasksAllowed(bool& start, bool& stop) const override {
        start = true;
        stop = true;
        return ozu::sOk;
    }
};

}  // namespace

result_t CreatePolicyProvider(qel::IPolicyProvider** out) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        // The smart pointer owns the new object until Detach hands that reference to the caller;
        // *out is written only on success.
        ozu::objptr_t<qel::IPolicyProvider> provider(
            new ozu::Object<NoPolicyProvider, ozu::SimpleObjectFactory>(), false);
        *out = provider.Detach();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace platform
