# MODE=install: installs the build, stripped, into a temporary prefix and runs the installed
# programs (their --version and --help; a firmware made by the installed tarnwick-mkimage, packed
# into a copy of the installed tarnwick by the installed tarnwick-pack, updates a simulated
# camera).
# MODE=package: builds the Debian package, checks its contents, unpacks it into a temporary root
# and runs every program's --version from there; appstreamcli validates the metainfo, and with
# JUDGE (the hardened build) lintian (no error, no warning) and hardening-check (every program)
# judge the package; each when it is installed. With the
# environment variable TARNWICK_PACKAGE_TOOLS=required (CI), a missing tool fails the test.
# PROGRAM_FILES: NAME=FILE pairs separated by commas (packaging/CMakeLists.txt lists them).
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_ok)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: exit ${status}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_in text part what)
  string(FIND "${text}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: \"${part}\" missing in:\n${text}")
  endif()
endfunction()

set(programs)
string(REPLACE "," ";" pairs "${PROGRAM_FILES}")
foreach(pair ${pairs})
  string(REGEX REPLACE "=.*" "" name "${pair}")
  list(APPEND programs ${name})
endforeach()
set(data lib/udev/rules.d/70-tarnwick.rules share/applications/tarnwick.desktop
         share/icons/hicolor/scalable/apps/tarnwick.svg
         share/metainfo/org.tarnwick.tarnwick.metainfo.xml
         share/doc/tarnwick/copyright share/doc/tarnwick/changelog.Debian.gz
         share/doc/tarnwick/operator-guide.md)
foreach(p ${programs})
  list(APPEND data share/man/man1/${p}.1.gz)
endforeach()

# A judging tool: its path, or "" when it is missing (a failure when CI requires the tools).
function(find_judge name)
  find_program(tool_${name} ${name})
  if(NOT tool_${name})
    if("$ENV{TARNWICK_PACKAGE_TOOLS}" STREQUAL "required")
      message(FATAL_ERROR "${name} is not installed (scripts/bootstrap installs it)")
    endif()
    message(STATUS "${name} is not installed: not run")
    set(tool_${name} "" PARENT_SCOPE)
  endif()
endfunction()

