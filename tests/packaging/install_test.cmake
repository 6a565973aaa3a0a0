# Installs the build into a scratch prefix and builds an outside host
# against it twice: with find_package(ktjson CONFIG) and with pkg-config.
# Cross and 32-bit builds pass their toolchain file, C compiler and flags,
# and the emulator that runs the host (all optional).
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f include/ktbase.h include/ktpull.h include/ktemit.h
          include/ktjson.hpp include/ktjson/reader.hpp include/ktjson/detail/simd.hpp
          lib/libktbase.so.1 lib/libktpull.so.1 lib/libktemit.so.1
          lib/pkgconfig/ktbase.pc lib/pkgconfig/ktpull.pc lib/pkgconfig/ktemit.pc
          lib/cmake/ktjson/ktjsonConfig.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# find_package
set(toolchain_args)
if(TOOLCHAIN)
  set(toolchain_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${CMAKE_COMMAND} -S ${HOST_DIR} -B ${WORK_DIR}/cmake-host -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -Dktjson_DIR=${prefix}/lib/cmake/ktjson ${toolchain_args})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-host)
run(${EMULATOR} ${WORK_DIR}/cmake-host/host)
if(NOT last_output MATCHES "\\[1,\"two\",true\\]")
  message(FATAL_ERROR "cmake host printed: ${last_output}")
endif()

# pkg-config
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
execute_process(COMMAND pkg-config --cflags --libs ktpull ktemit ktbase
  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know the installed libraries")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
if(NOT C_COMPILER)
  set(C_COMPILER cc)
endif()
run(${C_COMPILER} ${c_flags} -std=c99 ${HOST_DIR}/host.c ${flags} -Wl,-rpath,${prefix}/lib -o ${WORK_DIR}/pc-host)
run(${EMULATOR} ${WORK_DIR}/pc-host)
if(NOT last_output MATCHES "\\[1,\"two\",true\\]")
  message(FATAL_ERROR "pkg-config host printed: ${last_output}")
endif()
# The C++ layer is headers only: with the installed ones alone (no source
# tree on the path), ktjson.hpp and every part it includes compile.
if(CXX_COMPILER AND LAYER_SOURCE)
  separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
  run(${CXX_COMPILER} ${cxx_flags} -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only
      -I${prefix}/include ${LAYER_SOURCE})
endif()
message(STATUS "installed package works through find_package and pkg-config")
