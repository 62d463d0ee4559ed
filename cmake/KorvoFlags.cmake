# Compiler flags shared by every target, carried by one INTERFACE target.
add_library(korvo_flags INTERFACE)
target_compile_options(korvo_flags INTERFACE
  -Wall -Wextra -Werror
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
target_compile_definitions(korvo_flags INTERFACE _GNU_SOURCE)
# Line tables are all that sanitizer reports, debuggers' backtraces and profiles need here; full
# debug information costs about a tenth of every compile.
target_compile_options(korvo_flags INTERFACE -g1)

if(KORVO_FUZZ)
  # libFuzzer's coverage hooks on every object, so the targets see inside the libraries they call;
  # the fuzzer's own main() joins only the fuzz programs (korvo_add_fuzz_target).
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KORVO_FUZZ needs clang (scripts/build --fuzz selects it)")
  endif()
  target_compile_options(korvo_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(korvo_flags INTERFACE -fsanitize=address,undefined)
elseif(KORVO_SANITIZE)
  # -O1, as the sanitizers advise: reports stay exact and the build takes half the time of -O2.
  # The tests' own sources (marked KORVO_TEST_CODE) take -O0: the code under test keeps -O1, and
  # those sources compile in about 70% of the time.
  target_compile_options(korvo_flags INTERFACE
    $<IF:$<BOOL:$<TARGET_PROPERTY:KORVO_TEST_CODE>>,-O0,-O1>
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(korvo_flags INTERFACE -fsanitize=address,undefined)
else()
  # The optimised build tests the optimised libraries and programs; the tests' own sources gain
  # nothing from optimising and compile in about 60% of the time at -O0.
  target_compile_options(korvo_flags INTERFACE $<$<BOOL:$<TARGET_PROPERTY:KORVO_TEST_CODE>>:-O0>)
endif()

# A library that dlclose() must really unload may not hold STB_GNU_UNIQUE symbols; only g++ makes
# them (clang neither does nor knows the flag).
set(KORVO_NO_GNU_UNIQUE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)

# Shared libraries must resolve every symbol at link time. Clang leaves its sanitizer run time to
# the program, so a sanitized clang library has the run time's symbols undefined by design.
set(KORVO_NO_UNDEFINED -Wl,--no-undefined)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (KORVO_SANITIZE OR KORVO_FUZZ))
  set(KORVO_NO_UNDEFINED "")
endif()

# lld links in about half the time of the default linker; the tests make some hundred programs.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld KORVO_HAVE_LLD)
if(KORVO_HAVE_LLD)
  target_link_options(korvo_flags INTERFACE -fuse-ld=lld)
endif()

find_package(Threads REQUIRED)
target_link_libraries(korvo_flags INTERFACE Threads::Threads)
