# The tests of the Windows host, under Wine (included from tests/).

# What needs no console: files, drives, names, the standard handles, the key
# mapping, the interpreter's command line, the control events.
list(APPEND MIGRA_TESTS_LEFT_OUT windows_console_test.cc)
migra_test_binary(migra_windows_tests "windows_*_test.cc" LABELS unit
                  LIBRARIES migra_platform_windows migra_platform_console migra_app
                  migra_conversion migra_runtime)

# The console display and keyboard need a console, which Wine gives only to a
# process with a terminal: the whole binary runs inside tmux.
add_executable(migra_windows_console_tests windows_console_test.cc)
target_link_libraries(migra_windows_console_tests PRIVATE migra_platform_windows
                      migra_platform_console migra_runtime
                      GTest::gtest GTest::gtest_main)
set_target_properties(migra_windows_console_tests PROPERTIES
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_test(NAME WindowsConsoleTest
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/in-console.sh
                 ${CMAKE_BINARY_DIR}/wine-run $<TARGET_FILE:migra_windows_console_tests>)
set_tests_properties(WindowsConsoleTest PROPERTIES TIMEOUT 120 LABELS "unit;terminal")

# The POSIX tests' expected texts and independent conversion for e2e.sh:
# migra_expected, built for this machine with its own compiler.
find_program(MIGRA_HOST_CXX NAMES c++ g++ clang++)
if(NOT MIGRA_HOST_CXX)
  message(FATAL_ERROR "The Windows tests need a C++ compiler for this machine (Debian: g++).")
endif()
set(MIGRA_EXPECTED ${CMAKE_CURRENT_BINARY_DIR}/migra_expected)
add_custom_command(
  OUTPUT ${MIGRA_EXPECTED}
  COMMAND ${MIGRA_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Werror -I${PROJECT_SOURCE_DIR}
          -I${PROJECT_BINARY_DIR}/generated
          ${CMAKE_CURRENT_SOURCE_DIR}/windows/expected.cc -o ${MIGRA_EXPECTED}
  DEPENDS windows/expected.cc support/program_output.h support/data_files.h
          ${PROJECT_BINARY_DIR}/generated/migra_version.h
  COMMENT "Building migra_expected for this machine")
add_custom_target(migra_expected ALL DEPENDS ${MIGRA_EXPECTED})

# migra.exe end to end: on a Wine console in tmux, and redirected. A case
# that needs a program of its own gets it after its name.
function(migra_wine_end_to_end case labels)
  add_test(NAME WineEndToEnd.${case}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/e2e.sh ${CMAKE_BINARY_DIR}/wine-run
                   ${MIGRA_WINE_PREFIX} $<TARGET_FILE:migra> ${MIGRA_EXPECTED} ${PROJECT_SOURCE_DIR}
                   ${case} ${ARGN})
  set_tests_properties(WineEndToEnd.${case} PROPERTIES TIMEOUT 120 LABELS "${labels}")
endfunction()
# A Windows program that a case starts, beside the tests.
function(migra_wine_helper target source)
  add_executable(${target} ${source})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

foreach(case other_keys_leave_everything y_converts held_window_tells notices_held
        kivota_names_another_drive kivota_create_dialogue kivota_in_small_letters
        kivota_unspellable_folder command_line modes
        missing_data_file small_console_lines redirected two_runs_at_once held_then_killed
        backup_refusals)
  migra_wine_end_to_end(${case} "e2e;terminal")
endforeach()

# A run killed while its interpreter makes the backup: the interpreter (a slow
# stand-in) ends with it.
migra_wine_helper(migra_slow_interpreter windows/slow_interpreter.cc)
migra_wine_end_to_end(killed_during_backup "e2e" $<TARGET_FILE:migra_slow_interpreter>)

# A resize at the question: the console resized as Windows does when its
# window is, by a launcher that starts migra.exe on its console.
migra_wine_helper(migra_resize_console windows/resize_console.cc)
target_link_options(migra_resize_console PRIVATE -municode)
migra_wine_end_to_end(resized_at_the_question "e2e;terminal" $<TARGET_FILE:migra_resize_console>)

# One self-contained migra.exe: it imports the system's DLLs and nothing else.
add_test(NAME WindowsExecutableImportsOnlySystemDlls
         COMMAND bash -c "dlls=$(\"$0\" -p \"$1\" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\\n' ' ')
                          echo \"imports: $dlls\"
                          [ \"$dlls\" = 'ADVAPI32.dll KERNEL32.dll msvcrt.dll ' ]"
                 ${CMAKE_OBJDUMP} $<TARGET_FILE:migra>)
