#pragma once
// How the service puts its trace channel into the tracer: at start-up from the application settings,
// after a change of the trace settings, and whenever the start-up log closes. The tracer is kept at the
// level the installed channel needs: every level while its start-up log is open, so that nothing traced
// during the start-up is lost, the channel's own level afterwards, none without a channel.
//
// Any thread may call these; the tracer's level is set under one lock, so it always follows the last
// change of the channel.

#include "ozu/rtl/object.h"
#include "ozu/trace/tracer_configurator.h"
#include "qel_common/settings/app_settings.h"

namespace qel {

// True while the tracer's installed channel keeps its start-up log open.
bool IsStartupLogOpen(ozu::tracer::ITracerConfigurator& tracer);

// The tracer's level for its installed channel, as above. A channel of another kind leaves the level as
// it is (sFalse).
result_t FollowTraceChannel(ozu::tracer::ITracerConfigurator& tracer);

// A channel from the settings' trace folder, file count, file size and level, with the start-up log when
// startupLog is set, installed in the tracer in place of the one it had; no channel when the level is
// None and no start-up log is asked for.
result_t InstallTraceChannel(ozu::tracer::ITracerConfigurator& tracer, const settings::AppSettings& settings,
                             bool startupLog);

// New trace settings: while the installed channel's start-up log is open, its main file follows the new
// level; otherwise a new channel without start-up log replaces it, or none for the level None.
result_t ApplyTraceSettings(ozu::tracer::ITracerConfigurator& tracer, const settings::AppSettings& settings);

}  // namespace qel
