#pragma once
// Small file and process primitives: whole-file reading and writing, file classification, path
// text, the placeholder for a path too long to show, and starting a child with the raw clone call.
//
// Free functions without shared state; any thread may call them. Paths may be of any length.

#include "ozu/containers/vector.h"
#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "ozu/trace/trace.h"
#include "qel_common/tools/long_path/long_path.h"
#include "qel_common/types/enums.h"

#include <sys/types.h>
#include <unistd.h>
#include <cstdint>
#include <string_view>

namespace qel::tools {

using ByteVector = ozu::types::vector_t<uint8_t>;

// The size argument of ReadFileContent that asks for the whole file.
inline constexpr uint64_t kWholeFile = ~uint64_t{0};

struct FileTime {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};

struct FileStatusInfo {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t linkCount = 0;
    uint32_t mode = 0;
    int64_t fileSystemType = 0;
    FileTime modificationTime;
    FileTime statusChangeTime;
    uint64_t size = 0;
    uint32_t ownerUid = 0;
};

// Writes every byte, repeating interrupted or would-block writes: 0 or the errno result.
result_t WriteAll(int descriptor, std::string_view bytes) noexcept;
result_t WriteAll(int descriptor, const ByteVector& bytes);
// Reads up to `size` bytes (the whole file for kWholeFile) from the start: 0 or the errno result.
// The vector holds the bytes read only when the result is 0.
result_t ReadFileContent(PathText path, ByteVector& bytes, uint64_t size = kWholeFile);
// The permission bits of the file that WriteFileAtomically puts in place.
struct ReplacedFileMode {
    // Bits of a new file, under the process's umask.
    mode_t created = 0444;
    // Whether the file keeps the bits of the one it replaces, when there is one.
    bool keepExisting = false;
};
// Replaces the file at `path` by one holding `bytes`, by default read-only for everybody: a new
// temporary file beside it is written, flushed to disk and renamed over the path. A failure leaves
// the old file as it was and no temporary file.
result_t WriteFileAtomically(PathText path, const ByteVector& bytes, ReplacedFileMode mode = {});
// The same for the file `name` of an open directory; a link at that name is replaced, never followed.
result_t WriteFileAtomicallyAt(int directory, const char* name, std::string_view bytes,
                               ReplacedFileMode mode = {});

qel::types::FileObjectType::Type FileTypeFromMode(uint32_t mode) noexcept;

// What the kind of the object at path alone tells of scanning it: on a pseudo file system (statfs
// failing counts as an ordinary one), a block device, another device, pipe or socket, an empty regular
// file, or none of these (stat following links; a failing stat too). Traces what it finds at level 800.
enum class ObjectKindRestriction { None, PseudoFileSystem, BlockDevice, OtherSpecialFile, EmptyFile };
ObjectKindRestriction GetObjectKindRestriction(ozu::ITracer* tracer, PathText path);
qel::types::AppControlFileType::Type GetAppControlFileType(uint32_t formatCode) noexcept;

// fstat of the descriptor into `info` (unchanged on failure): 0 or the errno result.
result_t GetFileStatus(int descriptor, FileStatusInfo& info) noexcept;
// GetFileStatus, then the file-system type from fstatfs.
result_t GetFileStatusWithFsType(int descriptor, FileStatusInfo& info) noexcept;

// "a/b" for "a/b/c" and "a/b/", "/" for "/a", empty for "/" and for a name without "/".
ozu::types::string8_t GetParentPath(std::string_view path);
// The text after the last "/"; empty when the path ends with "/".
ozu::types::string8_t GetBaseName(std::string_view path);
// True when `path` lies below `directory` (never when it is the directory itself).
bool IsStrictlyInside(const ozu::types::string8_t& directory, std::string_view path);

// "<PATH IS TOO LONG> (device: D, inode: I)", shown in place of a path too long to show.
ozu::types::string8_t TooLongPathText(uint64_t device, uint64_t inode);
bool IsTooLongPathText(std::string_view text) noexcept;
bool IsTooLongPathText(std::u16string_view text) noexcept;

// A child from the raw clone system call with SIGCHLD as its only flag, so that no fork handler
// of the C library runs: the child's pid in the parent, 0 in the child, -1 with errno on failure.
pid_t RawFork() noexcept;
inline pid_t ForkProcess() noexcept {
    return RawFork();
}

}  // namespace qel::tools
