#pragma once

// InstallUpdate: `-T --update-application`, the application update that the service downloaded
// installed once the user has accepted its agreements, followed through its events until it has
// started, failed or asks for a restart. The command is its own event receiver (ISubscription);
// threads and requirements are ISubscription's. Its texts and questions go to standard output and its
// answers come from standard input, on the command's thread; the license is shown by the pager.

#include <optional>
#include <string>
#include <string_view>

#include "control/command_interfaces/action.h"
#include "ozu/strings/string.h"
#include "remote_actions/subscription/isubscription.h"

namespace qel::remote_actions {

// What one line read for a yes/no question means: a non-empty beginning of "no" is no, else a
// non-empty beginning of "yes" is yes, letter case ignored by the current locale; anything else (the
// empty line included) is no answer.
std::optional<bool> YesNoAnswer(std::string_view line);

class InstallUpdate : public IAction, public ISubscription {
public:
    using InterfaceList = ozu::object::InterfaceList<IAction, IRemoteEventsReceiver>;

    explicit InstallUpdate(ozu::IServiceLocator* locator) : ISubscription(locator) {}

    // One name for the operations that both views share.
    uint32_t AddRef() override = 0;
    uint32_t Release() override = 0;
    result_t QueryInterface(ozu::iid_t iid, void** out) override = 0;

    // The command. Throws InternalOzuException "Cannot create instance" when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator);

    // Takes the first applicable patch of a downloaded update through its texts, agreements and the
    // install question, approves it and waits for the installation's outcome: 0 once it asks for a
    // restart, 1 when it fails or the user declines (nothing is then approved). An update state or a
    // service result that prevents the installation is written to standard error and returned as its
    // code (0x8000004C: no update). Throws ozu::CheckResultFailedException for an interface that
    // cannot be had, a license that cannot be shown or an agreement that cannot be saved;
    // ActionInvalidResultException for a result it does not know; what Subscribe and Wait throw.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

protected:
    ~InstallUpdate() = default;

    result_t HandleEvent(const Event& event) override;

private:
    // A line feed, the text and two line feeds on standard output; 0.
    result_t ShowText(const std::string& text) const;
    result_t ShowText(const ozu::types::string8_t& text) const;
    // The text in the pager, which ends at the end of the text: 0, or the failure to start it.
    result_t DisplayText(const ozu::types::string8_t& text) const;
    // Asks until a line answers it; the end of the input, or a read error, is no.
    bool Ask(const std::string& question) const;
};

}  // namespace qel::remote_actions
