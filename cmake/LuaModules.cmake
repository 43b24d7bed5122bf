# Helpers that make adding a module one directory and one add_subdirectory line.
#
#   lua_module(<lua.name> [TEST_ONLY [PEER]] SOURCES ... [LIBS ...])
#                                                  the require-able shared library, installed
#                                                  into Lua's C module directory; TEST_ONLY:
#                                                  built into lua-test/ for the tests, never
#                                                  installed; PEER: also with BUILD_PEERS, as
#                                                  the pages' examples load it
#   lua_module_library(<target>)                   a project shared library that modules link,
#                                                  built and installed where they find it
#   test_peer(<target> SOURCES ... [LIBS ...])     a peer program the tests and the pages'
#                                                  examples start (BUILD_TESTING or BUILD_PEERS)
#
# Test-support libraries are defined under if(LUA_PEERS) when a peer links
# them, else under if(BUILD_TESTING): a build with both off compiles only what
# `cmake --install` puts down.
#   lua_gtest(<target> [TSAN] SOURCES ... [LIBS ...])
#                                                  a GoogleTest program embedding liblua5.1;
#                                                  TSAN also runs it under ThreadSanitizer
#   lua_fuzz(<target> [SECONDS n] [SEEDS dir] SOURCES ... [LIBS ...])
#                                                  a libFuzzer target run for n seconds,
#                                                  starting from the inputs in dir
#   busted_test(<name> <spec.lua> [NEEDS target...])
#                                                  an end-to-end busted spec (label "busted")
#                                                  run under BUSTED_LUA; NEEDS: the programs it
#                                                  starts besides the modules
#   lua_bench(<target> SOURCES ... [LIBS ...] [MODULES ...])
#                                                  a Google Benchmark program; MODULES: the
#                                                  built modules it loads, built first

# With BUILD_TESTING off a build needs only the libraries the modules link:
# no GoogleTest, Google Benchmark, busted or fuzzing compiler. LUA_PEERS: the
# peers, the test host and what they link are defined.
option(BUILD_TESTING "Build the tests, benchmarks, fuzz targets and test peers" ON)
option(BUILD_PEERS "Build the test peers without the tests (the pages' examples start them)" OFF)
if(BUILD_TESTING OR BUILD_PEERS)
  set(LUA_PEERS ON)
else()
  set(LUA_PEERS OFF)
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA51 REQUIRED IMPORTED_TARGET lua5.1)
find_package(Threads REQUIRED)
if(BUILD_TESTING)
  enable_testing()
  find_package(GTest REQUIRED)
  find_program(BUSTED busted REQUIRED)
  find_program(LUA51_INTERPRETER lua5.1 REQUIRED)
  find_program(LUAJIT_INTERPRETER luajit REQUIRED)
  # The specs run under this interpreter unless BUSTED_LUA in the environment
  # names another: the test command runs them under lua5.1, then again under
  # LuaJIT 2.1, in the sanitizer build.
  set(BUSTED_LUA ${LUA51_INTERPRETER} CACHE STRING "Interpreter the busted specs run under")
endif()

# `cmake --install` puts the modules into Lua 5.1's C module directory, by
# default the one the Debian package names (INSTALL_CMOD). It is kept relative
# to the install prefix, and the prefix defaults to Lua's own, so that
# --prefix moves the whole set; an absolute LUA_CMOD_DIR is taken as it is.
pkg_get_variable(LUA51_PREFIX lua5.1 prefix)
pkg_get_variable(LUA51_INSTALL_CMOD lua5.1 INSTALL_CMOD)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND LUA51_PREFIX)
  set(CMAKE_INSTALL_PREFIX ${LUA51_PREFIX} CACHE PATH "Install prefix" FORCE)
endif()
if(LUA51_INSTALL_CMOD AND LUA51_INSTALL_CMOD MATCHES "^${LUA51_PREFIX}/")
  file(RELATIVE_PATH cmod_default ${LUA51_PREFIX} ${LUA51_INSTALL_CMOD})
else()
  set(cmod_default lib/lua/5.1)
endif()
set(LUA_CMOD_DIR ${cmod_default} CACHE STRING
  "Where the modules are installed (relative: under the install prefix)")
# Project shared libraries go into a folder of their own beside the modules,
# which find them through an $ORIGIN-relative RUNPATH.
set(LUA_PRIVATE_LIBDIR contactcentre)

# Modules see the Lua headers only: the host process supplies the Lua symbols.
add_library(lua_headers INTERFACE)
target_include_directories(lua_headers SYSTEM INTERFACE ${LUA51_INCLUDE_DIRS})

# Test and benchmark programs embed the real C build of liblua5.1.
add_library(lua_embedded INTERFACE)
target_link_libraries(lua_embedded INTERFACE PkgConfig::LUA51)

set(LUA_MODULE_DIR ${CMAKE_BINARY_DIR}/lua)
set(LUA_TEST_MODULE_DIR ${CMAKE_BINARY_DIR}/lua-test)
file(WRITE ${CMAKE_BINARY_DIR}/luamodule.map "{ global: luaopen_*; local: *; };\n")

# Every module (the demo builds this), everything the busted specs load or
# start (the LuaJIT pass builds only this), and the peers the pages' examples
# start.
add_custom_target(lua_modules)
add_custom_target(busted_specs)
add_dependencies(busted_specs lua_modules)
add_custom_target(test_peers)

