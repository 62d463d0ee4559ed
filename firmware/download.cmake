# The download adapter over the outside download library and the download sequence.
# libVarnholt.so links varnholt_download; the tests link it with the device library.
set(download_src ${CMAKE_CURRENT_LIST_DIR}/src/download)

# The rules that need no library: image files, version texts, item order, progress. A fuzz target
# links this.
add_library(varnholt_download_rules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/api/failure_reason.cpp
  ${download_src}/RegularFile.cpp
  ${download_src}/VersionText.cpp
  ${download_src}/VersionCompare.cpp
  ${download_src}/MemoryClasses.cpp
  ${download_src}/ProgressMeter.cpp)
target_link_libraries(varnholt_download_rules PUBLIC korvo_flags Mendrake platform)

add_library(varnholt_download STATIC
  ${download_src}/StatusTextBoxes.cpp
  ${download_src}/CWexbrandDll.cpp
  ${download_src}/CWexbrandAdapterMediator.cpp
  ${download_src}/CWexbrandAdapter.cpp
  ${download_src}/CFirmwareDownloader.cpp)
target_link_libraries(varnholt_download PUBLIC korvo_flags varnholt_download_rules Mendrake platform)
foreach(library varnholt_download_rules varnholt_download)
  target_include_directories(${library} PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include PRIVATE ${download_src})
  korvo_library_settings(${library})
endforeach()

korvo_add_tests(varnholt_download_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/download/version_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/download/version_compare_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/download/progress_test.cpp
    ${PROJECT_SOURCE_DIR}/core/tests/test_log_folder.cpp
  LIBS varnholt_download_rules)
if(TARGET varnholt_download_tests)
  target_include_directories(varnholt_download_tests PRIVATE ${download_src})
endif()

# Against the stand-in library and the real device library on the simulated modem.
korvo_add_tests(varnholt_download_sequence_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/download/download_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/download/download_sequence_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/download/adapter_versions_test.cpp
    ${PROJECT_SOURCE_DIR}/core/tests/test_log_folder.cpp
  LIBS varnholt_download mbn_device wexbrand_fls)
if(TARGET varnholt_download_sequence_tests)
  target_include_directories(varnholt_download_sequence_tests PRIVATE ${download_src})
  add_dependencies(varnholt_download_sequence_tests Wexbrand)
endif()
