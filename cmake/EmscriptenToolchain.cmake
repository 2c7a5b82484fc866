# The web preset's toolchain: emscripten's own CMake toolchain file, from
# the emscripten the user has. Looked for in $EMSCRIPTEN (the emsdk's
# setting), then where `em-config EMSCRIPTEN_ROOT` says emscripten lives,
# then at Debian's place for it.
set(seedsprout_emscripten_roots "")
if(DEFINED ENV{EMSCRIPTEN})
  list(APPEND seedsprout_emscripten_roots "$ENV{EMSCRIPTEN}")
endif()
find_program(SEEDSPROUT_EM_CONFIG em-config)
if(SEEDSPROUT_EM_CONFIG)
  execute_process(COMMAND ${SEEDSPROUT_EM_CONFIG} EMSCRIPTEN_ROOT OUTPUT_VARIABLE root
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND root)
    list(APPEND seedsprout_emscripten_roots "${root}")
  endif()
endif()
list(APPEND seedsprout_emscripten_roots /usr/share/emscripten)

foreach(root IN LISTS seedsprout_emscripten_roots)
  set(toolchain "${root}/cmake/Modules/Platform/Emscripten.cmake")
  if(EXISTS "${toolchain}")
    include("${toolchain}")
    return()
  endif()
endforeach()
message(FATAL_ERROR "No emscripten toolchain file in: ${seedsprout_emscripten_roots} "
                    "(install emscripten: scripts/install-deps.sh --web, or set EMSCRIPTEN)")
