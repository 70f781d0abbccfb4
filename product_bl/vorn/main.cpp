// vorn, the protection service.

#include "product_bl/service_host/service_start.h"

int main(int argc, char** argv) {
    return qel::RunService(argc, argv);
}
