# The product version, four parts, as the generated header version/product_version.h that every
# library sees through its include folder ${PROJECT_BINARY_DIR}/generated.
include_guard(GLOBAL)
if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "The project version must have four parts, major.minor.patch.build: ${PROJECT_VERSION}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/product_version.h.in
               ${PROJECT_BINARY_DIR}/generated/version/product_version.h @ONLY)
