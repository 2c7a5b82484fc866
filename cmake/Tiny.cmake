# The size-tuned build of the live program (preset `tiny`, scripts/release.sh)
# and its packing into one self-unpacking file, build-tiny/seedsprout-64k.
#
# Only what the live program is made of gets the size settings: optimised
# for size, each function and object in a section of its own so that the
# linker drops whatever nothing calls, optimised across files at link time,
# no run-time type information (nothing asks for it), a program at a fixed
# address (no relocations to carry; 1 KB less packed), symbols stripped,
# std::string's functions called in the C++ runtime library rather than
# built into the program (cmake/tiny/shared_string.h).
# The build type stays Release: the tools the build runs (song compiler,
# atlas embedding) are built as in every build, and only the parts below
# get the size settings; these come after the build type's flags, so they
# decide.
# Exceptions stay: Exit unwinds the show's main flow back to the machine
# that started it. SDL2 and the C++ runtime are linked from the system, as
# in every build.
include(CheckIPOSupported)
check_ipo_supported(RESULT seedsprout_tiny_ipo OUTPUT seedsprout_tiny_ipo_output)
if(NOT seedsprout_tiny_ipo)
  message(WARNING "No link-time optimisation: ${seedsprout_tiny_ipo_output}")
endif()

# The parts are found by following the program's links, so that a library
# it starts to use is built for size as well. The simulated PC is built the
# same way: the release check plays the show through the capture tool on
# these parts, and a backend needs the machine model's type information
# exactly when the model has it.
set(seedsprout_tiny_parts seedsprout seedsprout_virtual)
set(seedsprout_tiny_next seedsprout seedsprout_virtual)
while(seedsprout_tiny_next)
  list(POP_FRONT seedsprout_tiny_next part)
  get_target_property(links ${part} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(TARGET ${link} AND NOT link IN_LIST seedsprout_tiny_parts)
      get_target_property(type ${link} TYPE)
      get_target_property(imported ${link} IMPORTED)
      if(type MATCHES "^(STATIC|OBJECT)_LIBRARY$" AND NOT imported)
        list(APPEND seedsprout_tiny_parts ${link})
        list(APPEND seedsprout_tiny_next ${link})
      endif()
    endif()
  endforeach()
endwhile()
message(STATUS "Built for size: ${seedsprout_tiny_parts}")

foreach(part IN LISTS seedsprout_tiny_parts)
  target_compile_options(${part} PRIVATE -Os -fno-pie -ffunction-sections -fdata-sections
                                         $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>
                                         "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_SOURCE_DIR}/cmake/tiny/shared_string.h>")
  set_property(TARGET ${part} PROPERTY INTERPROCEDURAL_OPTIMIZATION ${seedsprout_tiny_ipo})
  # Code built for a fixed address links only into programs at one, here
  # also the tools built on the same parts.
  get_target_property(type ${part} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    target_link_options(${part} INTERFACE -no-pie)
  endif()
endforeach()
# -Os again: link-time optimisation would otherwise take the build type's
# level from the link command; the whole program optimised as one piece
# (smaller than in parallel parts). One load segment for code and constants
# (no page-aligned gaps), no build id. Calls into the shared libraries go
# through the usual stubs: a direct call is a relative one, which the x86
# filter of the packer turns into the same bytes at every call site.
target_link_options(seedsprout PRIVATE -Os -flto-partition=one -no-pie -s -Wl,--gc-sections -Wl,-O1 -Wl,--as-needed
                                       -Wl,-z,noseparate-code -Wl,--build-id=none)

add_subdirectory(${CMAKE_SOURCE_DIR}/tools/pack ${CMAKE_BINARY_DIR}/tools/pack)
