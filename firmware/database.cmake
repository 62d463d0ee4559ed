# The firmware table, database and package lists, the core's lists, recommendation and update
# history: the data side of libVarnholt.so, as a static library of hidden symbols that the core
# links into the shared library and the tests link directly.
add_library(varnholt_data STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/table/FlsImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/table/CFirmwareTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/database/PackagePaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/database/ImageFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/database/CFLSInformationFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/database/SetAside.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/database/PackageFolderCopy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/database/ImportMark.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/database/DeadImports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/database/DatabaseLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/database/CFirmwareDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/database/DatabaseFolderParse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/database/DatabaseRemoval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/database/OrphanPackageFolders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/history/CFirmwareUpdateLogger.cpp)

# The core's operations of this side (lists, packages, recommendation): member functions of
# CVarnholt, built into the same static library so the core's objects find them there. They
# join once the core (and its export header) is built.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/core.cmake)
  target_sources(varnholt_data PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/src/lists/FirmwareLists.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/lists/FirmwarePackages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/history/Recommendation.cpp)
endif()
target_include_directories(varnholt_data PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
# The download rules tell which files may be handed to the download library as images.
target_link_libraries(varnholt_data PUBLIC korvo_flags Mendrake platform varnholt_download_rules PRIVATE mbn_device)
# The core's header names the library's export macro (generated with libVarnholt.so).
korvo_library_settings(varnholt_data)

# The update history's schema, which new histories name, lies in the installation's Data folder.
add_custom_command(TARGET varnholt_data POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_LIST_DIR}/data/FirmwareUpdateLog.xsd
          ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Data/FirmwareUpdateLog.xsd)

korvo_add_tests(varnholt_data_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/table/firmware_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/database/database_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/database/database_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/database/auto_update_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/database/image_folder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/history/update_log_test.cpp
    ${PROJECT_SOURCE_DIR}/core/tests/test_log_folder.cpp
  LIBS varnholt_data)
if(TARGET varnholt_data_tests)
  target_include_directories(varnholt_data_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src ${CMAKE_CURRENT_LIST_DIR}/tests
                                                         ${PROJECT_SOURCE_DIR})
  # The sample configuration and resource strings; given only to the source that reads them, as a
  # path in the compile command makes a file compile anew in each clone.
endif()

# Processes sharing one database: the peer is started by the tests from their own folder.
korvo_add_test_program(varnholt_database_peer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/database/database_peer.cpp
                       LIBS varnholt_data)
korvo_add_tests(varnholt_database_process_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/database/process_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/database/database_fixture.cpp
    ${PROJECT_SOURCE_DIR}/core/tests/test_log_folder.cpp
  LIBS varnholt_data)
if(TARGET varnholt_database_process_tests)
  target_include_directories(varnholt_database_peer PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
  target_include_directories(varnholt_database_process_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src
                             ${CMAKE_CURRENT_LIST_DIR}/tests ${PROJECT_SOURCE_DIR})
  add_dependencies(varnholt_database_process_tests varnholt_database_peer)
endif()

# The core's operations of this side, driven through the core with the core's own test parts;
# registered once the whole directory (and with it the core) is defined.
function(varnholt_data_core_tests)
  if(NOT TARGET varnholt_core OR NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/core/fake_core_parts.cpp)
    return()
  endif()
  korvo_add_tests(varnholt_data_core_tests
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/history/recommendation_test.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/lists/lists_test.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/database/database_fixture.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/core/fake_core_parts.cpp
      ${PROJECT_SOURCE_DIR}/core/tests/test_log_folder.cpp
    LIBS varnholt_core)
  if(TARGET varnholt_data_core_tests)
    target_include_directories(varnholt_data_core_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                               ${CMAKE_CURRENT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR})
  endif()
endfunction()
cmake_language(DEFER CALL varnholt_data_core_tests)
