# Shared build settings for every target of the project.

# Our own code builds warning-free (-Werror unless SEEDSPROUT_WERROR is
# switched off).
function(seedsprout_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(SEEDSPROUT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # With sanitizers, GCC reports uninitialised uses that cannot happen (in
  # the standard library's own headers among others); the ordinary builds
  # keep the warning.
  if(SEEDSPROUT_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# The two programs land directly in the build directory (build/seedsprout,
# build/seedsprout-capture), where the README points.
function(seedsprout_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  seedsprout_warnings(${target})
endfunction()

# Turns a binary file into a C++ source defining
#   extern const unsigned char SYMBOL[SIZE];
# checking the size at build time.
function(seedsprout_embed output input symbol size header)
  add_custom_command(
    OUTPUT ${output}
    COMMAND seedsprout-embed ${input} ${output} ${symbol} ${size} ${header}
    DEPENDS seedsprout-embed ${input}
    COMMENT "Embedding ${symbol}"
    VERBATIM)
endfunction()
