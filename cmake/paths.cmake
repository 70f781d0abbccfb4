# The product's fixed installation tree. `cmake --install` writes here; the sandbox makes these
# folders private tmpfs mounts so that installing never touches the host.
include_guard(GLOBAL)
set(VORN_ROOT        /opt/orvanel/vorn)
set(VORN_BIN_DIR     ${VORN_ROOT}/bin)
set(VORN_LIB_DIR     ${VORN_ROOT}/lib64)
set(VORN_LIBEXEC_DIR ${VORN_ROOT}/libexec)
set(VORN_SHARED_DIR  ${VORN_ROOT}/shared)
set(VORN_LOC_DIR     ${VORN_SHARED_DIR}/loc)
set(VORN_DATA_DIR    /var/opt/orvanel/vorn)
set(VORN_LOG_DIR     /var/log/orvanel/vorn)
set(VORN_ETC_DIR     /etc/opt/orvanel/vorn)
# Where the service `vorn` is installed; the starter finds it there relative to itself.
set(VORN_SERVICE_DIR ${VORN_BIN_DIR})
