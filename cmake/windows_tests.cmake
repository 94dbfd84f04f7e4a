# The tests of the Windows build. The suites that need no POSIX call, no
# child process and no X display are cross-built from their Linux sources,
# with the tests of Windows' own file system; each runs under Wine as one
# process (CMAKE_CROSSCOMPILING_EMULATOR, scripts/wine-run.sh), for one Wine
# start a case would cost a second each. The real quillark-update.exe is
# then driven under Wine and Xvfb, and its resources read back, by two
# scripts on the host.
add_library(quillark_testing testing/test_support.cpp)
target_include_directories(quillark_testing PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quillark_testing PUBLIC quillark_shell GTest::gtest PRIVATE PkgConfig::SQLITE3)
target_compile_definitions(quillark_testing PRIVATE
  QUILLARK_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/sample"
  QUILLARK_BUILD_DIR="${PROJECT_BINARY_DIR}")

# Each suite: its name | its sources | the libraries it links (lists
# separated by commas).
set(windows_suites
  "database_tests|database/tests/conversion_test.cpp,database/tests/declared_type_test.cpp,database/tests/ole_date_test.cpp,database/tests/sql_dialect_test.cpp|quillark_database"
  "datafiles_reader_test|datafiles/tests/typed_value_reader_test.cpp|quillark_datafiles,GTest::gmock"
  "datafiles_loader_test|datafiles/tests/table_loader_test.cpp|quillark_datafiles,GTest::gmock"
  "update_tests|update/tests/update_run_test.cpp|quillark_update"
  "windows_shell_tests|shell/tests/windows_file_system_test.cpp|quillark_update")
foreach(suite ${windows_suites})
  string(REPLACE "|" ";" parts "${suite}")
  list(GET parts 0 name)
  list(GET parts 1 sources)
  list(GET parts 2 libraries)
  string(REPLACE "," ";" sources "${sources}")
  string(REPLACE "," ";" libraries "${libraries}")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${libraries} quillark_testing GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endforeach()

# Debian's own Python, which has Debian's python3-pefile.
find_program(QUILLARK_HOST_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
# The version record and the icon, read back from the .exe.
add_test(NAME windows_resources
  COMMAND ${QUILLARK_HOST_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/windows_resources_test.py
    $<TARGET_FILE:quillark-update> ${PROJECT_VERSION})

# The real program under Wine and Xvfb, driven as a person would, on a
# sample Quillark folder with the packed release, and on the collectors'
# archive unpacked; a screenshot of every box goes to
# build-windows/test-artifacts/.
if(EXISTS "${QUILLARK_HOST_DAT}")
  # The desktop's own tests need the display the script starts.
  add_executable(windows_desktop_tests shell/tests/windows_desktop_test.cpp)
  target_link_libraries(windows_desktop_tests PRIVATE quillark_shell GTest::gtest_main comctl32)
  add_executable(windows_hold_open testing/windows_hold_open.cpp)
  target_link_options(windows_hold_open PRIVATE -municode)
  add_test(NAME windows_program
    COMMAND ${QUILLARK_HOST_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/windows_program_test.py
      --program $<TARGET_FILE:quillark-update>
      --hold-open $<TARGET_FILE:windows_hold_open>
      --desktop-tests $<TARGET_FILE:windows_desktop_tests>
      --release ${PROJECT_BINARY_DIR}/release/files
      --sample ${PROJECT_SOURCE_DIR}/sample
      --wine ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh
      --artifacts ${PROJECT_BINARY_DIR}/test-artifacts
      --cpack ${CMAKE_CPACK_COMMAND} --build ${PROJECT_BINARY_DIR}
      --archive quillark-update-${PROJECT_VERSION}-${QUILLARK_RELEASE_SLUG}-windows-x86_64.zip)
  add_dependencies(windows_hold_open quillark-update release_files)
  # It starts an X server of its own and runs for a minute or so.
  set_tests_properties(windows_program PROPERTIES TIMEOUT 600 RUN_SERIAL ON)
endif()
