# Compiler flags shared by every target, carried by one INTERFACE target.
add_library(korvo_flags INTERFACE)
target_compile_options(korvo_flags INTERFACE
  -Wall -Wextra -Werror
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
target_compile_definitions(korvo_flags INTERFACE _GNU_SOURCE)

if(KORVO_SANITIZE)
  target_compile_options(korvo_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(korvo_flags INTERFACE -fsanitize=address,undefined)
endif()

find_package(Threads REQUIRED)
target_link_libraries(korvo_flags INTERFACE Threads::Threads)
