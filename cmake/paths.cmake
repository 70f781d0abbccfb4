# The product's fixed installation tree, the one source of its folders: `cmake --install` writes here,
# and install/install_paths.h (generated below from install_paths.h.in) gives the same folders to the
# code. The sandbox makes these folders private tmpfs mounts so that installing never touches the host.
include_guard(GLOBAL)
set(VORN_MAKER_DIR   /opt/orvanel)
set(VORN_ROOT        ${VORN_MAKER_DIR}/vorn)
set(VORN_BIN_DIR     ${VORN_ROOT}/bin)
set(VORN_LIB_DIR     ${VORN_ROOT}/lib64)
set(VORN_LIBEXEC_DIR ${VORN_ROOT}/libexec)
set(VORN_SHARED_DIR  ${VORN_ROOT}/shared)
set(VORN_LOC_DIR     ${VORN_SHARED_DIR}/loc)
set(VORN_MAKER_DATA_DIR /var/opt/orvanel)
set(VORN_DATA_DIR    ${VORN_MAKER_DATA_DIR}/vorn)
set(VORN_LOG_DIR     /var/log/orvanel/vorn)
set(VORN_USER_LOG_DIR ${VORN_LOG_DIR}-user)
set(VORN_ETC_DIR     /etc/opt/orvanel/vorn)
set(VORN_RUN_DIR     /var/run)

configure_file(${CMAKE_CURRENT_LIST_DIR}/install_paths.h.in
               ${PROJECT_BINARY_DIR}/generated/install/install_paths.h @ONLY)
