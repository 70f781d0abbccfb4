#pragma once
// The agreements manager: which of the cloud reputation network's two statements this installation
// accepted, as its two records say. The launcher lists the accepted statement ids in the agreements file
// (ini section "AcceptedAgreement", key "IxaaId"); the consent marker, written by the launcher ("1" or
// "0") or by the service when a user accepts the statement (the cloud-network usage it switched on),
// has the last word. Without either file there is no fact at all. Both are read at every call; any
// thread may call it.

#include <string>

#include "ozu/object/object.h"
#include "qel_common/platform_services/platform_services.h"

namespace platform {

struct AgreementFiles {
    std::string agreements;  // the launcher's agreements file
    std::string consent;     // the consent marker
};

// The files of the installation.
AgreementFiles InstalledAgreementFiles();

class AgreementsManager : public ozu::object::Ifaces<licensing::agreements::IAgreementsManager> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    explicit AgreementsManager(AgreementFiles files);

    // "IXARequests" and then "IXAStatistics", both accepted or both not. A file that exists but cannot be
    // read, or an agreements file that is not ini text, fails and appends nothing.
    result_t GetAllAcceptanceFacts(
        ozu::types::vector_t<licensing::agreements::AcceptanceFact>& facts) override;

private:
    AgreementFiles m_files;
};

// A manager over files with one reference in *out.
result_t CreateAgreementsManager(licensing::agreements::IAgreementsManager** out,
                                 AgreementFiles files = InstalledAgreementFiles());

}  // namespace platform
