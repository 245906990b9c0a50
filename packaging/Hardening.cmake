# Debian's hardening for everything we build: what dpkg-buildflags gives with hardening=+all (the
# stack protector, format checks, fortified libc calls, read-only relocations bound at start-up),
# plus position-independent executables, so a build of this tree hardens as a Debian package
# build would. The optimisation and debug flags stay the build type's. The sanitizer builds go
# without: fortified calls hide the accesses AddressSanitizer should see.
option(TIRVASSO_HARDEN "Build with Debian's hardening flags (dpkg-buildflags) and as PIE" ON)
if(TIRVASSO_HARDEN AND NOT TIRVASSO_SANITIZE)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    foreach(variable CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${DPKG_BUILDFLAGS} --get ${variable}
                      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-Wdate-time)$")
      set(hardening_${variable} ${flags})
    endforeach()
  else()
    set(hardening_CPPFLAGS -D_FORTIFY_SOURCE=2)
    set(hardening_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
    set(hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
  endif()
  # glibc's fortified calls need the optimiser; without it the headers warn on every file.
  foreach(flag IN LISTS hardening_CPPFLAGS)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
    else()
      add_compile_options(${flag})
    endif()
  endforeach()
  add_compile_options(${hardening_CXXFLAGS})
  add_link_options(${hardening_LDFLAGS})
endif()
