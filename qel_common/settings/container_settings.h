#pragma once

// Where the container engines the product watches live and which of them it uses. The paths default
// to the engines' usual locations, so that the settings of a new installation pass validation while
// every engine is switched off. A plain value; one thread at a time.

#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"

namespace qel::settings {

struct ContainerSettings {
    bool namespaceMonitoring = false;
    bool useDocker = false;
    ozu::types::string8_t dockerSocket{"/var/run/docker.sock"};  // a path, or a URI such as "tcp://host:2375"
    bool useCrio = false;
    ozu::types::string8_t crioConfigFilePath{"/etc/crio/crio.conf"};
    bool usePodman = false;
    ozu::types::string8_t podmanBinaryPath{"/usr/bin/podman"};
    ozu::types::string8_t podmanRootFolder{"/var/lib/containers/storage"};
    bool useRunc = false;
    ozu::types::string8_t runcBinaryPath{"/usr/bin/runc"};
    ozu::types::string8_t runcRootFolder{"/run/runc"};
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::ContainerSettings> {
    using T = qel::settings::ContainerSettings;
    static constexpr ozu::types::serid_t kId = 0x1352AE25;
    static constexpr const char* kName = "qel::settings::ContainerSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, namespaceMonitoring, "NamespaceMonitoring"),
                   OZU_META_NAMED_FIELD(T, useDocker, "UseDocker"),
                   OZU_META_NAMED_FIELD(T, dockerSocket, "DockerSocket"),
                   OZU_META_NAMED_FIELD(T, useCrio, "UseCrio"),
                   OZU_META_NAMED_FIELD(T, crioConfigFilePath, "CrioConfigFilePath"),
                   OZU_META_NAMED_FIELD(T, usePodman, "UsePodman"),
                   OZU_META_NAMED_FIELD(T, podmanBinaryPath, "PodmanBinaryPath"),
                   OZU_META_NAMED_FIELD(T, podmanRootFolder, "PodmanRootFolder"),
                   OZU_META_NAMED_FIELD(T, useRunc, "UseRunc"),
                   OZU_META_NAMED_FIELD(T, runcBinaryPath, "RuncBinaryPath"),
                   OZU_META_NAMED_FIELD(T, runcRootFolder, "RuncRootFolder")};
};
