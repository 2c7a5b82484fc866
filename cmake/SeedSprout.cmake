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

# The system's folders under system/, the code of the show itself.
set(SEEDSPROUT_SYSTEM_FOLDERS driver video pictures textures scenes music)

# Compiles `target` as system code: against seedsprout_pc, whose include
# folder holds platform/pc.h and nothing else, and the system's own folders,
# each reached through a link in the build tree (build/include/system/), never
# through the source tree's root. So `#include "platform/machine.h"` or a
# backend's or a tool's header in a system source is not found, and the
# build stops there.
function(seedsprout_system_code target)
  set(pc ${CMAKE_BINARY_DIR}/include/pc)
  set(system ${CMAKE_BINARY_DIR}/include/system)
  if(NOT TARGET seedsprout_pc)
    file(MAKE_DIRECTORY ${pc}/platform ${system})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/platform/pc.h ${pc}/platform/pc.h SYMBOLIC)
    foreach(folder ${SEEDSPROUT_SYSTEM_FOLDERS})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/system/${folder} ${system}/${folder} SYMBOLIC)
    endforeach()
    add_library(seedsprout_pc INTERFACE)
    target_include_directories(seedsprout_pc INTERFACE ${pc})
  endif()
  target_include_directories(${target} PRIVATE ${system})
  target_link_libraries(${target} PUBLIC seedsprout_pc)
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