if(MODE STREQUAL "install")
  set(prefix ${WORK_DIR}/prefix)
  # Stripped, as the package installs them: a copy packed from the stripped tarnwick works.
  run_ok(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --strip)
  foreach(f ${data})
    if(NOT EXISTS ${prefix}/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
  foreach(p ${programs})
    run_ok(${prefix}/bin/${p} --version)
    expect_in("${out}" "${p} " "${p} --version")
    run_ok(${prefix}/bin/${p} --help)
    string(TOLOWER "${out}" lower)
    expect_in("${lower}" "usage: ${p}" "${p} --help")
  endforeach()
  # The installed tools work together: a firmware (bcdDevice 0x0207) packed into a copy of the
  # installed tarnwick, which updates a simulated camera that runs an older one (0x0102).
  run_ok(${prefix}/bin/tarnwick-mkimage --chip 112 --vid 1BCF --pid 2C99 --bcd 0207
         -o ${WORK_DIR}/firmware.bin)
  run_ok(${prefix}/bin/tarnwick-mkimage --chip 112 --vid 1BCF --pid 2C99 --bcd 0102
         -o ${WORK_DIR}/camera-flash.bin)
  run_ok(${prefix}/bin/tarnwick-pack ${WORK_DIR}/tarnwick --from ${prefix}/bin/tarnwick
         --entry 0=${WORK_DIR}/firmware.bin)
  file(WRITE ${WORK_DIR}/setting.ini "[SETTING]\r\nFailRetry=0\r\n")
  file(WRITE ${WORK_DIR}/bench.ini
       "[camera.1]\nchip = 112\nflash = 23\nflash_file = camera-flash.bin\n")
  set(ENV{TARNWICK_SIM} ${WORK_DIR}/bench.ini)
  # On the virtual clock: what counts here is that the installed tools work together, not the
  # tool's waits (the real-clock runs are tested elsewhere).
  set(ENV{TARNWICK_SIM_CLOCK} virtual)
  set(ENV{XDG_RUNTIME_DIR} ${WORK_DIR})
  run_ok(${WORK_DIR}/tarnwick -silent)
  execute_process(COMMAND ${WORK_DIR}/tarnwick -silent -getver
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  expect_in("${out}" "result: 519" "the updated camera's version (exit ${status}, ${err})")
  unset(ENV{TARNWICK_SIM})
  # With no camera, the probe says so (status 1).
  file(MAKE_DIRECTORY ${WORK_DIR}/empty-sys)
  execute_process(COMMAND ${prefix}/bin/tarnwick-probe --sysfs-root ${WORK_DIR}/empty-sys
                  RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "tarnwick-probe on an empty sysfs: exit ${status}\n${out}")
  endif()
elseif(MODE STREQUAL "package")
  run_ok(${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -G DEB -B ${WORK_DIR})
  file(GLOB debs ${WORK_DIR}/*.deb)
  list(LENGTH debs count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one .deb in ${WORK_DIR}, found: ${debs}")
  endif()
  run_ok(dpkg-deb --contents ${debs})
  set(contents "${out}")
  foreach(p ${programs})
    expect_in("${contents}" "./usr/bin/${p}\n" "package contents")
  endforeach()
  foreach(f ${data})
    expect_in("${contents}" "./usr/${f}\n" "package contents")
  endforeach()
  # The trusted-keys folder, empty and writable by its owner only.
  string(REGEX MATCH "drwxr-xr-x root/root +0 [^\n]* ./etc/tarnwick/trusted-keys/\n" keys
         "${contents}")
  if(NOT keys)
    message(FATAL_ERROR "no folder ./etc/tarnwick/trusted-keys/ (0755, root) in:\n${contents}")
  endif()
    run_ok(dpkg-deb --field ${debs} Package Version Depends Maintainer)
  expect_in("${out}" "Package: tarnwick" "package fields")
  expect_in("${out}" "Depends: " "package fields")
  expect_in("${out}" "Maintainer: Tarnwick developers <tarnwick@tarnwick.org>" "package fields")
  # The debug symbols are in a package of their own, by build ID.
  file(GLOB ddebs ${WORK_DIR}/*.ddeb)
  if(NOT ddebs)
    message(FATAL_ERROR "no debug symbol package (.ddeb) in ${WORK_DIR}")
  endif()
  run_ok(dpkg-deb --contents ${ddebs})
  expect_in("${out}" "./usr/lib/debug/.build-id/" "debug symbol package contents")

  # Unpacked into a temporary root, every program answers --version from there.
  set(root ${WORK_DIR}/root)
  run_ok(dpkg-deb -x ${debs} ${root})
  foreach(p ${programs})
    run_ok(${root}/usr/bin/${p} --version)
    expect_in("${out}" "${p} " "${p} --version from the unpacked package")
  endforeach()

  find_judge(appstreamcli)
  if(tool_appstreamcli)
    run_ok(${tool_appstreamcli} validate --no-net
           ${root}/usr/share/metainfo/org.tarnwick.tarnwick.metainfo.xml)
  endif()
  if(NOT JUDGE)
    return()
  endif()
  find_judge(hardening-check)
  if(tool_hardening-check)
    # --nocfprotection: every object of ours is compiled with -fcf-protection (and carries the
    # IBT/SHSTK note), but Debian 12's C start files (Scrt1.o, crti.o) carry none, so the linker
    # marks no program built on it (hardening-check finds the same in /usr/bin/ls).
    foreach(p ${programs})
      execute_process(COMMAND ${tool_hardening-check} --nocfprotection ${root}/usr/bin/${p}
                      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
      message(STATUS "${out}${err}")
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "hardening-check ${p}: exit ${status}\n${out}${err}")
      endif()
    endforeach()
  endif()
  find_judge(lintian)
  if(tool_lintian)
    # Run as root (CI's containers) lintian needs to be told that this is meant.
    execute_process(COMMAND ${tool_lintian} --allow-root --fail-on error,warning
                            --display-info ${debs}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    message(STATUS "lintian:\n${out}${err}")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "lintian finds errors or warnings (exit ${status}):\n${out}${err}")
    endif()
  endif()
endif()
