# Helpers that keep each folder's CMakeLists.txt to a list of sources and dependencies.
include_guard(GLOBAL)

# vorn_add_subdirectories(): adds every direct subfolder that has a CMakeLists.txt, in name order.
function(vorn_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vorn_library(<name> [SHARED|INTERFACE] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A library named after its folder (ozu/strings -> ozu_strings). Headers are included by their path
# from the source root: #include "ozu/strings/string.h".
function(vorn_library name)
  cmake_parse_arguments(arg "SHARED;INTERFACE" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(arg_INTERFACE OR NOT arg_SOURCES)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${arg_DEPS})
    return()
  endif()
  if(arg_SHARED)
    add_library(${name} SHARED ${arg_SOURCES})
  else()
    add_library(${name} STATIC ${arg_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${arg_DEPS} PRIVATE ${arg_PRIVATE_DEPS})
endfunction()

# vorn_program(<name> SOURCES ... [DEPS ...]): a thin program over libraries.
function(vorn_program name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_DEPS})
endfunction()

# vorn_test(<name> SOURCES ... [DEPS ...] [LABELS ...]): one GoogleTest program, one ctest entry.
function(vorn_test name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS "unit;${arg_LABELS}")
endfunction()

# vorn_sandbox_test(<name> COMMAND <cmd...> [STAND_INS] [PACKAGE])
# Runs a command as root inside the sandbox with the current build installed at the product's
# fixed paths; STAND_INS adds the recording stand-ins of the system tools, PACKAGE lays the build
# out as a package tree instead, for `launcher --install` (scripts/sandbox).
# Skipped (exit 77) when not run as root.
function(vorn_sandbox_test name)
  cmake_parse_arguments(arg "STAND_INS;PACKAGE" "" "COMMAND" ${ARGN})
  set(options --build ${PROJECT_BINARY_DIR})
  if(arg_STAND_INS)
    list(APPEND options --stand-ins)
  endif()
  if(arg_PACKAGE)
    list(APPEND options --package)
  endif()
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/sandbox ${options} -- ${arg_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "sandbox" SKIP_RETURN_CODE 77 RUN_SERIAL FALSE
                       TIMEOUT 300)
endfunction()

# vorn_sandbox_gtest(<name> SOURCES ... [DEPS ...] [STAND_INS] [PACKAGE]): a GoogleTest program that
# runs only in the sandbox (it changes users, groups or the product's folders). A source may bring its
# own main.
function(vorn_sandbox_gtest name)
  cmake_parse_arguments(arg "STAND_INS;PACKAGE" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set(layout)
  if(arg_STAND_INS)
    list(APPEND layout STAND_INS)
  endif()
  if(arg_PACKAGE)
    list(APPEND layout PACKAGE)
  endif()
  vorn_sandbox_test(${name} COMMAND $<TARGET_FILE:${name}> --gtest_brief=1 ${layout})
endfunction()

# format-check, format and clang-tidy over every C++ source of the layout's folders, tests and
# benchmarks. The glob names those folders rather than the whole checkout: a build folder inside it
# gains generated sources while it builds, and a glob that saw them would re-run CMake at the next build.
function(vorn_tool_targets)
  set(patterns)
  foreach(folder IN LISTS VORN_FOLDERS ITEMS tests bench)
    list(APPEND patterns ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  # A finished build finds its globs unchanged; a fresh configure and build (as in CI) shows it.
  add_test(NAME build_globs_unchanged COMMAND sh -c
           "! '${CMAKE_COMMAND}' -P '${PROJECT_BINARY_DIR}/CMakeFiles/VerifyGlobs.cmake' 2>&1 | grep 'GLOB mismatch'")
  find_program(CLANG_FORMAT clang-format)
  if(CLANG_FORMAT)
    add_custom_target(format-check COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} VERBATIM)
    add_custom_target(format COMMAND ${CLANG_FORMAT} -i ${sources}
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} VERBATIM)
  endif()
  # The checks of .clang-tidy over every translation unit of the layout's folders, their own headers
  # included; tests and benchmarks stay out, to keep CI's time. A finding fails the target.
  find_program(CLANG_TIDY clang-tidy-16)
  find_program(RUN_CLANG_TIDY run-clang-tidy-16)
  if(CLANG_TIDY AND RUN_CLANG_TIDY)
    list(JOIN VORN_FOLDERS "|" folders)
    set(jobs)
    if(DEFINED ENV{VORN_JOBS})
      set(jobs -j $ENV{VORN_JOBS})
    endif()
    add_custom_target(clang-tidy
      COMMAND ${RUN_CLANG_TIDY} -clang-tidy-binary ${CLANG_TIDY} -p ${PROJECT_BINARY_DIR} -quiet ${jobs}
              -header-filter=^${PROJECT_SOURCE_DIR}/\(${folders}\)/ ^${PROJECT_SOURCE_DIR}/\(${folders}\)/
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} VERBATIM)
  endif()
endfunction()
