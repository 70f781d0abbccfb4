#pragma once

// NetworkQuery: `-N --query [auto|ux|user]`, the exclusions of encrypted connections from web traffic
// protection: one kind of them, or all three for no kind. The kind is kept as typed and judged when the
// command runs. Made by its parser through the local locator (REQUIRES: an allocator and a tracer),
// run once on the run's thread.

#include <string>

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"

namespace qel::remote_actions {

class NetworkQuery : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                     public ozu::object::Ifaces<IAction> {
public:
    explicit NetworkQuery(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The command for the kind (SetCommand). Throws InternalOzuException "Cannot create instance" when
    // the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& kind);

    // The kind of exclusions to show; empty for all.
    void SetCommand(const std::string& kind);
    const std::string& Kind() const { return m_kind; }

    // The groups asked for; throws InvalidSyntaxException for an unknown kind and
    // ozu::CheckResultFailedException when a list or the task settings cannot be read.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    std::string m_kind;
};

}  // namespace qel::remote_actions
