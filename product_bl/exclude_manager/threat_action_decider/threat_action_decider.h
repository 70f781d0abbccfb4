#pragma once

// qel::ThreatActionDecider: the product's answer to the anti-malware engine's question which of the
// actions it offers for a detection to apply. It reads the scanning task's first and second action and its
// excluded threats, and for the on-access protection task the interceptor's protection mode of the
// application settings.
//
// Scanning threads call it concurrently; it takes no lock, its members being written only while it is
// made and released. Requires the allocator, the tracer, the task manager and the event publisher in the
// locator; the application settings provider is asked at each question that needs it.

#include <cstdint>

#include "ozu/object/object.h"
#include "qel_common/antimalware/treat_action.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/types/enums.h"

namespace qel {

class ThreatActionDecider : public ozu::object::Ifaces<threats_disinfect::IAskTreatAction>,
                            public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                            private ozu::NonCopyable {
public:
    using Actions = threats_disinfect::Actions;

    explicit ThreatActionDecider(ozu::IServiceLocator* locator);

    result_t FinalConstruct();
    void FinalRelease();

    // Always writes action (first the default of the offered set) and sets retry to false. Every failure,
    // an exception included, is traced and returned as a result.
    result_t AskAction(std::uint32_t offered, std::uint32_t reserved, std::uint64_t duration,
                       threats_disinfect::IThreatInfo* context, Actions::Type& action,
                       ozu::bool_t& retry) override;

    // The engine action of a configured action; 0 for one that has none (Recommended, Allow).
    Actions::Type ConvertAction(types::Action::Type action) const;
    // The task's first and second action; throws ozu::CheckResultFailedException for settings that are
    // not scan settings.
    void GetActionsFromSettings(const ozu::any_struct_t& settings, const avengine::VerdictInfo& verdict,
                                types::Action::Type& first, types::Action::Type& second) const;
    // True when the interceptor only notifies, or when the application settings cannot be read.
    bool GlobalSkipIsSet();

private:
    void ChooseAction(const ozu::types::string16_t& taskName, std::uint32_t offered,
                      types::Action::Type first, types::Action::Type second, Actions::Type& action) const;

    ozu::objptr_t<IQelTaskManager> m_taskManager;
    ozu::objptr_t<IEventPublisher> m_eventPublisher;
};

namespace tools {

// The platform id of the detection's task, from the context's property 0x20401005: 0x8000004B without
// properties, 0x8000005D when the property is not an unsigned 32-bit value, the read's own failure.
result_t GetVantorTaskId(threats_disinfect::IThreatInfo* context, std::uint32_t& taskId);

}  // namespace tools
}  // namespace qel
