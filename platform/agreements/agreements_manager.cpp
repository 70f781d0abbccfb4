/*
 * Derives the acceptance of two agreements, requests and statistics, from two files: a list of
 * accepted identifiers and a consent marker. Each reader returns an optional, so that an absent
 * file stays distinct from a refusal, and GetAllAcceptanceFacts combines the two answers into one
 * flag shared by both facts. The helpers report trouble by throwing; the public functions turn
 * exceptions into result codes.
 */
#include "platform/agreements/agreements_manager.h"

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <boost/algorithm/string/trim.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "install/install_paths.h"
#include "ozu/exceptions/manage_exception.h"
#include "ozu/guid/guid.h"
#include "qel_common/app_settings/app_settings_paths.h"
#include "qel_common/tools/product_files/product_files.h"

namespace platform {
namespace {

using licensing::agreements::AcceptanceFact;

// The whole file, or none when it does not exist; a file that exists but cannot be read throws.
std::optional<std::string> ReadIfPresent(const std::string& path) {
    std::string text;
    const result_t read = qel::tools::ReadProductFile(path, text);
    if (read == ozu::eFileNotFound) {
        return std::nullopt;
    }
    if (OZU_FAILED(read)) {
        throw std::runtime_error("Cannot read " + path);
    }
    return text;
}

// Whether the agreements file lists the statement among the accepted ones. Entries of the list that are
// not identifiers are passed over.
std::optional<bool> ListedAsAccepted(const std::string& path) {
    const auto text = ReadIfPresent(path);
    if (!text) {
        return std::nullopt;
    }
    std::istringstream stream(*text);
    boost::property_tree::ptree tree;
    boost::property_tree::ini_parser::read_ini(stream, tree);
    const ozu::guid_t statement = ozu::GuidFromString(qel::tools::kIxaStatementId);
    // A missing key reads as an empty list, which gives false, while a missing file gave no answer
    // at all.
    std::istringstream list(tree.get<std::string>("AcceptedAgreement.IxaaId", ""));
    for (std::string entry; std::getline(list, entry, ',');) {
        boost::algorithm::trim(entry);
        // The try block sits inside the loop so that one malformed entry does not hide a valid one
        // after it: in "abc, <statement id>" the first is skipped and the second, once trimmed,
        // still matches.
        try {
            if (!entry.empty() && ozu::GuidFromString(entry) == statement) {
                return true;
            }
        } catch (const std::runtime_error&) {
        }
    }
    return false;
}

// The consent marker: "1" from the launcher or the usage the service switched on give consent; "0",
// "No" and anything else refuse it.
std::optional<bool> Consented(const std::string& path) {
    auto text = ReadIfPresent(path);
    if (!text) {
        return std::nullopt;
    }
    // Trimming lets "1" followed by a newline count as consent. The comparison is case-sensitive,
    // so "basic" refuses, as does an empty file.
    boost::algorithm::trim(*text);
    return *text == "1" || *text == "Basic" || *text == "Extended";
}

}  // namespace

AgreementFiles InstalledAgreementFiles() {
    return {qel::install::kAgreementsIni.c_str(), qel::AppSettingsPaths{}.ixaAcceptance};
}

AgreementsManager::AgreementsManager(AgreementFiles files) : m_files(std::move(files)) {}

result_t AgreementsManager::GetAllAcceptanceFacts(ozu::types::vector_t<AcceptanceFact>& facts) {
    try {
        // Both files are read before either answer is used, so an unreadable list fails the call
        // even when a marker exists.
        const std::optional<bool> listed = ListedAsAccepted(m_files.agreements);
        const std::optional<bool> consented = Consented(m_files.consent);
        // With neither file there is nothing to report: the call succeeds and leaves the caller's
        // vector as it was.
        if (!listed && !consented) {
            return ozu::sOk;
        }
        // The marker outranks the list: a listed statement with marker "0" gives 0, and the list
        // decides only when no marker file exists.
        const uint8_t accepted = (consented ? *consented : *listed) ? 1 : 0;
        AcceptanceFact requests{ozu::types::string8_t(qel::tools::kIxaRequestsAgreementId), accepted};
        AcceptanceFact statistics{ozu::types::string8_t(qel::tools::kIxaStatisticsAgreementId), accepted};
        // The facts are appended after whatever the vector already holds. Making room for both
        // first means that neither append has to grow the storage.
        facts.reserve(facts.size() + 2);
        facts.push_back(std::move(requests));
        facts.push_back(std::move(statistics));
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

// When construction throws, the assignment does not happen and *out keeps its former value, so
// callers must check the result before using it.
result_t CreateAgreementsManager(licensing::agreements::IAgreementsManager** out, AgreementFiles files) {
    try {
        *out = new ozu::Object<AgreementsManager, ozu::SimpleObjectFactory>(std::move(files));
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace platform
