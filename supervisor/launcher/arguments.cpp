/*
 * Turns the launcher's command line into answers that the commands can ask for. The constructor
 * does all the work: it completes the argument list, declares the options, parses, and then
 * notifies, which fills the two optional members through callbacks. The other methods only look
 * into the finished option map or the kept argument list, so they can be called in any order.
 */
#include "supervisor/launcher/arguments.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "supervisor/utils/log.h"

namespace qel::supervisor {
namespace {

namespace options = boost::program_options;

constexpr unsigned kLineLength = 80;
constexpr unsigned kMinDescriptionLength = 40;

}  // namespace

Arguments::Arguments(std::vector<std::string> arguments)
    : m_args(std::move(arguments)), m_description("Options", kLineLength, kMinDescriptionLength) {
    // With only the program path given, the launcher acts as if --start had been typed;
    // CommandLine() shows the addition too.
    if (m_args.size() == 1)
        m_args.push_back(Format("--%1%", "start"));

    // A bool_switch holds false when its option is absent, and its notifier runs even then.
    // Ignoring false keeps m_ixa empty when neither switch is given.
    const auto switchTo = [this](bool value) {
        return [this, value](bool given) {
            if (given)
                m_ixa = value;
        };
    };
    m_description.add_options()                                           //
        (Format("%1%,%2%", "help", "h").c_str(), "Produce help message")  //
        ("start", "Start product")                                        //
        ("stop", "Stop product")                                          //
        ("status", "Product status")                                      //
        ("install",
         options::value<std::string>()->notifier([this](const std::string& text) { m_install = text; }),
         "Install or upgrade product")                                              //
        ("uninstall", "Uninstall product")                                          //
        ("package-type", options::value<std::string>(), "Package type")             //
        ("ixa-on", options::bool_switch()->notifier(switchTo(true)), "Enable IXA")  //
        ("ixa-off", options::bool_switch()->notifier(switchTo(false)), "Disable IXA");

    // The values reach their notifiers in the order of the option names, so --ixa-off acts before
    // --ixa-on.
    options::store(options::command_line_parser(m_args).options(m_description).run(), m_values);
    // Until this call m_install and m_ixa are empty, because store only fills the map.
    options::notify(m_values);
}

bool Arguments::Help() const {
    return m_values.count("help") != 0;
}

bool Arguments::Status() const {
    return m_values.count("status") != 0;
}

bool Arguments::Stop() const {
    return m_values.count("stop") != 0;
}

bool Arguments::Uninstall() const {
    return m_values.count("uninstall") != 0;
}

std::string Arguments::PackageType() const {
    return m_values["package-type"].as<std::string>();
}

std::string Arguments::CommandLine() const {
    // Keeps begin() + 1 within range when the constructor was given an empty list.
    if (m_args.size() < 2)
        return {};
    return boost::algorithm::join(std::vector<std::string>(m_args.begin() + 1, m_args.end()), " ");
}

}  // namespace qel::supervisor
