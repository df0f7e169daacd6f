# Compiler flags of a fuzzing build (CARVE_BUILD_FUZZERS), included from the
# top CMakeLists.txt before any library is defined: every library gets
# libFuzzer's coverage instrumentation, and the fuzz programs themselves link
# libFuzzer's main (see fuzz/CMakeLists.txt). The sanitizers come with the
# option as well.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR
    "CARVE_BUILD_FUZZERS needs Clang with libFuzzer (found ${CMAKE_CXX_COMPILER_ID}); "
    "configure with CXX=clang++-19 CC=clang-19 (Debian packages clang-19 and libclang-rt-19-dev)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link)
# libstdc++ 12's std::stable_sort calls std::get_temporary_buffer, which
# clang 19 reports as deprecated under C++23 from inside the library's own
# headers; nothing of ours is deprecated.
add_compile_options(-Wno-deprecated-declarations)
