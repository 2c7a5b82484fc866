# The tools that make the assets (the embedder, the atlas reader, the song
# compiler, the icon) for a build whose programs run elsewhere (the web page, the
# Windows program): they run on the machine that builds, so they are built
# first with the host's compiler, in host/ of the build folder, and stand
# in for the tools' own targets.
include_guard(GLOBAL)
include(ExternalProject)
set(HOST_DIR ${CMAKE_BINARY_DIR}/host)
set(HOST_TOOLS
  seedsprout-embed tools/seedsprout-embed
  seedsprout-atlas-png tools/atlasgen/seedsprout-atlas-png
  seedsprout-songc tools/songc/seedsprout-songc
  seedsprout-icon tools/icon/seedsprout-icon)
set(HOST_BYPRODUCTS ${HOST_DIR}/tools/seedsprout-embed ${HOST_DIR}/tools/atlasgen/seedsprout-atlas-png
  ${HOST_DIR}/tools/songc/seedsprout-songc ${HOST_DIR}/tools/icon/seedsprout-icon)
ExternalProject_Add(seedsprout_host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${HOST_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
    -DSEEDSPROUT_LIVE=OFF -DSEEDSPROUT_TESTS=OFF -DSEEDSPROUT_BENCHMARKS=OFF
  # $(MAKE) shares the outer build's jobs.
  BUILD_COMMAND $(MAKE) seedsprout-embed seedsprout-atlas-png seedsprout-songc seedsprout-icon
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${HOST_BYPRODUCTS})
list(LENGTH HOST_TOOLS count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET HOST_TOOLS ${i} tool)
  list(GET HOST_TOOLS ${j} path)
  add_executable(${tool} IMPORTED GLOBAL)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${HOST_DIR}/${path})
  add_dependencies(${tool} seedsprout_host_tools)
endforeach()
