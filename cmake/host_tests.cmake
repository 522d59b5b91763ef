# The tests that run on a POSIX build machine (cmake/tests.cmake includes
# them): the program through pipes, pseudo-terminals and fault injection, the
# DOS layers against a fake of their calls, the documents against the
# program; and, given the other systems' builds, ZELKSET.COM in DOSBox and
# zelk-setup.exe under Wine next to this build.

# A test program that runs zelk-setup, the native build's program, by its
# path SETUP_BINARY, with tests/program_runner: name, its sources, then
# DEFINITIONS (more paths it is given), DEPENDS (the targets they name) and
# LIBRARIES (GoogleTest's main unless given). ZELK_SETUP_PROGRAM names another
# program of this system to run in its place, such as the one of the i386
# .deb (.ci/packages.sh).
set(ZELK_SETUP_PROGRAM "" CACHE FILEPATH "The zelk-setup that the program tests run")
set(zelkSetupProgram "$<TARGET_FILE:zelk-setup>")
if(ZELK_SETUP_PROGRAM)
  set(zelkSetupProgram "${ZELK_SETUP_PROGRAM}")
endif()
function(addProgramTest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEFINITIONS;DEPENDS;LIBRARIES")
  if(NOT arg_LIBRARIES)
    set(arg_LIBRARIES GTest::gtest_main)
  endif()
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS} tests/program_runner.cc tests/processes.cc
                 tests/test_files.cc)
  target_compile_definitions(${name} PRIVATE SETUP_BINARY="${zelkSetupProgram}"
                             ${arg_DEFINITIONS})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  add_dependencies(${name} zelk-setup ${arg_DEPENDS})
endfunction()

# Each system call of a load or a save can be made to fail in turn.
add_executable(env_file_fault_test settings/env_file_fault_test.cc ${ZELK_FILE_IO}
               tests/test_files.cc)
target_link_libraries(env_file_fault_test PRIVATE settings GTest::gtest_main)
target_link_options(env_file_fault_test PRIVATE "LINKER:--wrap=open,--wrap=read,--wrap=write"
                    "LINKER:--wrap=fsync,--wrap=close,--wrap=rename,--wrap=syscall"
                    "LINKER:--wrap=fchown,--wrap=fchmod,--wrap=flistxattr,--wrap=fgetxattr"
                    "LINKER:--wrap=fsetxattr,--wrap=fremovexattr,--wrap=openat"
                    "LINKER:--wrap=fstatat,--wrap=readlinkat,--wrap=linkat,--wrap=renameat"
                    "LINKER:--wrap=renameat2,--wrap=unlinkat,--wrap=flock")
gtest_discover_tests(env_file_fault_test)

# The save's contract (tests/save_contract.h) against this layer on the file
# system, with the core built to call the test at each step of a save.
add_executable(env_file_contract_test settings/env_file_contract_test.cc ${ZELK_FILE_IO}
               tests/test_files.cc)
target_link_libraries(env_file_contract_test PRIVATE settings_with_step_hook GTest::gtest_main)
gtest_discover_tests(env_file_contract_test)

# The DOS console and settings file, compiled natively against a fake of
# their DOS calls, and the DOS runtime against the C library.
add_executable(dos_unit_tests tests/dos/dos_fake.cc dos/runtime_test.cc
               console/console_dos.cc console/console_dos_test.cc
               settings/env_file_dos.cc settings/env_file_dos_test.cc)
target_link_libraries(dos_unit_tests PRIVATE menu GTest::gtest_main)
set_source_files_properties(dos/runtime_test.cc PROPERTIES COMPILE_OPTIONS -fno-builtin)
gtest_discover_tests(dos_unit_tests)
# The save's contract (tests/save_contract.h) for the DOS layer, over the
# same fake, with the core that reports each step of the save.
add_executable(dos_save_contract_tests tests/dos/dos_fake.cc settings/env_file_dos.cc
               tests/dos/dos_save_contract_test.cc)
target_link_libraries(dos_save_contract_tests PRIVATE settings_with_step_hook GTest::gtest_main)
gtest_discover_tests(dos_save_contract_tests)

# A FUSE file system that refuses locks, or hard links and rename flags, for
# the save tests that run the program on one (tests/refusing_fs.cc); built
# where libfuse3 is (Debian packages libfuse3-dev and fuse3), else those
# tests skip and say so.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(FUSE3 QUIET IMPORTED_TARGET fuse3)
endif()
set(refusingFs "")
set(refusingFsTarget "")
if(FUSE3_FOUND)
  add_executable(refusing_fs tests/refusing_fs.cc)
  target_link_libraries(refusing_fs PRIVATE PkgConfig::FUSE3)
  set(refusingFs "$<TARGET_FILE:refusing_fs>")
  set(refusingFsTarget refusing_fs)
endif()

addProgramTest(program_tests tests/transcript_test.cc tests/save_test.cc tests/closed_output_test.cc
               DEFINITIONS REFUSING_FS="${refusingFs}" DEPENDS ${refusingFsTarget})
gtest_discover_tests(program_tests)

