// The launcher's file operations: each logs what it changed, and every write replaces its file
// whole, so that an interrupted run leaves the old content or the new one, never half of it.

#include <ios>
#include <sstream>

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "qel_common/tools/fs_process/fs_process.h"
#include "supervisor/launcher/launcher.h"
#include "supervisor/utils/log.h"

namespace qel::supervisor {
namespace {

constexpr char kSource[] = "supervisor/launcher";
// A new file is made as a truncating open would make it: readable and writable under the umask.
constexpr tools::ReplacedFileMode kReplacedFileMode{0666, true};

void ReplaceFile(const Path& path, const std::string& content) {
    // A link goes on naming the file it named: that file is replaced, beside itself.
    const Path target = boost::filesystem::is_symlink(path) && boost::filesystem::exists(path)
                            ? boost::filesystem::canonical(path)
                            : path;
    const tools::ByteVector bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    const result_t result = tools::WriteFileAtomically(target.string(), bytes, kReplacedFileMode);
    if (OZU_FAILED(result)) {
        QEL_SUPERVISOR_THROW(kSource, std::ios_base::failure(
                                          Format("Can't write %1%. Reason: %2%", path, ResultCode{result})));
    }
}

}  // namespace

void Launcher::RemoveFile(const Path& path) const {
    if (boost::filesystem::remove(path))
        LogFormat("%1% removed", path);
}

void Launcher::ReadIni(const Path& path, boost::property_tree::ptree& tree) const {
    LogFormat("Reading %1% ...", path);
    boost::property_tree::ini_parser::read_ini(boost::filesystem::canonical(path).string(), tree);
}

void Launcher::ReadXml(const Path& path, boost::property_tree::ptree& tree) const {
    LogFormat("Reading %1% ...", path);
    boost::property_tree::xml_parser::read_xml(boost::filesystem::canonical(path).string(), tree,
                                               boost::property_tree::xml_parser::trim_whitespace);
}

void Launcher::WriteIni(const Path& path, const boost::property_tree::ptree& tree) const {
    std::ostringstream text;
    boost::property_tree::ini_parser::write_ini(text, tree);
    ReplaceFile(path, text.str());
    LogFormat("%1% updated", path);
}

void Launcher::WriteXml(const Path& path, const boost::property_tree::ptree& tree) const {
    std::ostringstream text;
    boost::property_tree::xml_parser::write_xml(
        text, tree, boost::property_tree::xml_parser::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
    ReplaceFile(path, text.str());
    LogFormat("%1% updated", path);
}

void Launcher::ReadAppSettings(const PatchPaths& version, boost::property_tree::ptree& tree) const {
    ReadXml(version.AppSettings(), tree);
}

void Launcher::WriteAppSettings(const PatchPaths& version, const boost::property_tree::ptree& tree) const {
    WriteXml(version.AppSettings(), tree);
}

void Launcher::WriteTextFile(const Path& path, const std::string& text) const {
    ReplaceFile(path, text);
    LogFormat("%1% = %2%", path, text);
}

}  // namespace qel::supervisor
