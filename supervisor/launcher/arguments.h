#pragma once
// The launcher's command line: the options, their help text, and what the command line asks for.
// Built and parsed once by Launcher::Run; read-only afterwards, on the launcher's thread.

#include <optional>
#include <string>
#include <vector>

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

namespace qel::supervisor {

class Arguments {
public:
    // Copies the arguments (the program path first; "--start" is added when there is nothing else)
    // and parses them: long options with two dashes, -h for help, unambiguous abbreviations of long
    // names; words that are no options are ignored. Throws the option library's error for an
    // unknown, repeated or ambiguous option and a missing value.
    explicit Arguments(std::vector<std::string> arguments);
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    bool Help() const;
    bool Status() const;
    bool Stop() const;
    bool Uninstall() const;
    // The text of --install, which names the version being installed.
    const std::optional<std::string>& Install() const noexcept { return m_install; }
    // The value of --package-type; throws boost::bad_any_cast when it was not given.
    std::string PackageType() const;
    // true after --ixa-on (also when --ixa-off is given too), false after --ixa-off alone.
    std::optional<bool> Ixa() const noexcept { return m_ixa; }
    // The arguments after the program path joined with one blank.
    std::string CommandLine() const;

    const boost::program_options::options_description& Description() const noexcept { return m_description; }

private:
    std::vector<std::string> m_args;
    boost::program_options::options_description m_description;
    boost::program_options::variables_map m_values;
    std::optional<std::string> m_install;
    std::optional<bool> m_ixa;
};

}  // namespace qel::supervisor
