#pragma once

// OutputFile: the one way the control tool writes a file that its user named with --file (settings,
// exports, schedules, event listings, the status report). The text goes to a new file beside the named
// one, created with O_EXCL and mode 0600, so that nothing planted under any name is followed, and it
// takes the name by a rename once it is whole: a file that was there, of whatever owner and mode, is
// replaced whole and never written into, and a failure leaves it as it was. A name that holds anything
// but a regular file (a link, even to a regular file, a directory, a FIFO, a device, a socket) is
// refused before anything is written. One thread uses an object.

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "localization/msg.h"
#include "ozu/fs/unique_fd.h"
#include "qel_common/tools/fs_process/fs_process.h"

namespace qel::remote_actions {

class OutputFile {
public:
    // The new file beside path. Throws InvalidPathException: "Invalid path to file" when the name holds
    // something other than a regular file, the text of cannotOpen (with the path) when its folder cannot
    // be opened or no file can be made there.
    explicit OutputFile(std::string path, Msg cannotOpen = Msg::InvalidPath1);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the new file unless it was committed.
    ~OutputFile();

    // Where the text goes; its failures are reported by Commit.
    std::ostream& Stream() { return *m_stream; }
    // Puts the whole text in place of the named file. Throws InvalidPathException ("Cannot write to
    // file", with the system's reason) when it cannot, the named file left as it was.
    void Commit();

private:
    class Buffer;

    std::string m_path;
    ozu::filesystem::UniqueFd m_folder;
    ozu::filesystem::UniqueFd m_file;
    std::string m_temporary;  // the new file's name in m_folder; empty once committed
    std::unique_ptr<Buffer> m_buffer;
    std::unique_ptr<std::ostream> m_stream;
};

// The whole text written to path through an OutputFile.
void WriteOutputFile(const std::string& path, std::string_view text, Msg cannotOpen = Msg::InvalidPath1);

}  // namespace qel::remote_actions
