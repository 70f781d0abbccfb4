// wdserver, the watchdog server: starts the service and watches it.

#include "platform/wdserver/run.h"

int main(int argc, char** argv) {
    return wdserver::RunWatchdogServer(argc, argv);
}
