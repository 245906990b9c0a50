# The Debian package: cpack -G DEB in the build folder makes tirvasso_<version>_<arch>.deb from the
# install rules (packaging/check-deb.sh builds and checks it, as CI does).

# What the package depends on: the libraries the programs link, found by dpkg-shlibdeps, and the
# lines of the package list marked "# run-time" (the font, the base GStreamer plugins, the ODBC
# manager), which no linker sees. Lines marked "# recommended" (the drivers, the heavy plugin sets,
# the sqlite3 shell) become Recommends: the program runs without them and names the package when
# one is needed.
set(package_list ${CMAKE_SOURCE_DIR}/scripts/debian-packages.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${package_list})
function(tirvasso_marked_packages mark output)
  file(STRINGS ${package_list} lines REGEX "^[^#]*#[ \t]*${mark}([ \t:(].*)?$")
  set(packages)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]*#.*" "" package "${line}")
    string(STRIP "${package}" package)
    list(APPEND packages ${package})
  endforeach()
  if(NOT packages)
    message(FATAL_ERROR "${package_list} marks no line \"# ${mark}\"")
  endif()
  set(${output} ${packages} PARENT_SCOPE)
endfunction()
tirvasso_marked_packages(run-time run_time_packages)
tirvasso_marked_packages(recommended recommended_packages)
list(JOIN run_time_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
list(JOIN recommended_packages ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", xdg-utils")

set(CPACK_PACKAGE_NAME tirvasso)
set(CPACK_PACKAGE_VENDOR "Tirvasso developers")
set(CPACK_PACKAGE_CONTACT "Tirvasso developers <tirvasso@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and editor for media kept in database columns")
# The extended description, its lines under 80 characters as Debian asks.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Tirvasso shows the pictures, plays the sound and video and shows the text\n"
  "kept in a binary or text column of a database table, record by record.\n"
  "It connects to Microsoft SQL Server (FreeTDS), MySQL and MariaDB (MariaDB\n"
  "Connector/C) and PostgreSQL servers, and opens SQLite files. Files can be\n"
  "inserted as new records, records updated, deleted or saved to a file.\n"
  "tirvasso-cli does the same from the command line, for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xchm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)

# Debian's documentation files: the copyright and the changelog, compressed as Debian wants it.
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(tirvasso_changelog ALL DEPENDS ${changelog})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tirvasso)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME tirvasso)

include(CPack)
