# The download adapter over the outside download library and the download sequence.
# libVarnholt.so links varnholt_download; the tests link it with the device library.
add_library(varnholt_download STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/download/VersionText.cpp)
target_include_directories(varnholt_download
  PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include
  PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/download)
target_link_libraries(varnholt_download PUBLIC korvo_flags Mendrake platform)
set_target_properties(varnholt_download PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_options(varnholt_download PRIVATE -fno-gnu-unique)

korvo_add_tests(varnholt_download_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/download/version_text_test.cpp
  LIBS varnholt_download)
if(TARGET varnholt_download_tests)
  target_include_directories(varnholt_download_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/download)
endif()
