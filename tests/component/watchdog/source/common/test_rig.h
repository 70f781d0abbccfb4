#pragma once
// What the watchdog library's tests share: a scratch folder, the texts of recorded trace lines, and a
// client factory made as the service makes it, over a locator with a counting allocator and a
// recording tracer. One thread.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "component/watchdog/source/common/watchdog_client.h"
#include "ozu/trace/recording_tracer.h"
#include "tests/ozu/containers/counting_allocator.h"
#include "tests/support/fake_locator.h"

namespace watchdog::testing {

// A new folder under /tmp, removed with all it holds at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/watchdog_test_XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("cannot make a scratch folder");
        }
        m_path = pattern;
    }
    ~ScratchFolder() { std::system(("rm -rf " + m_path).c_str()); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The texts of the lines at level, after the trace name of whoever wrote them.
inline std::vector<std::string> TextsAt(const ozu::RecordingTracer& tracer, std::int32_t level) {
    std::vector<std::string> texts;
    for (const auto& line : tracer.Lines()) {
        if (line.level == level) {
            texts.push_back(line.text.substr(line.text.find(": ") + 2));
        }
    }
    return texts;
}

// True when one of the lines holds the text.
inline bool HasLineWith(const ozu::RecordingTracer& tracer, const std::string& text) {
    for (const auto& line : tracer.Lines()) {
        if (line.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class FactoryRig {
public:
    // factory stays empty when the module entry or the object factory fails.
    FactoryRig() {
        locator.Offer<ozu::IAllocator>(&allocator);
        locator.Offer<ozu::ITracer>(&tracer);
        ozu::objptr_t<ozu::IObjectFactory> objectFactory;
        if (GetWatchdogObjectFactory(&locator, kWatchdogClientFactoryClassId, objectFactory.Ref()) ==
            ozu::sOk) {
            objectFactory->CreateInstance(&locator, IWatchdogClientFactory::kInterfaceId,
                                          reinterpret_cast<void**>(factory.Ref()));
        }
    }

    // CreateClient as the service calls it: every timeout left to the server.
    result_t Create(ozu::objptr_t<IWatchdogClient>& client) {
        return factory->CreateClient(kDefaultTimeout, kDefaultTimeout, kDefaultTimeout, kDefaultTimeout,
                                     client.Ref());
    }

    ozu::testing::CountingAllocator allocator;
    ozu::RecordingTracer tracer;
    vorn_test::FakeLocator locator;
    ozu::objptr_t<IWatchdogClientFactory> factory;
};

}  // namespace watchdog::testing
