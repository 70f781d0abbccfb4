#pragma once
// Threads with a descriptor table of their own, and records with a descriptor passed from them to the
// process's other threads. The kernel drops every POSIX lock that a table's owner holds on a file as
// soon as any descriptor of that table to the file is closed: descriptors got and closed in a table of
// their own (those of fanotify's events) leave the process's locks alone.
//
// A SeparateTable is started once and joined once, from threads of the process's table. A
// DescriptorChannel is sent on from the separate table and received from the process's; any number of
// threads may do either at once.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "ozu/fs/unique_fd.h"
#include "ozu/rtl/result.h"

namespace platform::on_access {

using ozu::filesystem::UniqueFd;

class SeparateTable {
public:
    SeparateTable() = default;
    ~SeparateTable() { Join(); }
    SeparateTable(const SeparateTable&) = delete;
    SeparateTable& operator=(const SeparateTable&) = delete;

    // Starts count threads running body in one new table, which holds copies of the kept descriptors
    // and no other. The failure with no thread running.
    result_t Start(unsigned count, std::vector<int> kept, std::function<void()> body);
    // Waits for the threads to return from body; the table and what it holds go with the last.
    void Join();

private:
    std::thread m_first;  // makes the table and starts the others, which share it
};

class DescriptorChannel {
public:
    // capacity: how many records may wait to be received; beyond that, Send fails at once.
    result_t Open(std::size_t recordSize, std::size_t capacity);
    // The descriptor that the separate table keeps to send on.
    int SendingEnd() const noexcept { return m_ends[0].Get(); }

    // Sends a record of the opened size with a copy of fd; false when the channel is full or closed.
    bool Send(const void* record, int fd) noexcept;
    // Takes the next record and its descriptor, in the receiver's table: 1, or 0 when none waits and
    // wait is false, or -1 once the channel is closed.
    int Receive(void* record, UniqueFd& fd, bool wait) noexcept;
    // Receivers waiting and to come return -1; records still waiting are dropped with their
    // descriptors.
    void Close() noexcept;

private:
    std::size_t m_recordSize = 0;
    UniqueFd m_ends[2];  // sent on, received from
};

}  // namespace platform::on_access
