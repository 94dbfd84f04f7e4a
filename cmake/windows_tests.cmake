# The tests of the Windows build. The suites that need no POSIX call, no
# child process and no X display are cross-built from their Linux sources,
# with the tests of Windows' own file system. Each suite runs under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR, scripts/wine-run.sh) as one test, in one
# process: a Wine start costs about a second, which one test a case would
# pay hundreds of times. Two scripts on the host then drive the real
# quillark-update.exe under Wine and Xvfb and read its resources back.
add_library(quillark_testing testing/test_support.cpp)
target_include_directories(quillark_testing PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quillark_testing PUBLIC quillark_shell GTest::gtest PRIVATE PkgConfig::SQLITE3)
target_compile_definitions(quillark_testing PRIVATE
  QUILLARK_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/sample"
  QUILLARK_BUILD_DIR="${PROJECT_BINARY_DIR}")

# windows_suite(NAME SOURCES file... LIBRARIES library...): one suite and its
# test.
function(windows_suite name)
  cmake_parse_arguments(PARSE_ARGV 1 suite "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${suite_SOURCES})
  target_link_libraries(${name} PRIVATE ${suite_LIBRARIES} quillark_testing GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

windows_suite(base_tests SOURCES base/tests/utf8_test.cpp LIBRARIES quillark_base)
windows_suite(database_tests
  SOURCES database/tests/conversion_test.cpp database/tests/declared_type_test.cpp
    database/tests/ole_date_test.cpp database/tests/sql_dialect_test.cpp
  LIBRARIES quillark_database)
windows_suite(datafiles_reader_test
  SOURCES datafiles/tests/typed_value_reader_test.cpp LIBRARIES quillark_datafiles GTest::gmock)
windows_suite(datafiles_loader_test
  SOURCES datafiles/tests/table_loader_test.cpp LIBRARIES quillark_datafiles GTest::gmock)
windows_suite(update_tests SOURCES update/tests/update_run_test.cpp LIBRARIES quillark_update)
windows_suite(windows_interruption_test
  SOURCES update/tests/windows_interruption_test.cpp LIBRARIES quillark_update)
# The tool's own C-library file calls, on a path past 260 characters.
windows_suite(windows_c_library_test
  SOURCES tools/tests/windows_c_library_files_test.cpp
    tools/quillark_dat/windows_c_library_files.cpp
  LIBRARIES quillark_base)
windows_suite(windows_shell_tests
  SOURCES shell/tests/windows_file_system_test.cpp shell/tests/windows_folder_path_test.cpp
  LIBRARIES quillark_update)

# Debian's own Python, which has Debian's python3-pefile.
find_program(QUILLARK_HOST_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
# The version record and the icon, read back from the .exe.
add_test(NAME windows_resources
  COMMAND ${QUILLARK_HOST_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/windows_resources_test.py
    $<TARGET_FILE:quillark-update> ${PROJECT_VERSION})

# No call the programs import names a file by a narrow or limited path.
add_test(NAME windows_imports
  COMMAND ${QUILLARK_HOST_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/windows_imports_test.py
    $<TARGET_FILE:quillark-update> $<TARGET_FILE:quillark-dat>)

# The real program under Wine and Xvfb, driven as a person would, on a
# sample Quillark folder with the packed release, and on the collectors'
# archive unpacked; a screenshot of every box goes to
# build-windows/test-artifacts/.
# A green CI run must mean the real program was driven.
if(NOT EXISTS "${QUILLARK_HOST_DAT}" AND "$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "CI=true: the tests of the real program need the Linux-built quillark-dat (${QUILLARK_HOST_DAT})")
endif()
if(EXISTS "${QUILLARK_HOST_DAT}")
  # The Linux-built generator of large releases, beside the tool, lays out
  # a release whose Card load shows its progress.
  get_filename_component(host_build "${QUILLARK_HOST_DAT}" DIRECTORY)
  set(QUILLARK_HOST_GENERATOR "${host_build}/testing/quillark-bench-release")
  # The desktop's own tests need the display the script starts.
  add_executable(windows_desktop_tests shell/tests/windows_desktop_test.cpp)
  target_link_libraries(windows_desktop_tests PRIVATE quillark_shell GTest::gtest_main comctl32)
  add_executable(windows_hold_open testing/windows_hold_open.cpp)
  target_link_options(windows_hold_open PRIVATE -municode)
  add_executable(windows_box_text testing/windows_box_text.cpp)
  add_executable(windows_pointer_probe testing/windows_pointer_probe.cpp)
  add_executable(windows_console_event testing/windows_console_event.cpp)
  target_include_directories(windows_console_event PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(windows_console_event PRIVATE -municode)
  target_link_libraries(windows_pointer_probe PRIVATE quillark_shell)
  target_link_options(windows_box_text PRIVATE -municode)
  add_test(NAME windows_program
    COMMAND ${QUILLARK_HOST_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/windows_program_test.py
      --program $<TARGET_FILE:quillark-update>
      --hold-open $<TARGET_FILE:windows_hold_open>
      --box-text $<TARGET_FILE:windows_box_text>
      --pointer-probe $<TARGET_FILE:windows_pointer_probe>
      --linux-program ${host_build}/quillark-update
      --desktop-tests $<TARGET_FILE:windows_desktop_tests>
      --generator ${QUILLARK_HOST_GENERATOR}
      --release ${PROJECT_BINARY_DIR}/release/files
      --sample ${PROJECT_SOURCE_DIR}/sample
      --wine ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh
      --artifacts ${PROJECT_BINARY_DIR}/test-artifacts
      --cpack ${CMAKE_CPACK_COMMAND} --build ${PROJECT_BINARY_DIR}
      --archive quillark-update-${PROJECT_VERSION}-${QUILLARK_RELEASE_SLUG}-windows-x86_64.zip
      --read-me ${QUILLARK_READ_ME})
  add_dependencies(windows_hold_open quillark-update release_files windows_box_text
    windows_pointer_probe)
  # It starts an X server of its own and runs for a minute or so.
  set_tests_properties(windows_program PROPERTIES TIMEOUT 600 RUN_SERIAL ON)

  # The release tool under Wine: each command on the sample release and
  # collection, beside the Linux-built tool on the same folder, the output
  # guards, and a preview stopped by the console's Ctrl+C and Ctrl+Break.
  add_test(NAME windows_release_tool
    COMMAND ${QUILLARK_HOST_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/windows_dat_test.py
      --program $<TARGET_FILE:quillark-dat>
      --linux-program ${QUILLARK_HOST_DAT}
      --wine ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh
      --sample ${PROJECT_SOURCE_DIR}/sample
      --release ${PROJECT_BINARY_DIR}/release/files
      --console-event $<TARGET_FILE:windows_console_event>
      --generator ${QUILLARK_HOST_GENERATOR}
      --cpack ${CMAKE_CPACK_COMMAND} --build ${PROJECT_BINARY_DIR}
      --archive ${QUILLARK_AUTHOR_ARCHIVE})
  # A Wine start a command line, two dozen of them; cpack writes in the
  # build folder, as the program's test does.
  set_tests_properties(windows_release_tool PROPERTIES TIMEOUT 600 RUN_SERIAL ON)
endif()
