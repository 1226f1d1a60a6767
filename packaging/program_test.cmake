# Tests over every program of the package (packaging/CMakeLists.txt lists them):
# MODE=manpages: each program's manual page (man/NAME.1, its synopsis, description and options)
#   names the same options as the program's --help (--help, -h and --version aside).
# MODE=manners: the helper programs refuse a bad command line alike: exit status 2, the option at
#   fault named on standard error, one usage form ("Usage: NAME"); their --help points at nothing
#   the package does not ship.
# PROGRAM_FILES: NAME=FILE pairs separated by commas; HELPERS: the helper programs' names.
cmake_minimum_required(VERSION 3.20)

string(REPLACE "," ";" pairs "${PROGRAM_FILES}")
set(programs)
foreach(pair ${pairs})
  string(REGEX REPLACE "=.*" "" name "${pair}")
  string(REGEX REPLACE "^[^=]*=" "" file "${pair}")
  set(file_${name} ${file})
  list(APPEND programs ${name})
endforeach()
string(REPLACE "," ";" helpers "${HELPERS}")

set(failures "")
function(fail text)
  set(failures "${failures}${text}\n" PARENT_SCOPE)
endfunction()

function(run program)
  execute_process(COMMAND ${file_${program}} ${ARGN} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# The options a text names: "-x" or "--word" at the start of a word, sorted, without duplicates.
# Manual pages are read as roff source ("\-" is a hyphen; font changes are dropped).
function(options_of text out_var)
  string(REPLACE "\\-" "-" text "${text}")
  string(REGEX REPLACE "\\\\f[BIRP]" "" text "${text}")
  string(REPLACE "\\&" "" text "${text}")
  # Brackets would join the elements of a CMake list: they count as blanks here.
  string(REGEX REPLACE "[][]" " " text "${text}")
  string(REGEX MATCHALL "(^|[ \t\n(,|])--?[A-Za-z][A-Za-z0-9-]*" found "${text}")
  set(result)
  foreach(f ${found})
    string(REGEX MATCH "--?[A-Za-z][A-Za-z0-9-]*$" f "${f}")
    if(NOT f MATCHES "^(--help|--version|-h)$")
      list(APPEND result ${f})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES result)
  list(SORT result)
  set(${out_var} "${result}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "manpages")
  foreach(p ${programs})
    set(page ${SOURCE_DIR}/packaging/man/${p}.1)
    if(NOT EXISTS ${page})
      fail("${p}: no manual page ${page}")
      continue()
    endif()
    file(READ ${page} roff)
    # The synopsis, description and options: up to the section after OPTIONS.
    string(FIND "${roff}" "\n.SH OPTIONS" at)
    if(at EQUAL -1)
      fail("${p}.1: no OPTIONS section")
      continue()
    endif()
    string(SUBSTRING "${roff}" ${at} -1 rest)
    string(SUBSTRING "${rest}" 1 -1 rest)
    string(FIND "${rest}" "\n.SH " next)
    if(NOT next EQUAL -1)
      math(EXPR end "${at} + 1 + ${next}")
      string(SUBSTRING "${roff}" 0 ${end} roff)
    endif()
    options_of("${roff}" in_page)
    run(${p} --help)
    if(NOT status EQUAL 0)
      fail("${p} --help: exit ${status}")
    endif()
    options_of("${out}" in_help)
    if(NOT in_page STREQUAL in_help)
      fail("${p}: --help names [${in_help}], its manual page [${in_page}]")
    endif()
  endforeach()
elseif(MODE STREQUAL "manners")
  # program | arguments (separated by "~") | the text standard error must hold. Every helper is
  # tried with an unknown option; the rows below try each one's own ways to get it wrong.
  set(cases)
  foreach(p ${helpers})
    list(APPEND cases "${p}|--no-such-option|--no-such-option")
  endforeach()
  list(APPEND cases
      "tarnwick-pack|out~--from~exe~--no-such-option|--no-such-option"
      "tarnwick-pack|out~--from~exe~--no-such-option~x|--no-such-option"
      "tarnwick-pack|out~--entry|--entry needs a value"
      "tarnwick-pack||Usage: tarnwick-pack"
      "tarnwick-mkimage|--chip~112~--no-such-option~-o~x.bin|--no-such-option"
      "tarnwick-mkimage|--chip|--chip needs a value"
      "tarnwick-mkimage||--chip is required"
      "tarnwick-probe|--sysfs-root|--sysfs-root needs"
      "tarnwick-station|--tool~x~--no-such-option|--no-such-option"
      "tarnwick-station|--timeout|--timeout needs a value"
      "tarnwick-station||--tool is required")
  foreach(c ${cases})
    string(REPLACE "|" ";" fields "${c}")
    list(GET fields 0 p)
    list(GET fields 1 args)
    list(GET fields 2 expected)
    string(REPLACE "~" ";" args "${args}")
    run(${p} ${args})
    set(what "${p} ${args}")
    if(NOT status EQUAL 2)
      fail("${what}: exit ${status}, not 2 (a usage error)")
    endif()
    string(FIND "${err}" "${expected}" at)
    if(at EQUAL -1)
      fail("${what}: \"${expected}\" missing on standard error:\n${err}")
    endif()
    string(FIND "${err}" "Usage: ${p}" at)
    if(at EQUAL -1)
      fail("${what}: no \"Usage: ${p}\" on standard error:\n${err}")
    endif()
    if(NOT out STREQUAL "")
      fail("${what}: standard output is not empty:\n${out}")
    endif()
  endforeach()
  foreach(p ${helpers})
    run(${p} --help)
    if(NOT status EQUAL 0 OR NOT out MATCHES "^Usage: ${p} ")
      fail("${p} --help: exit ${status}, does not start with \"Usage: ${p} \":\n${out}")
    endif()
    if(out MATCHES "usage:" OR out MATCHES "README|\\.md|tools/|devsim/")
      fail("${p} --help: a second usage form or a file the package does not ship:\n${out}")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "MODE must be manpages or manners")
endif()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
