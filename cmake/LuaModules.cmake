# Helpers that make adding a module one directory and one add_subdirectory line.
#
#   lua_module(<lua.name> SOURCES ... [LIBS ...])   the require-able shared library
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

find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA51 REQUIRED IMPORTED_TARGET lua5.1)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
find_program(BUSTED busted REQUIRED)
find_program(LUA51_INTERPRETER lua5.1 REQUIRED)
# The test command runs the specs under lua5.1 in the sanitizer build and again
# under LuaJIT 2.1 in a plain Release build configured with -DBUSTED_LUA=luajit.
set(BUSTED_LUA ${LUA51_INTERPRETER} CACHE STRING "Interpreter the busted specs run under")

# Modules see the Lua headers only: the host process supplies the Lua symbols.
add_library(lua_headers INTERFACE)
target_include_directories(lua_headers SYSTEM INTERFACE ${LUA51_INCLUDE_DIRS})

# Test and benchmark programs embed the real C build of liblua5.1.
add_library(lua_embedded INTERFACE)
target_link_libraries(lua_embedded INTERFACE PkgConfig::LUA51)

set(LUA_MODULE_DIR ${CMAKE_BINARY_DIR}/lua)
file(WRITE ${CMAKE_BINARY_DIR}/luamodule.map "{ global: luaopen_*; local: *; };\n")

# Every module (the demo builds this), and everything the busted specs load or
# start (the LuaJIT pass builds only this).
add_custom_target(lua_modules)
add_custom_target(busted_specs)
add_dependencies(busted_specs lua_modules)

function(lua_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  string(REPLACE "." "_" target ${name})
  string(REPLACE "." ";" parts ${name})
  list(POP_BACK parts leaf)
  list(JOIN parts "/" subdir)
  add_library(${target} MODULE ${M_SOURCES})
  target_link_libraries(${target} PRIVATE lua_headers ${M_LIBS})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${leaf}
    LIBRARY_OUTPUT_DIRECTORY ${LUA_MODULE_DIR}/${subdir}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden)
  target_link_options(${target} PRIVATE -Wl,-z,nodelete
    -Wl,--version-script=${CMAKE_BINARY_DIR}/luamodule.map)
  add_dependencies(lua_modules ${target})
endfunction()

add_custom_target(tsan_tests)
add_custom_target(fuzz_targets)

function(lua_gtest target)
  cmake_parse_arguments(T "TSAN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE lua_embedded GTest::gtest GTest::gmock
    GTest::gtest_main Threads::Threads ${T_LIBS})
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES ENVIRONMENT
    "LUA_MODULE_DIR=${LUA_MODULE_DIR};ASAN_OPTIONS=detect_leaks=1")
  if(T_TSAN)
    add_dependencies(tsan_tests ${target})
    set_tests_properties(${target} PROPERTIES LABELS tsan)
  endif()
endfunction()

function(lua_fuzz target)
  if(NOT FUZZ)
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
  set_tests_properties(${target} PROPERTIES LABELS fuzz)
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
  cmake_parse_arguments(S "" "" "NEEDS" ${ARGN})
  if(S_NEEDS)
    add_dependencies(busted_specs ${S_NEEDS})
  endif()
  add_test(NAME ${name}
    COMMAND ${BUSTED} --lua=${BUSTED_LUA}
            --helper=${PROJECT_SOURCE_DIR}/tests/lua/helper.lua
            --output=TAP ${CMAKE_CURRENT_SOURCE_DIR}/${spec}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  # Modules keep process-wide objects to the end of the process on purpose,
  # so leak checking is left to the GoogleTest programs.
  set_tests_properties(${name} PROPERTIES LABELS busted ENVIRONMENT
    "LUA_MODULE_DIR=${LUA_MODULE_DIR};${SANITIZER_PRELOAD};ASAN_OPTIONS=detect_leaks=0")
endfunction()

if(BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

function(lua_bench target)
  if(NOT BUILD_BENCH)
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
