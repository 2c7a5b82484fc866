# What every target of the web page's build (emscripten) needs, set before
# any is made.
#
# The program's exit is thrown out of the two machines' Run, and caught
# there only; everything else is built without exception handling, which
# would slow every call.
set(WEB_CATCHING "-sEXCEPTION_CATCHING_ALLOWED=['_ZN2pc10WebMachine3RunEPFvvE','_ZN2pc14VirtualMachine3RunEPFvvE']")
add_compile_options(${WEB_CATCHING})
add_link_options(${WEB_CATCHING})
