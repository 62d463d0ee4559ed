include(GenerateExportHeader)

# korvo_platform_family(<family> SOURCES ... [DEPENDS <family> ...] [LIBS ...])
# One object library per platform family; platform/CMakeLists.txt gathers them all into the one
# shared library `platform`, so every library and program of a process shares its process-wide
# state (last error, window registry, share-mode table), as they share the system on Windows.
function(korvo_platform_family family)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
  set(target platform_${family})
  add_library(${target} OBJECT ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC korvo_flags ${ARG_LIBS})
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(${target} PUBLIC platform_${dep})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KORVO_PLATFORM_FAMILIES ${target})
  set_property(GLOBAL APPEND PROPERTY KORVO_PLATFORM_LIBS ${ARG_LIBS})
endfunction()

# korvo_library_settings(<target>)
# How the code of a shared library is compiled, whether it goes in directly or through an object
# or static library first: hidden visibility, so names leave only through the export macro; no
# GNU unique symbols, so dlclose() really unloads; the generated export headers on the path.
function(korvo_library_settings target)
  target_include_directories(${target} PUBLIC ${PROJECT_BINARY_DIR}/exports)
  target_compile_options(${target} PRIVATE ${KORVO_NO_GNU_UNIQUE})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# korvo_shared_library(<Name> SOURCES ... [LIBS ...])
# A deliverable library: hidden visibility, one export macro (<NAME>_EXPORT in <Name>_export.h).
function(korvo_shared_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  string(TOUPPER ${name} upper)
  generate_export_header(${name}
    BASE_NAME ${upper}
    EXPORT_FILE_NAME ${PROJECT_BINARY_DIR}/exports/${name}/${name}_export.h)
  korvo_library_settings(${name})
  target_link_libraries(${name} PUBLIC korvo_flags ${ARG_LIBS})
  target_link_options(${name} PRIVATE ${KORVO_NO_UNDEFINED})
endfunction()

# The headers every test source starts with: GoogleTest, GoogleMock and the standard library parts
# the tests use most. Parsing them took about a third of each test source's compile; precompiled once
# by a program of their own (compiled as every test program is), they are reused by all.
set(KORVO_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <atomic> <chrono> <cstring> <filesystem> <fstream> <functional> <memory> <mutex> <optional>
  <sstream> <string> <thread> <vector>)

# korvo_test_pch()
# The program that holds the test programs' precompiled headers (built, never run).
function(korvo_test_pch)
  if(TARGET korvo_test_pch)
    return()
  endif()
  add_executable(korvo_test_pch ${PROJECT_SOURCE_DIR}/cmake/test_pch_main.cpp)
  target_link_libraries(korvo_test_pch PRIVATE korvo_flags GTest::gtest GTest::gmock korvo_test_support)
  set_target_properties(korvo_test_pch PROPERTIES KORVO_TEST_CODE ON)
  target_precompile_headers(korvo_test_pch PRIVATE ${KORVO_TEST_PCH_HEADERS})
endfunction()

# Test sources compiled together, at most this many to a batch: each test source spends most of its
# compile on the same template instantiations (GoogleTest's, the standard library's), done once per
# batch instead of once per source. A batch includes its sources by their path below the top folder,
# so its text (and the compiler cache's key) is the same in every clone.
set(KORVO_TESTS_UNITY_BATCH 8)

# korvo_unity_batches(<target> <sources-var> <out-var>)
# Writes the batches of <target> into its build folder; <out-var> gets them.
function(korvo_unity_batches target sources out)
  set(batches "")
  set(content "")
  set(count 0)
  set(seen 0)
  list(LENGTH ${sources} total)
  foreach(source IN LISTS ${sources})
    get_filename_component(absolute "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${absolute}")
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR seen "${seen} + 1")
    if(count EQUAL KORVO_TESTS_UNITY_BATCH OR seen EQUAL total)
      list(LENGTH batches index)
      set(batch "${CMAKE_CURRENT_BINARY_DIR}/${target}_batches/batch_${index}.cpp")
      file(CONFIGURE OUTPUT "${batch}" CONTENT "${content}" @ONLY)
      list(APPEND batches "${batch}")
      set(content "")
      set(count 0)
    endif()
  endforeach()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

# korvo_add_tests(<target> SOURCES ... [SEPARATE ...] [LIBS ...])
# A GoogleTest program whose tests CTest discovers one by one, with the shared test support
# (testing/: stand-in root, peer processes, pty pairs) at hand. With KORVO_TESTS_WHOLE (scripts/test)
# CTest runs the program whole instead, as one test: starting a sanitized program costs more than
# most tests take, and every program must pass whole anyway. The sources are compiled in batches (see above)
# but those named again under SEPARATE: a source with compile definitions of its own, or one whose
# file-local names clash with another's.
function(korvo_add_tests target)
  if(NOT KORVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;SEPARATE;LIBS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(KORVO_TESTS_UNITY)
    set(batched ${ARG_SOURCES})
    if(ARG_SEPARATE)
      list(REMOVE_ITEM batched ${ARG_SEPARATE})
    endif()
    korvo_unity_batches(${target} batched batches)
    set(sources ${batches} ${ARG_SEPARATE})
  endif()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE korvo_flags GTest::gtest GTest::gtest_main GTest::gmock korvo_test_support
                                          ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES KORVO_TEST_CODE ON)  # see KorvoFlags.cmake
  # A library that brings compile options of its own (glib's -pthread defines _REENTRANT) would make
  # the shared precompiled headers unusable for this program: it parses the headers itself.
  set(own_options "")
  foreach(lib IN LISTS ARG_LIBS)
    if(TARGET ${lib})
      get_target_property(lib_options ${lib} INTERFACE_COMPILE_OPTIONS)
      if(lib_options)
        set(own_options ${lib_options})
      endif()
    endif()
  endforeach()
  if(NOT own_options)
    korvo_test_pch()
    target_precompile_headers(${target} REUSE_FROM korvo_test_pch)
  endif()
  if(KORVO_TESTS_WHOLE)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT 900)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endfunction()

# korvo_add_test_program(<target> SOURCES ... [LIBS ...])
# A small program that tests start as a peer process (never linked into a deliverable).
function(korvo_add_test_program target)
  if(NOT KORVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE korvo_flags ${ARG_LIBS})
endfunction()

# korvo_add_fuzz_target(<name> SOURCES ... [INCLUDES ...] [LIBS ...])
# A libFuzzer program fuzz_<name> over one parser of outside input. Its seed corpus is the folder
# corpus/<name>/ beside the calling CMakeLists.txt (inputs taken from the tests); new inputs go to
# the build folder, never into the sources. CTest runs each target briefly so it keeps working;
# longer runs: bin/fuzz_<name> <build>/fuzz/corpus/<name> <seeds> -max_total_time=600.
set(KORVO_FUZZ_BRIEF_SECONDS 3 CACHE STRING "Seconds of each fuzz target's run under CTest")
function(korvo_add_fuzz_target name)
  if(NOT KORVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;LIBS" ${ARGN})
  set(target fuzz_${name})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${ARG_INCLUDES})
  target_link_libraries(${target} PRIVATE korvo_flags ${ARG_LIBS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  if(NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
  add_dependencies(fuzz_targets ${target})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name})
  file(MAKE_DIRECTORY ${work})
  add_test(NAME ${target}
    COMMAND ${target} ${work} ${seeds} -max_total_time=${KORVO_FUZZ_BRIEF_SECONDS} -timeout=10 -rss_limit_mb=2048
            -print_final_stats=1)
  set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()
