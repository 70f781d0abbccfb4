/*
 * Imports a settings change list in two phases, checking and then applying. SettingsImport splits
 * the list into parts, the handlers and the task manager from the locator serve to check that the
 * parts apply, and the policy is asked last. Only then are the application settings imported, next
 * the network and container settings, and the tasks at the end. The results of these steps are
 * joined into one, which is sFalse only if none of them gave anything else.
 */
#include "product_bl/settings_import/product_settings.h"

#include "ozu/exceptions/manage_exception.h"
#include "product_bl/settings_import/settings_import.h"
#include "qel_common/app_settings/policy_provider.h"
#include "qel_common/settings_validator/message_builders.h"
#include "qel_common/types/result_codes.h"

namespace qel {
namespace {

// sOk when the policy, if any is in force, locks nothing that the parts change; its refusal, with the
// message naming what it locks, otherwise.
result_t CheckPolicy(ozu::IServiceLocator* locator, const qel::SettingsImport& import,
                     qel::ValidationMessages& messages) {
    ozu::objptr_t<qel::IPolicyProvider> policy;
    // The provider is required: a locator without one fails the import, which is different from a
    // provider that locks nothing.
    if (const result_t r = ozu::GetInterface(locator, policy.Ref()); OZU_FAILED(r)) {
        return r;
    }
    for (const qel::settings::SettingsChangeList* part :
         {&import.AppPart(), &import.NetPart(), &import.ContainerPart()}) {
        // An empty part is not imported later either, so it has nothing to ask of the policy.
        if (IsEmpty(*part)) {
            continue;
        }
        ozu::types::string16_t refused;
        if (const result_t r = policy->CheckChangeList(*part, refused); OZU_FAILED(r)) {
            // Only a policy refusal adds the message; other failures go back as a bare code.
            if (r == qel::eBlockedByPolicy) {
                qel::validators::AddMessage(messages, qel::Msg::SetSettingsBlockedByPolicy1, refused);
            }
            return r;
        }
    }
    return ozu::sOk;
}

}  // namespace

ProductSettings::ProductSettings(ozu::IServiceLocator* locator) : m_locator(locator) {}

result_t ProductSettings::ImportSettings(const qel::settings::SettingsChangeList& changes,
                                         const ozu::optional_t<bool>& useIxa,
                                         qel::ValidationMessages& messages) {
    try {
        qel::SettingsImport import;
        if (const result_t r = import.Split(changes); OZU_FAILED(r)) {
            return r;
        }
        ozu::objptr_t<qel::IAppSettingsHandler> app;
        ozu::objptr_t<qel::INetSettingsHandler> net;
        ozu::objptr_t<qel::IContainerSettingsHandler> containers;
        result_t r = ozu::GetInterface(m_locator.get(), app.Ref());
        if (OZU_SUCCEEDED(r)) {
            r = ozu::GetInterface(m_locator.get(), net.Ref());
        }
        if (OZU_SUCCEEDED(r)) {
            r = ozu::GetInterface(m_locator.get(), containers.Ref());
        }
        ozu::objptr_t<qel::IQelTaskManager> tasks;
        // A list without tasks needs no task manager, and the null pointer then skips the task
        // steps below.
        if (OZU_SUCCEEDED(r) && import.HasTasks()) {
            r = ozu::GetInterface(m_locator.get(), tasks.Ref());
        }
        // Nothing is imported before every part is known to apply and to be allowed.
        if (OZU_SUCCEEDED(r)) {
            r = import.Check(m_locator.get(), *app, *net, *containers, messages);
        }
        if (OZU_SUCCEEDED(r) && tasks) {
            r = import.CheckTasks(m_locator.get(), *tasks, messages);
        }
        if (OZU_SUCCEEDED(r)) {
            r = CheckPolicy(m_locator.get(), import, messages);
        }
        if (OZU_FAILED(r)) {
            return r;
        }
        // An absent useIxa counts as false, so only an explicit true accepts the statement.
        const result_t initial = import.ImportInitial(*app, messages, useIxa.has_value() && *useIxa);
        // A statement not accepted does not stop the rest: it is remembered in initial and
        // reported once the other parts are in.
        if (initial != ozu::sOk && initial != ozu::sFalse && initial != qel::eIxaStatementNotAccepted) {
            return initial;
        }
        result_t later = import.ImportFinal(*net, *containers, messages);
        if (later != ozu::sOk && later != ozu::sFalse) {
            return later;
        }
        if (tasks) {
            const result_t taken = import.ImportTasks(m_locator.get(), *tasks, messages);
            if (taken != ozu::sOk && taken != ozu::sFalse) {
                return taken;
            }
            // Stays sFalse only when both steps gave it: sFalse from the first and sOk from the
            // tasks make sOk.
            later = later == ozu::sFalse ? taken : later;
        }
        if (initial == qel::eIxaStatementNotAccepted) {
            qel::validators::AddMessage(messages, qel::Msg::IXAUANotAccepted);
            return qel::eImportedWithWarnings;
        }
        return initial == ozu::sFalse && later == ozu::sFalse ? ozu::sFalse : ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_locator.get(), "Cannot import settings: ");
    }
}

result_t CreateProductSettings(ozu::IServiceLocator* locator, qel::IProductSettings** out) {
    if (locator == nullptr || out == nullptr) {
        return ozu::eInvalidArgument;
    }
    // *out is written only once the object exists, so an exception leaves it as it was.
    try {
        ozu::objptr_t<qel::IProductSettings> component(
            new ozu::Object<ProductSettings, ozu::SimpleObjectFactory>(locator), false);
        *out = component.Detach();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace qel
