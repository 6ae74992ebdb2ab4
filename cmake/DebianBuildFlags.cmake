# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's usual hardening flags, as dpkg-buildflags gives them with every
# hardening feature on: fortified libc calls, stack protector, format
# checks, read-only relocations bound at load time. Taken for every native
# Linux build (the tests then run the code the package ships); left out of
# Windows, sanitizer and fuzzing builds. The flags that choose optimisation,
# debugging information and the source path stay the build type's.

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS AND NOT WIN32 AND NOT DISCSIFT_SANITIZE AND NOT DISCSIFT_FUZZ)
  set(default ON)
else()
  set(default OFF)
endif()
option(DISCSIFT_DEBIAN_BUILDFLAGS "Build with Debian's hardening flags from dpkg-buildflags" ${default})

if(DISCSIFT_DEBIAN_BUILDFLAGS)
  if(NOT DPKG_BUILDFLAGS)
    message(FATAL_ERROR "DISCSIFT_DEBIAN_BUILDFLAGS needs dpkg-buildflags (Debian: dpkg-dev)")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
        ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g|O.*|ffile-prefix-map=.*)$")
    # Fortification needs an optimised build; glibc warns, and -Werror fails,
    # without one.
    if(CMAKE_BUILD_TYPE STREQUAL "Debug")
      list(FILTER flags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
    endif()
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
  endforeach()
endif()
