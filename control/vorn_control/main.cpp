// vorn-control, the command-line control tool of the service.

#include "control/app/control_main.h"

int main(int argc, char** argv) {
    return qel::control::RunControlTool(argc, argv);
}
