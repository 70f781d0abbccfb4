#pragma once

// ScanFile: `-T --scan-file <path>... [--action <action>]`. Checks the paths and the action here, then
// has the service scan the paths in a one-off task and shows the task's statistics; the result is
// 0x2D280049 when something was detected. Made by its parser through the local locator, run once on
// the run's thread.

#include <string>
#include <vector>

#include "remote_actions/scans/scan_command.h"

namespace qel::remote_actions {

class ScanFile : public ScanCommand {
public:
    explicit ScanFile(ozu::IServiceLocator* locator);

    // Absolute paths, in command-line order.
    void SetPathList(std::vector<std::string>&& paths);
    // The threat action by name, in any letter case; empty for the settings' own.
    void SetAction(const std::string& action);

    const std::vector<std::string>& PathList() const { return m_paths; }
    const std::string& Action() const { return m_action; }

    // Throws InvalidSyntaxException for 100 paths or more, InvalidSettingsException for an unknown
    // action and InvalidPathException for a path that does not exist, before the service is asked; then
    // what ScanCommand throws, and ozu::CheckResultFailedException when the factory, the statistics or
    // the stop after an interruption fail.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    void StopRefused(result_t result) const override;

    std::string m_action;
    std::vector<std::string> m_paths;
};

}  // namespace qel::remote_actions
