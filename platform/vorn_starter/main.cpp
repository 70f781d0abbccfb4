// vorn-starter: runs the service of its own tree in its place.

#include "platform/vorn_starter/starter.h"

int main(int argc, char** argv) {
    return vorn_starter::RunStarter(argc, argv);
}
