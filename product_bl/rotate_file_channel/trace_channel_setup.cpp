/*
 * Builds a RotateFileChannel from the settings, hands it to the tracer and then sets the tracer's
 * level from whichever channel the tracer reports back. InstallTraceChannel and ApplyTraceSettings
 * change the channel first and end in FollowTraceChannel, which reads the channel anew instead of
 * taking a level from its caller. Channels are told apart by QueryInterface: qel's
 * IChannelConfigurator shows one with a start-up log, the tracer's own IChannelConfigurator one
 * that has a level.
 */
#include "product_bl/rotate_file_channel/trace_channel_setup.h"

#include <mutex>
#include <string>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/text/convert.h"
#include "ozu/trace/trace.h"
#include "product_bl/rotate_file_channel/rotate_file_channel.h"
#include "qel_common/loader/loader_tools.h"

namespace qel {
namespace {

// Makes reading the channel and setting the level one step. Without it, of two threads in
// FollowTraceChannel the one that read earlier could set its outdated level last.
std::mutex g_levelMutex;

// The service's own configuration of the installed channel, or null.
ozu::objptr_t<IChannelConfigurator> InstalledConfigurator(ozu::tracer::ITracerConfigurator& tracer) {
    ozu::objptr_t<ozu::tracer::IChannel> channel;
    ozu::objptr_t<IChannelConfigurator> configurator;
    if (OZU_SUCCEEDED(tracer.GetTracerChannel(channel.Ref())) && channel) {
        (void)channel.QueryInterface(configurator.Ref());
    }
    return configurator;
}

}  // namespace

bool IsStartupLogOpen(ozu::tracer::ITracerConfigurator& tracer) {
    const ozu::objptr_t<IChannelConfigurator> installed = InstalledConfigurator(tracer);
    return installed && installed->IsStartupLoggerEnabled();
}

result_t FollowTraceChannel(ozu::tracer::ITracerConfigurator& tracer) {
    std::lock_guard lock(g_levelMutex);
    ozu::objptr_t<ozu::tracer::IChannel> channel;
    const result_t found = tracer.GetTracerChannel(channel.Ref());
    if (OZU_FAILED(found)) {
        return found;
    }
    if (!channel) {
        return tracer.SetTracerLevel(ozu::eTraceNone);
    }
    ozu::objptr_t<IChannelConfigurator> ours;
    // Asked before the channel's own level, which may be lower than the start-up log needs: with
    // level 0 and the log open, the tracer must still let every line through.
    if (OZU_SUCCEEDED(channel.QueryInterface(ours.Ref())) && ours->IsStartupLoggerEnabled()) {
        return tracer.SetTracerLevel(ozu::eTraceAny);
    }
    ozu::objptr_t<ozu::tracer::IChannelConfigurator> levels;
    if (OZU_FAILED(channel.QueryInterface(levels.Ref()))) {
        return ozu::sFalse;
    }
    return tracer.SetTracerLevel(levels->GetLevel());
}

result_t InstallTraceChannel(ozu::tracer::ITracerConfigurator& tracer, const settings::AppSettings& settings,
                             bool startupLog) {
    const uint32_t level = loader::TraceLevelOf(settings.traceLevel);
    ozu::objptr_t<RotateFileChannel> channel;
    // With level 0 and no start-up log the pointer stays null, and that null is what
    // SetTracerChannel gets.
    if (level != 0 || startupLog) {
        try {
            channel = RotateFileChannel::Create(
                ozu::text::Utf16ToUtf8(settings.traceFolder), settings.traceMaxFileCount,
                static_cast<int64_t>(settings.traceMaxFileSize), level, startupLog);
        } catch (...) {
            // The tracer keeps the channel it had, as SetTracerChannel has not been reached yet.
            return ozu::ManageException();
        }
    }
    const result_t installed = tracer.SetTracerChannel(channel.get());
    if (OZU_FAILED(installed)) {
        return installed;
    }
    return FollowTraceChannel(tracer);
}

result_t ApplyTraceSettings(ozu::tracer::ITracerConfigurator& tracer, const settings::AppSettings& settings) {
    const ozu::objptr_t<IChannelConfigurator> installed = InstalledConfigurator(tracer);
    if (installed && installed->IsStartupLoggerEnabled()) {
        (void)installed->SetMainLoggerTracerLevel(loader::TraceLevelOf(settings.traceLevel));
        return FollowTraceChannel(tracer);
    }
    return InstallTraceChannel(tracer, settings, false);
}

}  // namespace qel
