#pragma once

// Events that happened while the service was not running: the supervisor leaves one file an event in
// the offline-events directory (JSON, or key=value lines), and the storer's queue thread turns each
// file into an event and deletes it. Only the queue thread calls this.

#include <sys/types.h>

#include <string>
#include <vector>

#include "ozu/trace/trace.h"
#include "qel_common/events/event.h"
#include "qel_common/tools/product_files/product_files.h"

namespace qel {

using tools::kOfflineEventsDirectory;

// Where the files are and who must own them and their directory.
struct OfflineEventsSource {
    std::string directory = kOfflineEventsDirectory.c_str();
    uid_t owner = 0;
};

// The event one file describes; throws std::exception with the reason when the text is not a valid
// event. `parseFailed` tells a text that cannot be read at all from one whose members are wrong.
Event ReadOfflineEvent(const std::string& text, bool& parseFailed);

// Appends the events of the directory's files in ascending byte order of their names and deletes every
// file it has read. A file is read only when it is a regular file (never through a link) readable by
// its owner, owned by source.owner and not writable by group or others, in a directory owned by
// source.owner; other entries stay untouched. Throws nothing; failures are traced.
void LoadOfflineEvents(ozu::ITracer* tracer, const OfflineEventsSource& source,
                       std::vector<Event>& batch) noexcept;

}  // namespace qel
