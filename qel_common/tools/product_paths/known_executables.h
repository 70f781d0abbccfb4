#pragma once
// Whether a file is one of the product's executables or one of its companions', and the reload of
// the administration agent, which is asked only when its pid runs the agent's executable.
//
// Free functions; any thread may call them.

#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "qel_common/tools/product_paths/product_paths.h"

namespace qel::tools {

// Same device and inode, links followed; false when either path cannot be examined.
bool IsSameFile(const ozu::types::string8_t& first, const ozu::types::string8_t& second);

bool IsServiceExecutable(const ozu::types::string8_t& path);
bool IsControlToolExecutable(const ozu::types::string8_t& path);
bool IsGuiExecutable(const ozu::types::string8_t& path);
bool IsEndpointAgentExecutable(const ozu::types::string8_t& path);
bool IsShellCompanionExecutable(const ozu::types::string8_t& path);
bool IsAdminAgentExecutable(const ozu::types::string8_t& path);
// Any of the six above.
bool IsProductClientExecutable(const ozu::types::string8_t& path);

// The names under which the remote access server knows the same checks.
inline bool IsControlToolPath(const ozu::types::string8_t& path) {
    return IsControlToolExecutable(path);
}
inline bool IsGuiPath(const ozu::types::string8_t& path) {
    return IsGuiExecutable(path);
}
inline bool IsEndpointAgentPath(const ozu::types::string8_t& path) {
    return IsEndpointAgentExecutable(path);
}
inline bool IsMorletToolPath(const ozu::types::string8_t& path) {
    return IsShellCompanionExecutable(path);
}
inline bool IsTelvoAgentPath(const ozu::types::string8_t& path) {
    return IsAdminAgentExecutable(path);
}

// Sends SIGHUP to the administration agent named by its pid file, when that pid is a process
// running the agent's executable: 0, 0x80010102 without a pid file, 0x8000004B otherwise.
result_t ReloadAdminAgent(const ProductLocations& where = {});

}  // namespace qel::tools
