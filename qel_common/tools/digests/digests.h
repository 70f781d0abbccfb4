#pragma once

// MD5 and SHA-256 digests of bytes and of what a file descriptor reads, and their text of lower-case
// hexadecimal digits. Stateless; any thread.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::tools {

enum class DigestKind { Md5, Sha256 };

using Digest = std::vector<unsigned char>;

// The digest of bytes; empty when it cannot be computed.
Digest DigestOf(DigestKind kind, std::string_view bytes);

// The digests of what fd reads from its offset to its end, read once: digests[i] of kinds[i]. False,
// with digests empty, when reading or digesting fails.
bool DigestFile(int fd, std::span<const DigestKind> kinds, std::vector<Digest>& digests);

// Two digits a byte, high nibble first, in byte order.
std::string ToHexText(std::span<const unsigned char> bytes);

}  // namespace qel::tools
