# What makes a clean build faster without changing what it checks or ships. CI builds the tree
# twice from nothing (the hardened build with GCC, the sanitizer build with clang) and no compiler
# cache helps there (scripts/README.md has the figures).
#
# - The lld linker, when the compiler can use it: every test program links the whole project,
#   and the default linker takes many times longer for each. The hardened flags are the same
#   (relro, now, PIE, the control-flow protection notes).
# - Line tables (-g1) instead of full debug information where no one steps through variables:
#   the test programs, and the whole sanitizer and fuzz builds, which are never shipped.
#   Backtraces, the sanitizers' reports and a debugger's stack keep their files, lines and
#   functions; the compiler writes a third less. The shipped programs and their libraries keep
#   full debug information.
# - Precompiled Qt headers for the windows' libraries in GCC builds without a compiler launcher
#   (CI's; a compiler cache cannot cache sources that use a precompiled header, and reuses its
#   objects instead). Not GoogleTest for the test programs and not the JSON library for the
#   station: with those precompiled, GCC 12 inlines string concatenations differently and
#   reports out-of-bounds copies that are not there (-Warray-bounds, an error here).
option(TARNWICK_LLD "Link with lld when the compiler can use it" ON)
if(TARNWICK_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TARNWICK_HAVE_LLD)
  if(TARNWICK_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

set(tarnwick_line_tables "$<$<CONFIG:RelWithDebInfo>:-g1>")
if(TARNWICK_SANITIZE OR TARNWICK_FUZZ)
  add_compile_options(${tarnwick_line_tables})
endif()

if(CMAKE_CXX_COMPILER_LAUNCHER OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(tarnwick_pch_default OFF)
else()
  set(tarnwick_pch_default ON)
endif()
option(TARNWICK_PCH "Precompile the Qt headers of the windows' libraries" ${tarnwick_pch_default})

# tarnwick_test_program(TARGET): line tables for a test program.
function(tarnwick_test_program target)
  target_compile_options(${target} PRIVATE ${tarnwick_line_tables})
endfunction()

# tarnwick_precompile(TARGET HEADER...): precompiles the given outside headers for a target that
# exists (the windows' libraries are built only where Qt is found).
function(tarnwick_precompile target)
  if(TARNWICK_PCH AND TARGET ${target})
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
