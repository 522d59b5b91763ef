# The tests, included by CMakeLists.txt when ZELK_TESTS is on: the unit
# tests on every system; on a POSIX build machine also the program's own
# tests (cmake/host_tests.cmake).
enable_testing()
if(WIN32 AND CMAKE_CROSSCOMPILING)
  # No GoogleTest for the cross compiler is installed: built from the
  # sources that the googletest package ships.
  set(ZELK_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ZELK_GTEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)
  add_library(GTest::gtest_main ALIAS gtest_main)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# The settings store built to call the tests' saveStepReached at each step of
# a save, for the save's contract tests of every layer (tests/save_contract.h).
add_library(settings_with_step_hook STATIC settings/env_settings.cc settings/env_file.cc)
target_compile_definitions(settings_with_step_hook PUBLIC ZELK_SAVE_STEP_HOOK)
target_link_libraries(settings_with_step_hook PUBLIC text)

# The core with the tests' script console, and the key decoder and the
# settings-file layer of the system built for, each with its tests.
add_executable(unit_tests tests/console_script.cc ${ZELK_FILE_IO}
               console/prompts_test.cc console/output_buffer_test.cc
               console/input_buffer_test.cc console/line_editor_test.cc
               text/format_test.cc text/hex_scan_test.cc
               settings/env_image_test.cc menu/editors_test.cc menu/jumpers_test.cc)
target_link_libraries(unit_tests PRIVATE menu GTest::gtest_main)
if(WIN32)
  target_sources(unit_tests PRIVATE console/windows_keys.cc console/windows_keys_test.cc
                 settings/env_file_windows_test.cc)
  # One test, so that Wine starts once.
  add_test(NAME unit_tests COMMAND unit_tests)
  # The settings file's tests once more against the layer as it runs on
  # Windows XP, which lacks the call that tells which file a link names:
  # the layer looks up a name that no system has.
  add_executable(windows_xp_file_tests settings/env_file_windows_test.cc ${ZELK_FILE_IO})
  target_compile_definitions(windows_xp_file_tests PRIVATE ZELK_FINAL_PATH_CALL="NoSuchCall")
  target_link_libraries(windows_xp_file_tests PRIVATE settings GTest::gtest_main)
  add_test(NAME windows_xp_file_tests COMMAND windows_xp_file_tests)
  # The save's contract, each case with the program's own processes: a
  # second save and a kill are the test program started again.
  add_executable(windows_save_contract_tests tests/windows/save_contract_test.cc ${ZELK_FILE_IO})
  target_link_libraries(windows_save_contract_tests PRIVATE settings_with_step_hook GTest::gtest)
  add_test(NAME windows_save_contract_tests COMMAND windows_save_contract_tests)
  # Plays the operator at a console with real key events, for the console
  # tests that run under Wine (windows_program_tests, built natively).
  add_executable(windows_console_driver tests/windows/windows_console_driver.cc)
  target_link_libraries(windows_console_driver PRIVATE shell32)
  add_executable(windows_console_probe tests/windows/windows_console_probe.cc ${ZELK_CONSOLE})
  target_link_libraries(windows_console_probe PRIVATE console)
else()
  # Temporary folders, file modes, terminals, wrapped system calls and fork.
  target_sources(unit_tests PRIVATE console/terminal_keys.cc console/terminal_keys_test.cc
                 settings/env_file_test.cc menu/setup_menu_test.cc tests/test_files.cc)
  gtest_discover_tests(unit_tests)
  # Everything else runs on the build machine.
  include(${CMAKE_CURRENT_LIST_DIR}/host_tests.cmake)
endif()