# Every table row and scripted example of the operator's documents, run
# against the program itself (README.md, Reading the switches); the DOS and
# the Windows README.TXT made here as their builds make them.
foreach(system dos windows)
  set(name ZELKSET)
  if(system STREQUAL windows)
    set(name zelk-setup)
  endif()
  add_custom_command(
    OUTPUT documents/README-${system}.TXT
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${CMAKE_SOURCE_DIR}/doc/README-${system}.TXT.in
            -DMENU=${CMAKE_SOURCE_DIR}/doc/menu.txt -DPROGRAM=${name}
            -DVERSION=${PROJECT_VERSION} -DTARGET=documents/README-${system}.TXT
            -P ${CMAKE_SOURCE_DIR}/cmake/readme_text.cmake
    DEPENDS doc/README-${system}.TXT.in doc/menu.txt cmake/readme_text.cmake)
endforeach()
add_custom_target(document_readmes
                  DEPENDS documents/README-dos.TXT documents/README-windows.TXT)
addProgramTest(documents_tests tests/documents_test.cc
               DEFINITIONS SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           DOS_README="${CMAKE_BINARY_DIR}/documents/README-dos.TXT"
                           WINDOWS_README="${CMAKE_BINARY_DIR}/documents/README-windows.TXT"
                           USER_README="${CMAKE_BINARY_DIR}/README"
               DEPENDS document_readmes user_readme)
gtest_discover_tests(documents_tests)

# The Windows programs' import tables against what Windows XP SP3 exports:
# the reading of objdump's listing here, the programs given on the command
# line by .ci/windows.sh and .ci/packages.sh.
find_program(ZELK_OBJDUMP NAMES objdump i686-w64-mingw32-objdump x86_64-w64-mingw32-objdump)
if(ZELK_OBJDUMP)
  add_executable(windows_import_tests tests/windows/import_table_test.cc)
  target_compile_definitions(windows_import_tests PRIVATE OBJDUMP="${ZELK_OBJDUMP}")
  target_link_libraries(windows_import_tests PRIVATE GTest::gtest)
  gtest_discover_tests(windows_import_tests)
endif()

# With ZELK_WINDOWS_SETUP naming a zelk-setup.exe, the transcript tests run
# it under Wine next to this build (.ci/windows.sh runs them).
set(ZELK_WINDOWS_SETUP "" CACHE FILEPATH "zelk-setup.exe to test under Wine")
if(ZELK_WINDOWS_SETUP)
  find_program(ZELK_SETUP_EMULATOR NAMES wine wine64)
  if(NOT ZELK_SETUP_EMULATOR)
    message(FATAL_ERROR "ZELK_WINDOWS_SETUP needs Wine")
  endif()
  # The console tests take the driver and the probe from the same build.
  get_filename_component(windowsBuild "${ZELK_WINDOWS_SETUP}" DIRECTORY)
  # Holds one run at its last look at ZELK.ENV before a replace, for the
  # test of two runs that save at once.
  # Of the width of the Wine loader, which takes no library of another: for
  # the 32-bit loader, built by Debian's i686 cross compiler
  # (g++-i686-linux-gnu, which the i386 packages are built with too), on the
  # C library alone; without it the test says it cannot hold the run.
  file(READ "${ZELK_SETUP_EMULATOR}" emulatorHeader LIMIT 5 HEX)
  if(emulatorHeader STREQUAL "7f454c4601")
    find_program(ZELK_I686_CXX i686-linux-gnu-g++)
    set(pauseLibrary ${CMAKE_BINARY_DIR}/pause_before_replace32.so)
    if(ZELK_I686_CXX)
      add_custom_command(
        OUTPUT ${pauseLibrary}
        COMMAND ${ZELK_I686_CXX} -shared -fPIC -O2 -fno-exceptions -fno-rtti
                -fno-threadsafe-statics -nodefaultlibs -o ${pauseLibrary}
                ${CMAKE_SOURCE_DIR}/tests/windows/pause_before_replace.cc -lc -ldl
        DEPENDS tests/windows/pause_before_replace.cc VERBATIM)
    endif()
    add_custom_target(pause_before_replace DEPENDS $<$<BOOL:${ZELK_I686_CXX}>:${pauseLibrary}>)
  else()
    add_library(pause_before_replace MODULE tests/windows/pause_before_replace.cc)
    target_link_libraries(pause_before_replace PRIVATE ${CMAKE_DL_LIBS})
    set(pauseLibrary $<TARGET_FILE:pause_before_replace>)
  endif()
  addProgramTest(windows_program_tests tests/transcript_test.cc
                 tests/windows/windows_transcript_test.cc tests/windows/windows_console_test.cc
                 DEFINITIONS WINDOWS_SETUP_BINARY="${ZELK_WINDOWS_SETUP}"
                             SETUP_EMULATOR="${ZELK_SETUP_EMULATOR}"
                             WINDOWS_CONSOLE_DRIVER="${windowsBuild}/windows_console_driver.exe"
                             WINDOWS_CONSOLE_PROBE="${windowsBuild}/windows_console_probe.exe"
                             PAUSE_LIBRARY="${pauseLibrary}"
                 DEPENDS pause_before_replace)
