# The hardening flags Debian builds its packages with, in the default build: stack protector,
# fortified libc calls (they need optimisation, so not in a Debug build), read-only relocations
# with immediate binding, position-independent executables and control-flow protection.
# `hardening-check` passes for every installed program (the packaging tests run it when present).
#
# The sanitizer and fuzz builds leave them out: they are test builds, never shipped, and
# _FORTIFY_SOURCE's checked copies of the string functions hide accesses from AddressSanitizer.
option(TARNWICK_HARDEN "Build with the hardening flags of Debian packages" ON)
set(TARNWICK_HARDENED OFF)
if(TARNWICK_HARDEN AND NOT TARNWICK_SANITIZE AND NOT TARNWICK_FUZZ)
  set(TARNWICK_HARDENED ON)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong -fcf-protection
                      "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro,-z,now)
endif()
