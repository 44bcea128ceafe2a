# Shared helpers for our own targets.

# Warnings (as errors) for code we write; third-party code never goes through this.
function(nelvik_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(NELVIK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The client's allocator. Every message that arrives makes and drops many small blocks (its
# JSON, its text's layout, the regions of the paint); mimalloc serves them in about a tenth
# less of the conversation's time than the C library's allocator. Named first and kept though
# the target calls none of it, so that it answers malloc and free for every library of the
# process, the ones loaded later included. The sanitizers bring an allocator of their own.
function(nelvik_use_allocator target)
  if(WIN32 OR NELVIK_SANITIZE)
    return()
  endif()
  find_package(mimalloc 2.0 REQUIRED)
  target_link_options(${target} BEFORE PRIVATE
    "LINKER:--push-state,--no-as-needed" "$<TARGET_LINKER_FILE:mimalloc>" "LINKER:--pop-state")
endfunction()

# nelvik_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [ENV K=V ...] [TIMEOUT s]
#                 [PRIVATE_BUS])
# Every test process runs through tests/support/isolated.sh, which gives it its own
# temporary HOME and XDG directories, so nothing leaks between tests or into the user's files.
# PRIVATE_BUS: a test that takes a bus name or fakes a desktop service gets a D-Bus session of
# its own (tests/support/private-bus.sh) instead of the shared one.
function(nelvik_add_test)
  cmake_parse_arguments(T "PRIVATE_BUS" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  nelvik_warnings(${T_NAME})
  nelvik_precompiled_headers(${T_NAME})
  set(wrapper)
  if(T_PRIVATE_BUS)
    set(wrapper ${CMAKE_SOURCE_DIR}/tests/support/private-bus.sh)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${CMAKE_SOURCE_DIR}/tests/support/isolated.sh ${wrapper} $<TARGET_FILE:${T_NAME}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NELVIK_SANITIZE)
    # Instrumented code runs a few times slower; a limit is for a test that hangs, not a goal.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  set(env "NELVIK_BUILD_DIR=${CMAKE_BINARY_DIR}" "NELVIK_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${T_ENV})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# nelvik_add_bench(NAME name SOURCES ... LIBS ... [ARGS ...]): a benchmark program, registered
# with CTest under the label "bench" so that the normal test run skips it.
function(nelvik_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS})
  # What the benchmarks time runs on the program's own allocator.
  nelvik_use_allocator(${B_NAME})
  nelvik_warnings(${B_NAME})
  add_test(NAME ${B_NAME} COMMAND ${CMAKE_SOURCE_DIR}/tests/support/isolated.sh $<TARGET_FILE:${B_NAME}> ${B_ARGS})
  set_tests_properties(${B_NAME} PROPERTIES LABELS bench TIMEOUT 1800
    ENVIRONMENT "NELVIK_BUILD_DIR=${CMAKE_BINARY_DIR};NELVIK_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
