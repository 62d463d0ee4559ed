# The firmware core, the exported interface and the dispatcher, and libVarnholt.so itself.

# The core's objects: the shared library is built from them, and the tests link them (with the
# data and download components) to reach the seams the shared library hides.
add_library(varnholt_core OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/src/api/Records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/api/Exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/api/Varnlet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/api/module_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/core/CVarnholt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/core/CoreParts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/core/CoreDatabaseHost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/core/CoreMediator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/core/FirmwareComparison.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/core/FirmwareUpdate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/dispatcher/CFirmwareDispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/dispatcher/CUpdateFirmwareThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/dispatcher/delivered_recommendations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/dispatcher/DownloadStartNotice.cpp)
target_include_directories(varnholt_core
  PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include
  PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(varnholt_core PUBLIC korvo_flags varnholt_data varnholt_download mbn_device Mendrake platform)
korvo_library_settings(varnholt_core)

# libVarnholt.so: exactly the records, free functions and Varnlet of Varnholt/Varnholt.h.
korvo_shared_library(Varnholt
  SOURCES $<TARGET_OBJECTS:varnholt_core>
  LIBS varnholt_data varnholt_download mbn_device Mendrake platform)
target_include_directories(Varnholt PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_options(Varnholt PRIVATE -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/Varnholt.map)
set_target_properties(Varnholt PROPERTIES LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Varnholt.map)

korvo_add_tests(varnholt_core_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/core/fake_core_parts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/core/core_test.cpp
    ${PROJECT_SOURCE_DIR}/core/tests/test_log_folder.cpp
  LIBS varnholt_core)
if(TARGET varnholt_core_tests)
  target_sources(varnholt_core_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/tests/api/records_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/dispatcher/dispatcher_test.cpp)
  # The fakes hand out the adapter's own version-properties record.
  target_include_directories(varnholt_core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_CURRENT_LIST_DIR}/src)
endif()

# The shared library as front ends see it: its dynamic symbols and binding by name.
korvo_add_tests(varnholt_exports_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/api/exports_test.cpp LIBS Varnholt)
if(TARGET varnholt_exports_tests)
  target_compile_definitions(varnholt_exports_tests PRIVATE
    VARNHOLT_LIBRARY="$<TARGET_FILE:Varnholt>"
    VARNHOLT_EXPECTED_EXPORTS="${CMAKE_CURRENT_LIST_DIR}/tests/api/Varnholt.exports")
endif()
