#pragma once

// ScanContainer: `-T --scan-container <container|image[:tag]>`. Has the service scan the container or
// image in a one-off task and shows the task's statistics, after "Scan task was interrupted" when the
// user stopped it. Made by its parser through the local locator, run once on the run's thread.

#include <string>
#include <vector>

#include "remote_actions/scans/scan_command.h"

namespace qel::remote_actions {

class ScanContainer : public ScanCommand {
public:
    explicit ScanContainer(ozu::IServiceLocator* locator) : ScanCommand(locator) {}

    // The command for the list, whose first name it scans. Throws InternalOzuException when it cannot
    // be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator,
                                         std::vector<std::string>&& containers);

    void SetContainerList(std::vector<std::string>&& containers);
    const std::vector<std::string>& ContainerList() const { return m_containers; }

    // Throws what ScanCommand throws, InvalidSyntaxException "Incorrect number of arguments" for an
    // empty list and ozu::CheckResultFailedException when the factory cannot be had.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    void StopRefused(result_t result) const override;

    std::vector<std::string> m_containers;
};

}  // namespace qel::remote_actions
