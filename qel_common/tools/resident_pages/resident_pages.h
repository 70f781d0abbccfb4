#pragma once
// What a long-running process that has finished starting can give back without losing anything: the
// heap's free pages, and its mappings of files it only reads (program text, read-only data), whose
// pages stay in the page cache and come back on their next use. Called by the service when it has
// started and again when it has been quiet for a while after work; any thread.

#include <cstddef>
#include <string_view>

namespace qel::tools {

struct ReleasedPages {
    std::size_t mappings = 0;    // file mappings whose pages were let go
    std::size_t residentKb = 0;  // of which this many kB were resident
};

// Lets go of the pages of each mapping in smaps (the text of /proc/self/smaps) that maps a file
// without write access and holds no private page: no page of it was ever written, so its pages
// are the file's own and nothing is lost. Mappings that do not qualify are left alone.
ReleasedPages ReleaseReadOnlyFilePages(std::string_view smaps);

// ReleaseReadOnlyFilePages over this process's smaps, after returning the heap's free pages to the
// system.
ReleasedPages ReleaseUnusedPages();

// The allocator makes a heap of its own for each thread that meets another in it, up to eight per
// core, and a page of a heap goes back only when no block on it is in use. In a service whose pools
// add threads as work comes, each scan then leaves its long-lived blocks spread over the pages of yet
// another heap. Eight heaps bound that; fewer make the threads of a scan that reports every object
// wait for each other's heap (four cost such a scan a tenth to a fifth of its speed). Called before
// the process starts its second thread.
inline constexpr int kHeapArenas = 8;
void LimitHeapArenas();

}  // namespace qel::tools
