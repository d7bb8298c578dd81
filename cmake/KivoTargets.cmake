# Helpers shared by every library folder: one library per folder (include/ + src/), one
# GoogleTest executable per folder (tests/), labelled with the folder's subsystem.

set(KIVO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Wno-missing-field-initializers)
if(KIVO_WERROR)
  list(APPEND KIVO_WARNINGS -Werror)
endif()

# The test tree compiles each library and test folder as a few unity batches: the heavy headers
# (GoogleTest, fmt, JSON, the standard library) and their instantiations once per batch instead of
# once per file. Names private to a file must therefore be unique within its folder.
option(KIVO_UNITY "Compile each library and test folder in unity batches" OFF)
set(KIVO_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")

function(kivo_unity target)
  if(KIVO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KIVO_UNITY_BATCH})
  endif()
endfunction()

if(KIVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The programs export their symbols (-rdynamic, for named backtraces). An inline function of
  # the standard library instantiated here, checked for its object's dynamic type, would then
  # be used by the web view's libraries too, whose objects carry no type information for that
  # check: keep such functions to the program that compiled them.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
endif()

# kivo_library(<target> [DEPS ...] [PRIVATE_DEPS ...])
# Sources are every src/**/*.cpp; a folder with no sources yet is an interface library.
# DEPS are what the public headers include; PRIVATE_DEPS only what the sources use.
function(kivo_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                               PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_compile_options(${target} PRIVATE ${KIVO_WARNINGS})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    set_target_properties(${target} PROPERTIES KIVO_PRIVATE_DEPS "${ARG_PRIVATE_DEPS}")
    kivo_unity(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    set_target_properties(${target} PROPERTIES KIVO_PRIVATE_DEPS "")
  endif()
endfunction()

# kivo_tests(<library> LABEL <subsystem> [TIMEOUT <seconds>] [DEPS ...])
# Every tests/*.cpp of the folder goes into one executable; each test case is a CTest test.
# TIMEOUT bounds each test case, for tests whose fault would be a hang.
# Tests see the library's src/ too, so they link its private dependencies as well.
function(kivo_tests library)
  if(NOT KIVO_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(exe ${library}-tests)
  add_executable(${exe} ${sources})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(${exe} PRIVATE ${KIVO_WARNINGS})
  get_target_property(private_deps ${library} KIVO_PRIVATE_DEPS)
  target_link_libraries(${exe} PRIVATE ${library} ${private_deps} kivo_test_support GTest::gmock_main ${ARG_DEPS})
  add_dependencies(${exe} standin_models)
  kivo_unity(${exe})
  set(timeout)
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  gtest_discover_tests(${exe}
    PROPERTIES LABELS ${ARG_LABEL} ${timeout}
    ENVIRONMENT "KIVO_TEST_MODELS=${KIVO_STANDIN_MODELS_DIR};KIVO_TEST_TOOLS=${CMAKE_SOURCE_DIR}/tools"
    DISCOVERY_TIMEOUT 60)
endfunction()
