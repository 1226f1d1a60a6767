# MODE=install: installs the build into a temporary prefix and runs the installed programs (their
# --version and --help; a firmware made by the installed tarnwick-mkimage, packed into a copy of
# the installed tarnwick by the installed tarnwick-pack, updates a simulated camera).
# MODE=package: builds the Debian package and checks its contents.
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

set(programs tarnwick tarnwick-pack tarnwick-probe tarnwick-mkimage)
set(data lib/udev/rules.d/70-tarnwick.rules share/applications/tarnwick.desktop
         share/icons/hicolor/scalable/apps/tarnwick.svg)

if(MODE STREQUAL "install")
  set(prefix ${WORK_DIR}/prefix)
  run_ok(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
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
  run_ok(dpkg-deb --field ${debs} Package Version Depends)
  expect_in("${out}" "Package: tarnwick" "package fields")
  expect_in("${out}" "Depends: " "package fields")
endif()
