# Shared build helpers. Every folder of core/ and src/ is one static library
# named trovik_<name>; its sources are the .cpp files in that folder.

option(TROVIK_WERROR "Make compiler warnings errors (CI sets this)" OFF)
# Each library and test program is compiled in batches of its sources, one
# unit a batch: most of a unit's time goes to reading the same headers (the
# standard library, JSON, GoogleTest), so a cold build takes about half as
# long. Names private to a source file must therefore be unique within its
# library or program, and a file that includes X11's headers, which define
# names of ours as macros, is compiled on its own.
option(TROVIK_UNITY "Compile each library and test program in a few batches of its sources" ON)

add_library(trovik_warnings INTERFACE)
target_compile_options(trovik_warnings INTERFACE -Wall -Wextra -Wpedantic $<$<BOOL:${TROVIK_WERROR}>:-Werror>)
# GCC cannot tell ThreadSanitizer about fences, which Boost.Asio's headers
# use; the sanitizer still sees the locks and atomics around them.
if(TROVIK_TSAN)
  target_compile_options(trovik_warnings INTERFACE -Wno-tsan)
endif()

# trovik_module(NAME name DIR dir [DEPS lib...])
function(trovik_module)
  cmake_parse_arguments(M "" "NAME;DIR" "DEPS" ${ARGN})
  # Dependencies point down the layers: each trovik_ library a module names
  # must already be defined, so a cycle or an upward edge stops the configure.
  foreach(dep IN LISTS M_DEPS)
    if(dep MATCHES "^trovik_" AND NOT TARGET ${dep})
      message(FATAL_ERROR "${M_NAME} depends on ${dep}, which is not defined yet: lower layers come first")
    endif()
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${M_DIR}/*.cpp")
  if(sources)
    add_library(${M_NAME} STATIC ${sources})
    set_target_properties(${M_NAME} PROPERTIES UNITY_BUILD ${TROVIK_UNITY})
    target_include_directories(${M_NAME} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${M_NAME} PUBLIC ${M_DEPS} PRIVATE trovik_warnings)
  else()
    add_library(${M_NAME} INTERFACE)
    target_include_directories(${M_NAME} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${M_NAME} INTERFACE ${M_DEPS})
  endif()
endfunction()

# trovik_test(NAME name DIR dir [DEPS lib...]): one GoogleTest program from
# the *_test.cpp files of tests/<dir>.
function(trovik_test)
  cmake_parse_arguments(T "" "NAME;DIR" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${T_DIR}/*_test.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${T_NAME} ${sources})
  set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ${TROVIK_UNITY})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} trovik_test_support_common
                        GTest::gmock GTest::gtest_main trovik_warnings)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS unit ENVIRONMENT "TROVIK_FIXTURES=${TROVIK_FIXTURES_DIR}")
  # `unit_tests` builds every test program and nothing else (the sanitizer
  # builds run only these: ctest -L unit).
  if(NOT TARGET unit_tests)
    add_custom_target(unit_tests)
  endif()
  add_dependencies(unit_tests ${T_NAME})
endfunction()

# trovik_bench(NAME name SOURCES file... [DEPS lib...])
function(trovik_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_DEPS} benchmark::benchmark trovik_warnings)
endfunction()

# trovik_embed(TARGET lib HEADER src/x/files.h NAMESPACE ns FILES file...):
# the files' bytes compiled into lib, written into a generated source at build
# time and again whenever a file changes. HEADER declares one
# `std::string_view name_ext()` per file (cmake/embed.cmake).
function(trovik_embed)
  cmake_parse_arguments(E "" "TARGET;HEADER;NAMESPACE" "FILES" ${ARGN})
  set(inputs "")
  foreach(file IN LISTS E_FILES)
    list(APPEND inputs "${CMAKE_SOURCE_DIR}/${file}")
  endforeach()
  # "|" joins the paths: a list's ";" would split the command's argument.
  list(JOIN inputs "|" joined)
  set(output "${CMAKE_BINARY_DIR}/embedded/${E_TARGET}_files.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${output}" "-DHEADER=${E_HEADER}" "-DNAMESPACE=${E_NAMESPACE}"
            "-DFILES=${joined}" -P "${CMAKE_SOURCE_DIR}/cmake/embed.cmake"
    DEPENDS ${inputs} "${CMAKE_SOURCE_DIR}/cmake/embed.cmake"
    COMMENT "Embedding the files of ${E_TARGET}"
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE "${output}")
endfunction()
