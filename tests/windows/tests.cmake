# The tests of the Windows host, under Wine.
migra_test_binary(migra_windows_tests "windows_*_test.cc" migra_platform_windows migra_runtime)
