# Small helpers so that every room of the tree declares its library, tests
# and fuzz targets the same way.

# zelcam_library(NAME kernel SOURCES a.cpp b.cpp [DEPS zelcam::x ...] [PUBLIC_DEPS ...] [SHARED])
# Declares zelcam_<NAME> with the alias zelcam::<NAME>; headers are included
# from the top of the tree ("platform/kernel/ntstatus.h"). Libraries are
# static, except a SHARED one: a layer that a program and the servers it
# loads must share as one (one form kit, one message hook). A shared library
# keeps the static libraries it links to itself.
function(zelcam_library)
  cmake_parse_arguments(L "INTERFACE;SHARED" "NAME" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  set(target zelcam_${L_NAME})
  if(L_INTERFACE OR NOT L_SOURCES)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${L_PUBLIC_DEPS} ${L_DEPS})
  elseif(L_SHARED)
    add_library(${target} SHARED ${L_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${L_PUBLIC_DEPS} PRIVATE ${L_DEPS})
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  else()
    add_library(${target} STATIC ${L_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${L_PUBLIC_DEPS} PRIVATE ${L_DEPS})
  endif()
  add_library(zelcam::${L_NAME} ALIAS ${target})
endfunction()

# zelcam_test(NAME kernel_registry SOURCES t.cpp DEPS zelcam::kernel [SERIAL])
# SERIAL runs each of the tests alone: for tests that keep real-time limits
# of a few tens of milliseconds (a device's answer on a serial line), which a
# machine loaded with the other tests would break.
function(zelcam_test)
  if(NOT ZELCAM_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL" "NAME" "SOURCES;DEPS" ${ARGN})
  set(target test_${T_NAME})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(serial)
  if(T_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ZELCAM_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}" ${serial})
endfunction()

# zelcam_usb_test(NAME usbcamd_usb_path SOURCES t.cpp DEPS zelcam::usbcamd)
# A test program on simulated cameras behind umockdev (sim/usb). Its main
# starts it again under umockdev's preload library, so it runs the same from
# ctest or by hand, sanitizers or not. Without umockdev the program is not
# built, and one skipped test in its place says why.
function(zelcam_usb_test)
  if(NOT ZELCAM_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT UMOCKDEV_FOUND)
    add_test(NAME ${T_NAME}_needs_umockdev COMMAND sh -c
      "echo 'umockdev is not installed (Debian packages umockdev and libumockdev-dev, which scripts/install-deps.sh installs): the USB path tests of ${T_NAME} cannot run'; exit 77")
    set_tests_properties(${T_NAME}_needs_umockdev PROPERTIES SKIP_RETURN_CODE 77)
    return()
  endif()
  set(target test_${T_NAME})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_DEPS} zelcam::sim_usb zelcam::usb_test_main GTest::gtest GTest::gmock)
  # 77: the program found no umockdev to run under (usb_test_main.cpp).
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ZELCAM_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}" TIMEOUT 300
    SKIP_RETURN_CODE 77)
endfunction()

# zelcam_screenshot_test(NAME viewer_screenshots TARGET test_viewer_screenshots)
# Runs a test program on a real X server: Xvfb, started for the test by
# xvfb-run (scripts/install-deps.sh installs it). Without xvfb-run the test
# fails and says what to install.
function(zelcam_screenshot_test)
  cmake_parse_arguments(T "" "NAME;TARGET" "" ${ARGN})
  find_program(XVFB_RUN xvfb-run)
  if(XVFB_RUN)
    add_test(NAME ${T_NAME}
      COMMAND ${XVFB_RUN} --auto-servernum --server-args=-screen\ 0\ 1280x1024x24
        $<TARGET_FILE:${T_TARGET}>)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb" TIMEOUT 300)
  else()
    add_test(NAME ${T_NAME} COMMAND sh -c
      "echo 'xvfb-run is missing: run scripts/install-deps.sh (Debian package xvfb)'; exit 1")
  endif()
endfunction()

# zelcam_fuzzer(NAME registry_hive SOURCES fuzz.cpp DEPS zelcam::kernel CORPUS dir)
# With clang the target links libFuzzer; with any other compiler it links a
# small driver that replays the saved corpus, and that replay is a test.
set(ZELCAM_FUZZ_DRIVER ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_main.cpp)
function(zelcam_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;DEPS" ${ARGN})
  set(target fuzz_${F_NAME})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${target} ${F_SOURCES})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${target} ${F_SOURCES} ${ZELCAM_FUZZ_DRIVER})
  endif()
  target_link_libraries(${target} PRIVATE ${F_DEPS})
  set_property(GLOBAL APPEND PROPERTY ZELCAM_FUZZ_TARGETS ${target})
  if(ZELCAM_TESTS AND F_CORPUS)
    add_test(NAME corpus_${F_NAME} COMMAND ${target} ${F_CORPUS})
  endif()
endfunction()

function(zelcam_finish_fuzzers)
  get_property(targets GLOBAL PROPERTY ZELCAM_FUZZ_TARGETS)
  if(targets)
    add_dependencies(fuzzers ${targets})
  endif()
endfunction()

# zelcam_com_server(NAME ZelProxy SOURCES a.cpp DEPS zelcam::vcl)
# An in-process server: a shared library whose only visible symbols are the
# four entry points (ZELCAM_COM_SERVER_EXPORTS). Everything else stays
# inside, so the library can be unloaded and two servers never mix.
set(ZELCAM_COM_SERVER_MAP ${CMAKE_CURRENT_LIST_DIR}/com_server.map)
function(zelcam_com_server)
  cmake_parse_arguments(S "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${S_NAME} MODULE ${S_SOURCES})
  target_link_libraries(${S_NAME} PRIVATE zelcam::com ${S_DEPS})
  set_target_properties(${S_NAME} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${ZELCAM_COM_SERVER_MAP})
  target_link_options(${S_NAME} PRIVATE
    -Wl,--version-script=${ZELCAM_COM_SERVER_MAP} -Wl,--no-undefined)
  if(ZELCAM_TESTS)
    add_test(NAME ${S_NAME}_exports
      COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_com_exports.sh $<TARGET_FILE:${S_NAME}>)
  endif()
endfunction()
