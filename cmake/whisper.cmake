# whisper.cpp 1.9.1 with ggml's CPU back end, from the source tree that
# scripts/setup unpacks into .deps/whisper.cpp. Only the `whisper` static
# library is built, and only when something links it.
#
# The library is always built the same way: optimised, without debug
# information and without AddressSanitizer or UndefinedBehaviorSanitizer. A
# decode at -O0 is too slow for the tests, the sanitizer build would pay for
# instrumenting code that is not ours, and identical flags let ccache share the
# objects between build trees.

set(TROVIK_WHISPER_DIR "${CMAKE_SOURCE_DIR}/.deps/whisper.cpp" CACHE PATH
    "whisper.cpp source tree (scripts/setup unpacks it)")

function(trovik_add_whisper)
  if(NOT EXISTS "${TROVIK_WHISPER_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "whisper.cpp is missing at ${TROVIK_WHISPER_DIR}: run scripts/setup")
  endif()

  # Plain variables set here reach the options of the subproject.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_SHARED_LIBS OFF)
  set(WHISPER_BUILD_EXAMPLES OFF)
  set(WHISPER_BUILD_TESTS OFF)
  set(WHISPER_BUILD_SERVER OFF)
  set(WHISPER_ALL_WARNINGS OFF)
  set(GGML_ALL_WARNINGS OFF)
  set(GGML_BUILD_TESTS OFF)
  set(GGML_BUILD_EXAMPLES OFF)
  # Not tuned to the building machine: ggml then takes the x86-64-v3 set
  # (AVX2, FMA, F16C), which every machine we build for has.
  set(GGML_NATIVE OFF)
  # ggml's own thread pool instead of OpenMP: one runtime less, and
  # ThreadSanitizer understands plain threads.
  set(GGML_OPENMP OFF)
  set(GGML_CCACHE OFF)  # our own launcher is set for the whole build
  # ggml stamps the enclosing git commit (ours) into its objects, which would
  # make every commit of ours rebuild it; a `git` that answers nothing leaves
  # the stamp "unknown".
  find_program(TROVIK_TRUE_PROGRAM true REQUIRED)
  set(GIT_EXE "${TROVIK_TRUE_PROGRAM}")

  foreach(lang C CXX)
    foreach(config "" _DEBUG _RELEASE _RELWITHDEBINFO _MINSIZEREL)
      set(CMAKE_${lang}_FLAGS${config} "")
    endforeach()
    set(CMAKE_${lang}_FLAGS "-O2 -DNDEBUG")
  endforeach()

  # The sanitizer flags live in the top folder's compile options; the
  # subproject inherits what is there when it is added. ThreadSanitizer stays:
  # it must see ggml's own atomics, or every decode reports races.
  get_directory_property(saved_options COMPILE_OPTIONS)
  set(whisper_options "")
  if(TROVIK_TSAN)
    set(whisper_options -fsanitize=thread)
  endif()
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${whisper_options}")
  add_subdirectory("${TROVIK_WHISPER_DIR}" "${CMAKE_BINARY_DIR}/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${saved_options}")

  # ggml turns on libstdc++'s assertions in Debug builds, which would make the
  # sanitizer build (Debug) compile all of it again instead of taking the
  # plain build's objects from the compiler cache.
  set(ggml_src "${TROVIK_WHISPER_DIR}/ggml/src")
  get_directory_property(definitions DIRECTORY "${ggml_src}" COMPILE_DEFINITIONS)
  list(REMOVE_ITEM definitions "$<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>")
  set_property(DIRECTORY "${ggml_src}" PROPERTY COMPILE_DEFINITIONS "${definitions}")
endfunction()

trovik_add_whisper()
