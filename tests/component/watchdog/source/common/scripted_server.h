#pragma once
// A watchdog server for the client's tests, over a real socket: it accepts one connection a script,
// in order, plays the script on it (messages to send, messages to wait for, pauses) on its own thread
// and keeps the connection open afterwards for the test to drive. Built on raw system calls, so that
// the library's connection is not tested against itself.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "component/watchdog/source/common/message.h"
#include "ozu/fs/unique_fd.h"

namespace watchdog::testing {

struct Step {
    enum Kind { Send, Expect, Pause, Hangup } kind;
    Message message{};                  // Send
    std::chrono::milliseconds pause{};  // Pause
    std::vector<std::uint8_t> bytes{};  // Send of raw bytes instead of the message, when not empty

    static Step Sending(Message message) { return {Send, message}; }
    static Step Raw(std::vector<std::uint8_t> bytes) { return {Send, {}, {}, std::move(bytes)}; }
    static Step Expecting() { return {Expect}; }
    static Step Waiting(std::chrono::milliseconds pause) { return {Pause, {}, pause}; }
    static Step HangingUp() { return {Hangup}; }
};
using Script = std::vector<Step>;

inline Message Hello(std::uint32_t version = kProtocolVersion) {
    return MakeMessage(MessageType::HELLO, {{HELLO_VERSION, version}, {HELLO_SUBVERSION, 1}});
}
inline Message RegisterResult(std::uint32_t id, std::uint32_t error = 0) {
    return MakeMessage(MessageType::REGISTER_RESULT,
                       {{REGISTER_RESULT_ERROR, error}, {REGISTER_RESULT_ID, id}});
}
// HELLO, the client's REGISTER, then the result with the id.
inline Script Registering(std::uint32_t id = 3) {
    return {Step::Sending(Hello()), Step::Expecting(), Step::Sending(RegisterResult(id))};
}

inline sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

// Reads one whole message within timeoutMs; false on a timeout or the end of the stream.
inline bool ReadMessage(int fd, Message& message, int timeoutMs = 3000) {
    auto* bytes = reinterpret_cast<char*>(&message);
    for (std::size_t got = 0; got < sizeof message;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0) {
            return false;
        }
        const ssize_t n = ::recv(fd, bytes + got, sizeof message - got, 0);
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

inline bool WriteBytes(int fd, const void* bytes, std::size_t size) {
    return ::send(fd, bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

class ScriptedServer {
public:
    // Listens on path and plays the scripts in order, one a connection.
    ScriptedServer(std::string path, std::vector<Script> scripts)
        : m_path(std::move(path)), m_scripts(std::move(scripts)) {
        ::unlink(m_path.c_str());
        m_listener.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_un address = AddressOf(m_path);
        if (::bind(m_listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener.Get(), 8) != 0) {
            throw std::runtime_error("cannot listen on " + m_path);
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    ~ScriptedServer() {
        Finish();
        ::unlink(m_path.c_str());
    }

    // Waits until every script has been played (or given up on).
    void Finish() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    // After Finish: the connections accepted, in order, and every message they sent to the server.
    std::vector<int> Connections() const {
        std::vector<int> descriptors;
        for (const ozu::filesystem::UniqueFd& connection : m_connections) {
            descriptors.push_back(connection.Get());
        }
        return descriptors;
    }
    const std::vector<Message>& Received() const { return m_received; }

private:
    void Serve() {
        for (const Script& script : m_scripts) {
            pollfd entry{m_listener.Get(), POLLIN, 0};
            if (::poll(&entry, 1, 5000) <= 0) {
                return;
            }
            const int fd = ::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            m_connections.emplace_back(fd);
            Play(fd, script);
        }
    }

    void Play(int fd, const Script& script) {
        for (const Step& step : script) {
            switch (step.kind) {
                case Step::Send:
                    if (!step.bytes.empty()) {
                        WriteBytes(fd, step.bytes.data(), step.bytes.size());
                    } else {
                        WriteBytes(fd, &step.message, sizeof step.message);
                    }
                    break;
                case Step::Expect: {
                    Message message;
                    if (!ReadMessage(fd, message)) {
                        return;
                    }
                    m_received.push_back(message);
                    break;
                }
                case Step::Pause:
                    std::this_thread::sleep_for(step.pause);
                    break;
                case Step::Hangup:
                    ::shutdown(fd, SHUT_RDWR);
                    return;
            }
        }
    }

    std::string m_path;
    std::vector<Script> m_scripts;
    ozu::filesystem::UniqueFd m_listener;
    std::vector<ozu::filesystem::UniqueFd> m_connections;
    std::vector<Message> m_received;
    std::thread m_thread;
};

}  // namespace watchdog::testing
