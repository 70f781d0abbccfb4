#pragma once

// The fixture of the settings commands' tests: the real parser builds the command from its words, on
// a local locator with the settings records known, and the command runs against a fake service.

#include <gtest/gtest.h>

#include <vector>

#include "control/command_interfaces/command_selection.h"
#include "qel_common/settings_records/settings_records_meta_info.h"
#include "tests/qel_common/settings_tools/settings_services.h"
#include "tests/remote_actions/fake_service.h"
#include "tests/support/temp_folder.h"

namespace qel::testing {

class SettingsCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(settings::RegisterSettingsRecordsMetaInfo(m_local.Locator()), ozu::sOk);
    }

    // What the command answers to the words after it.
    CommandResult Run(const char* command, std::vector<const char*> words) {
        words.insert(words.begin(), command);
        const ozu::objptr_t<remote_actions::IParser> parser =
            control::SelectCommand(control::BuildCommandTable(), m_local.Locator(),
                                   static_cast<int>(words.size()), words.data(), nullptr);
        return parser->Parse()->Exec(&m_remote);
    }

    SettingsServices m_local;
    FakeRemote m_remote;
    vorn_test::TempFolder m_folder;
};

}  // namespace qel::testing
