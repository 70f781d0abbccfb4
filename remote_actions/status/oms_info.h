#pragma once

// OmsInfo: `-S --omsinfo --file <path>`, a short status report of the product (version, databases,
// real-time protection, last scans, current threats) written as JSON to the file. Made by its parser
// through the local locator (REQUIRES: an allocator and a tracer), run once on the run's thread.

#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"
#include "ozu/strings/string.h"

namespace qel::remote_actions {

class OmsInfo : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>, public ozu::object::Ifaces<IAction> {
public:
    explicit OmsInfo(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The command writing to the absolute path. Throws InternalOzuException "Cannot create instance"
    // when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, const std::string& path);

    void SetOutputFile(const std::string& path);
    const std::string& OutputFile() const { return m_outputFile; }

    // Gathers the report from the service and only then puts it in place of the file, whole: a
    // failure leaves an existing file as it was. Throws InvalidPathException when the path names
    // something other than a regular file (before asking the service anything) or the file cannot be
    // written, CheckResultFailedException when a service interface is missing or fails,
    // ActionInvalidResultException when the stored events cannot be read.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

    // The local date of the latest stop of a task of one of the types that the product itself
    // recorded, or "Never".
    std::string GetLastScanTime(ozu::IServiceLocator* remote,
                                const std::vector<ozu::types::string16_t>& taskTypes) const;
    std::string GetLastOdsScanTime(ozu::IServiceLocator* remote) const;
    std::string GetLastCriticalAreanScanTime(ozu::IServiceLocator* remote) const;
    // The current threats as an array of objects; an empty tree when there are none.
    boost::property_tree::ptree GetActuallThreatsList(ozu::IServiceLocator* remote) const;

private:
    void WriteReport(const boost::property_tree::ptree& report) const;

    std::string m_outputFile;
};

}  // namespace qel::remote_actions