function(lua_module name)
  cmake_parse_arguments(M "TEST_ONLY;PEER" "" "SOURCES;LIBS" ${ARGN})
  if(M_TEST_ONLY AND NOT BUILD_TESTING AND NOT (M_PEER AND LUA_PEERS))
    return()
  endif()
  string(REPLACE "." "_" target ${name})
  string(REPLACE "." ";" parts ${name})
  list(POP_BACK parts leaf)
  list(JOIN parts "/" subdir)
  add_library(${target} MODULE ${M_SOURCES})
  target_link_libraries(${target} PRIVATE lua_headers ${M_LIBS})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${leaf}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden)
  target_link_options(${target} PRIVATE -Wl,-z,nodelete
    -Wl,--version-script=${CMAKE_BINARY_DIR}/luamodule.map)
  if(M_TEST_ONLY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${LUA_TEST_MODULE_DIR}/${subdir})
    add_dependencies(busted_specs ${target})
    return()
  endif()
  # The same relative RUNPATH in the build and the install tree: a copied or
  # installed folder of modules finds the project libraries it carries along.
  string(REGEX REPLACE "[^/]+" ".." up "${subdir}")
  if(up)
    set(up "${up}/")
  endif()
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${LUA_MODULE_DIR}/${subdir}
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN/${up}${LUA_PRIVATE_LIBDIR}")
  install(TARGETS ${target} LIBRARY DESTINATION ${LUA_CMOD_DIR}/${subdir})
  add_dependencies(lua_modules ${target})
endfunction()

function(lua_module_library target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${LUA_MODULE_DIR}/${LUA_PRIVATE_LIBDIR})
  install(TARGETS ${target} LIBRARY DESTINATION ${LUA_CMOD_DIR}/${LUA_PRIVATE_LIBDIR})
endfunction()

function(test_peer target)
  if(NOT LUA_PEERS)
    return()
  endif()
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  add_dependencies(test_peers ${target})
endfunction()

add_custom_target(tsan_tests)
add_custom_target(fuzz_targets)

function(lua_gtest target)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "TSAN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE lua_embedded GTest::gtest GTest::gmock
    GTest::gtest_main Threads::Threads ${T_LIBS})
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES ENVIRONMENT
    "LUA_MODULE_DIR=${LUA_MODULE_DIR};LUA_TEST_MODULE_DIR=${LUA_TEST_MODULE_DIR};ASAN_OPTIONS=detect_leaks=1")
  if(T_TSAN)
    add_dependencies(tsan_tests ${target})
    set_tests_properties(${target} PROPERTIES LABELS tsan)
  endif()
endfunction()

function(lua_fuzz target)
  if(NOT FUZZ OR NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(F "" "SECONDS;SEEDS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  add_executable(${target} ${F_SOURCES})
  target_link_libraries(${target} PRIVATE lua_embedded Threads::Threads ${F_LIBS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${target})
  set(corpus "")
  if(F_SEEDS)
    # New inputs go to the first directory, so the seeds in the source tree stay as they are.
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${target}_corpus ${CMAKE_CURRENT_SOURCE_DIR}/${F_SEEDS})
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${target}_corpus)
  endif()
  add_test(NAME ${target} COMMAND ${target} -max_total_time=${F_SECONDS} -rss_limit_mb=2048 ${corpus})
  # Undefined behaviour is a finding like a crash: the first report stops the run.
  set_tests_properties(${target} PROPERTIES LABELS fuzz ENVIRONMENT
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=${PROJECT_SOURCE_DIR}/cmake/fuzz-ubsan.supp")
endfunction()

# The sanitizer runtimes must come first when a plain lua5.1 loads an
# instrumented module.
set(SANITIZER_PRELOAD "")
if(SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
    OUTPUT_VARIABLE asan_rt OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
    OUTPUT_VARIABLE ubsan_rt OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(SANITIZER_PRELOAD "LD_PRELOAD=${asan_rt}:${ubsan_rt}")
endif()

function(busted_test name spec)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(S "" "" "NEEDS" ${ARGN})
  if(S_NEEDS)
    add_dependencies(busted_specs ${S_NEEDS})
  endif()
  add_test(NAME ${name}
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/lua/busted.sh ${BUSTED} ${BUSTED_LUA}
            --helper=${PROJECT_SOURCE_DIR}/tests/lua/helper.lua
            --output=TAP ${CMAKE_CURRENT_SOURCE_DIR}/${spec}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  # Modules keep process-wide objects to the end of the process on purpose,
  # so leak checking is left to the GoogleTest programs.
  set_tests_properties(${name} PROPERTIES LABELS busted ENVIRONMENT
    "LUA_MODULE_DIR=${LUA_MODULE_DIR};LUA_TEST_MODULE_DIR=${LUA_TEST_MODULE_DIR};${SANITIZER_PRELOAD};ASAN_OPTIONS=detect_leaks=0")
endfunction()

if(BUILD_BENCH AND BUILD_TESTING)
  find_package(benchmark REQUIRED)
endif()

function(lua_bench target)
  if(NOT BUILD_BENCH OR NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;MODULES" ${ARGN})
  add_executable(${target} ${B_SOURCES})
  if(B_MODULES)
    add_dependencies(${target} ${B_MODULES})
  endif()
  target_link_libraries(${target} PRIVATE lua_embedded benchmark::benchmark
    Threads::Threads ${B_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
