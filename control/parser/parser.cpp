#include "control/parser/parser.h"

#include "control/command_interfaces/command_exceptions.h"

namespace qel::control {

void ThrowCommandNotAvailable() {
    // Rows whose commands are not built yet end here; the text is not a catalogue message because it
    // goes once those commands exist.
    throw remote_actions::UnsupportedProductFunctionException("This command is not available yet");
}

}  // namespace qel::control
