#pragma once

// The control tool's application, run once by the application loader: brings up the tool's local
// component runtime, selects and parses the one command of the command line, connects to the service,
// executes the action and prints its text; every failure becomes one line and a result code. Run is
// called on the loader's thread and starts no threads. REQUIRES: the start-up data and the argument
// vector outlive the object.

#include <iostream>

#include "control/command_interfaces/command_result.h"
#include "ozu/object/object.h"
#include "ozu/trace/trace.h"
#include "qel_common/loader/app_core_loader.h"
#include "qel_common/loader/startup_data.h"

namespace qel::control {

class Quv4FsControl
    : public ozu::SimpleObjectBase<ozu::NoServiceStrategy, app_core::loader::IApplicationController> {
public:
    // argv without the program name. The streams receive the command's output and failure lines.
    Quv4FsControl(const loader::StartupData& startupData, int argc, const char* const* argv,
                  std::ostream& out = std::cout, std::ostream& err = std::cerr);
    ~Quv4FsControl() override = default;

    result_t Initialize(app_core::loader::IApplicationInfrastructureLoader*) override {
        return ozu::eNotImplemented;
    }
    // The command's final result code.
    result_t Run(app_core::loader::IApplicationInfrastructureLoader* loader,
                 app_core::loader::IApplicationStateReporter* reporter) override;
    result_t OnStopRequested() override { return ozu::sOk; }

private:
    // Steps from the service manager to the action; the objects of the command are its locals, so that
    // they are gone before a failure is reported.
    result_t RunCommand(ozu::IServiceLocator* root,
                        app_core::loader::IApplicationInfrastructureLoader* loader, std::string& productTitle,
                        std::string& commandOption);
    std::string ProductTitle() const;
    void TraceCommandLine() const;

    int m_argc;
    const char* const* m_argv;
    const loader::StartupData& m_startupData;
    ozu::objptr_t<ozu::ITracer> m_tracer;
    std::ostream& m_out;
    std::ostream& m_err;
};

// Writes a non-empty result text to out (success) or err (failure), ending it with a line feed, and
// returns the run's code: a failure with a text becomes kCommandFailed; an empty text is not printed and
// keeps its code.
result_t PrintCommandResult(const CommandResult& result, std::ostream& out, std::ostream& err);

}  // namespace qel::control
