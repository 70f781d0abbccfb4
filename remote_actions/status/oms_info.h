#pragma once

// OmsInfo: `-S --omsinfo --file <path>`, a short status report of the product (version, databases,
// real-time protection, last scans, current threats) written as JSON to the file. Made by its parser
// through the local locator (REQUIRES: an allocator and a tracer), run once on the run's thread.

#include <string>

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"

namespace qel::remote_actions {

class OmsInfo : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>, public ozu::object::Ifaces<IAction> {
public:
    explicit OmsInfo(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The command writing to the absolute path. Throws InternalOzuException "Cannot create instance"
    // when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& path);

    void SetOutputFile(const std::string& path);
    const std::string& OutputFile() const { return m_outputFile; }

    // Throws UnsupportedProductFunctionException: the command is not available yet.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    std::string m_outputFile;
};

}  // namespace qel::remote_actions