endif()

# With ZELK_DOS_SETUP naming a ZELKSET.COM, the DOS transcript tests run it
# in DOSBox next to this build (.ci/dos.sh runs them).
set(ZELK_DOS_SETUP "" CACHE FILEPATH "ZELKSET.COM to test in DOSBox")
if(ZELK_DOS_SETUP)
  set(dosbox DOS_SETUP_BINARY="${ZELK_DOS_SETUP}"
             DOSBOX_RUNNER="${CMAKE_SOURCE_DIR}/tests/dos/run_dosbox.sh")
  addProgramTest(dos_program_tests tests/dos/dos_transcript_test.cc DEFINITIONS ${dosbox})
  # The keyboard, floppy and screenshot tests, in DOSBox's window in an X
  # server of their own (.ci/dos-interactive.sh runs them).
  get_filename_component(dosBuild "${ZELK_DOS_SETUP}" DIRECTORY)
  add_library(unbuffered_files MODULE tests/dos/unbuffered_files.cc)
  target_link_libraries(unbuffered_files PRIVATE dl)
  addProgramTest(dos_keyboard_tests tests/dos/dos_keyboard_test.cc
                 DEFINITIONS ${dosbox} DOS_SETUP_IMAGE="${dosBuild}/zelkset.img"
                             DOS_README="${dosBuild}/README.TXT"
                             DOS_SCREENSHOT="${dosBuild}/zelkset-dosbox.png"
                             DOS_SCREENSHOT_SHOWN="${CMAKE_SOURCE_DIR}/doc/zelkset-dosbox.png"
                             UNBUFFERED_FILES="$<TARGET_FILE:unbuffered_files>"
                 DEPENDS unbuffered_files LIBRARIES GTest::gtest)

  # The save with the power cut at each of its writes to a floppy image:
  # a library loaded into DOSBox drops the writes from there on.
  add_library(cut_disk_writes MODULE tests/dos/cut_disk_writes.cc)
  target_link_libraries(cut_disk_writes PRIVATE ${CMAKE_DL_LIBS})
  addProgramTest(dos_power_cut_tests tests/dos/dos_power_cut_test.cc
                 DEFINITIONS ${dosbox} CUT_LIBRARY="$<TARGET_FILE:cut_disk_writes>"
                 DEPENDS cut_disk_writes)

  # The same program on a real DOS kernel: FreeDOS in QEMU from the boot
  # floppy in shared/ beside the checkout, with a library loaded into QEMU
  # that records its writes to the program's floppy (.ci/freedos.sh runs it).
  add_library(freedos_disk_writes MODULE tests/dos/freedos_disk_writes.cc)
  target_link_libraries(freedos_disk_writes PRIVATE ${CMAKE_DL_LIBS})
  addProgramTest(freedos_tests tests/dos/freedos_test.cc
                 DEFINITIONS DOS_SETUP_BINARY="${ZELK_DOS_SETUP}"
                             FREEDOS_IMAGE="${CMAKE_SOURCE_DIR}/../shared/freedos/freedos722.img"
                             WRITES_LIBRARY="$<TARGET_FILE:freedos_disk_writes>"
                 DEPENDS freedos_disk_writes)
endif()

# With ZELK_DOS_BUILD naming a DOS build's folder, dos_package_tests checks
# its release files: ZELKSET.ZIP as a FreeDOS package, the floppy's files and
# SHA256SUMS (.ci/dos.sh runs it).
set(ZELK_DOS_BUILD "" CACHE PATH "DOS build whose release files to check")
if(ZELK_DOS_BUILD)
  find_program(ZELK_SHA256SUM sha256sum REQUIRED)
  # Without mcopy the floppy's files go unchecked, and the test says so.
  find_program(ZELK_HOST_MCOPY mcopy)
  set(zelkMcopy "")
  if(ZELK_HOST_MCOPY)
    set(zelkMcopy ${ZELK_HOST_MCOPY})
  endif()
  add_executable(dos_package_tests tests/dos/package_test.cc tests/processes.cc tests/test_files.cc)
  target_compile_definitions(dos_package_tests PRIVATE DOS_BUILD="${ZELK_DOS_BUILD}"
                             ZELK_VERSION="${PROJECT_VERSION}" CMAKE_COMMAND="${CMAKE_COMMAND}"
                             SHA256SUM="${ZELK_SHA256SUM}" MCOPY="${zelkMcopy}")
  target_link_libraries(dos_package_tests PRIVATE GTest::gtest_main)
endif()

# The terminal side, in pseudo-terminals: the program, and the console's
# key reads on their own through a probe that links only the console.
add_executable(key_probe tests/key_probe.cc ${ZELK_CONSOLE})
target_link_libraries(key_probe PRIVATE console)
addProgramTest(tty_tests tests/tty_test.cc DEFINITIONS KEY_PROBE_BINARY="$<TARGET_FILE:key_probe>"
               DEPENDS key_probe LIBRARIES GTest::gtest_main util)
gtest_discover_tests(tty_tests)
