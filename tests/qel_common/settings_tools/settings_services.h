#pragma once

// The services the settings model runs on, for tests: a root locator with a heap allocator, a recording
// tracer, the meta-information registry (with every settings record registered), storage trees and
// JSON storage trees, the storage serializer and the storage mutex; and how tests read what they made.
// One test at a time.

#include <string>
#include <utility>
#include <vector>

#include "ozu/trace/recording_tracer.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "platform/root_locator/root_locator.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/settings_tools/settings_change_list.h"

namespace qel::testing {

class SettingsServices {
public:
    SettingsServices();
    ~SettingsServices();

    ozu::IServiceLocator* Locator() const { return m_root.get(); }
    platform::RootLocator& Root() const { return *m_root; }
    ozu::RecordingTracer& Tracer() { return m_tracer; }

    template <class T>
    ozu::any_struct_t Hold(const T& value) const {
        return qel::tools::MakeAnyStruct(Locator(), value);
    }

private:
    ozu::RecordingTracer m_tracer{ozu::eTraceDebug};
    ozu::objptr_t<platform::RootLocator> m_root;
};

// A change list's names and values, in order.
using ChangePairs = std::vector<std::pair<std::string, std::string>>;
inline ChangePairs PairsOf(const qel::settings::SettingsChangeList& list) {
    ChangePairs pairs;
    for (const auto& change : list.changes) {
        pairs.emplace_back(std::string(change.name.view()), std::string(change.value.view()));
    }
    return pairs;
}

// The held structure of the type, which the holder must hold.
template <class T>
const T& Held(const ozu::any_struct_t& holder) {
    return *ozu::anydescrptr_cast<T>(holder);
}

}  // namespace qel::testing
