# Run by `cmake --install`, which decides the prefix (`--prefix` may move it from the configured one): writes
# the desktop entry and the session bus's service file naming the installed program by its full path, then
# refreshes the desktop's databases when their tools are present. Expects VELNA_SOURCE_DIR, VELNA_BINARY_DIR,
# VELNA_BINDIR and VELNA_DATADIR.

function(velna_installed_dir relative out)
  if(IS_ABSOLUTE "${relative}")
    set(${out} "${relative}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${relative}" PARENT_SCOPE)
  endif()
endfunction()

velna_installed_dir("${VELNA_BINDIR}" bindir)
velna_installed_dir("${VELNA_DATADIR}" datadir)

# Both files read their Exec lines alike: a path with spaces or quoting characters goes in double quotes, with
# the characters that stay special inside them escaped.
set(program "${bindir}/velna")
if(program MATCHES "[ \t\"'`$\\\\]")
  string(REPLACE "\\" "\\\\" program "${program}")
  string(REPLACE "\"" "\\\"" program "${program}")
  string(REPLACE "`" "\\`" program "${program}")
  string(REPLACE "$" "\\$" program "${program}")
  set(program "\"${program}\"")
endif()

set(staging "${VELNA_BINARY_DIR}/installing")
file(MAKE_DIRECTORY "${staging}")

file(READ "${VELNA_SOURCE_DIR}/resources/velna.desktop" entry)
string(REGEX REPLACE "(^|\n)Exec=velna" "\\1Exec=${program}" entry "${entry}")
file(WRITE "${staging}/velna.desktop" "${entry}")
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${staging}/velna.desktop")

set(VELNA_EXEC "${program}")
configure_file("${VELNA_SOURCE_DIR}/resources/app.velna.Velna.service.in" "${staging}/app.velna.Velna.service" @ONLY)
file(INSTALL DESTINATION "${datadir}/dbus-1/services" TYPE FILE FILES "${staging}/app.velna.Velna.service")

# Packaging into a staging root leaves the refreshing to the package's own triggers.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
find_program(VELNA_UPDATE_DESKTOP_DATABASE update-desktop-database)
if(VELNA_UPDATE_DESKTOP_DATABASE)
  # Also the cache that hands velna: links to the entry.
  execute_process(COMMAND "${VELNA_UPDATE_DESKTOP_DATABASE}" -q "${datadir}/applications")
endif()
find_program(VELNA_UPDATE_MIME_DATABASE update-mime-database)
if(VELNA_UPDATE_MIME_DATABASE AND IS_DIRECTORY "${datadir}/mime/packages")
  execute_process(COMMAND "${VELNA_UPDATE_MIME_DATABASE}" "${datadir}/mime")
endif()
# An icon cache is only brought up to date, never made: one made here would hide icons installed later by
# programs that do not refresh it.
find_program(VELNA_UPDATE_ICON_CACHE gtk-update-icon-cache)
if(VELNA_UPDATE_ICON_CACHE AND EXISTS "${datadir}/icons/hicolor/icon-theme.cache")
  execute_process(COMMAND "${VELNA_UPDATE_ICON_CACHE}" -q -t -f "${datadir}/icons/hicolor")
endif()
