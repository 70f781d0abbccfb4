// -B --restore <object-ID> [--file <path to restore>]

#include <cstdint>
#include <cstring>
#include <string>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "localization/tr_format.h"
#include "ozu/fs/filesystem.h"
#include "ozu/text/convert.h"
#include "qel_common/tools/escaped_text/escaped_text.h"
#include "remote_actions/backup/restore.h"

namespace qel::control {

namespace {

std::string InvalidPath(const std::string& typed) {
    return TrFormat(Msg::InvalidPath1, 0, tools::EscapeControlCharacters(typed));
}

// The absolute path to restore to, as typed: not an existing directory (a link to one is a path).
Path RestorePath(const std::string& typed) {
    Path path;
    // Text that cannot be converted is a syntax error, while the two later refusals are path
    // errors; the message is the same for all three.
    if (OZU_FAILED(ozu::text::MultibyteToUtf16({typed.data(), typed.data() + typed.size()}, path, 0))) {
        throw remote_actions::InvalidSyntaxException(InvalidPath(typed));
    }
    // "--file" with nothing after it arrives here as an empty path and is refused before it can be
    // made absolute.
    if (path.empty() || OZU_FAILED(GetAbsolutePath(path))) {
        throw remote_actions::InvalidPathException(InvalidPath(typed));
    }
    // Only a plain sOk refuses the path. Any other result, such as the one for a path that does
    // not exist yet, lets it through.
    if (ozu::filesystem::IsDirectory(ozu::text::Utf16ToUtf8<std::string>(path).c_str()) == ozu::sOk) {
        throw remote_actions::InvalidPathException(InvalidPath(typed));
    }
    return path;
}

}  // namespace

template <>
ParsedAction<kRestoreParser> ParserT<kRestoreParser>::Parse() const {
    CheckWordCount(argc, 1, 3);
    // Read before the other words, so a bad id is reported ahead of a bad option or path.
    const std::uint64_t id = ReadOptionNumber<std::uint64_t>("--restore", argv[0]);
    Path path;
    if (argc > 1) {
        if (std::strcmp(argv[1], "--file") != 0) {
            ThrowUnknownArgument(argv[1]);
        }
        // Here argc is 2 or 3. Without "--file" this is skipped and an empty path goes to the
        // command.
        path = RestorePath(argc == 3 ? argv[2] : "");
    }
    return remote_actions::Restore::Create(GetServiceLocator(), id, std::move(path));
}

}  // namespace qel::control
