# `cmake --install` under any prefix, in the usual layout:
#   bin/vx, bin/vxdb-create, bin/vxdb-check, bin/vxdb-sql
#   lib/vx/libremarkor.so                      the program's private library (its RPATH finds it)
#   share/vx/                                  the read-only installation: archives, lessons, help,
#                                              game files, the icon, data/ (the empty database that
#                                              a user's own database is copied from)
#   share/applications, share/icons/hicolor, share/metainfo   the desktop entry, icon and metainfo
#   share/doc/vx, share/man/man1               the licence, copyright file and manual pages
# Nothing writable goes there: the program writes under the user's XDG folders when it cannot
# write its installation. The build's dist/ is what runs in place (scripts/run.sh).
set(VX_DESKTOP_ID org.example.zorbelin.vx)
set(VX_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/content/desktop)

if(TARGET vx)
  install(TARGETS vx RUNTIME DESTINATION bin)
endif()
foreach(tool vxdb-create vxdb-check vxdb-sql)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION bin)
  endif()
endforeach()
if(TARGET remarkor)
  install(TARGETS remarkor LIBRARY DESTINATION lib/vx)
endif()

# The installation's files as the build made them in dist/, without the program and its library
# (installed above) and without what running in place writes there: the working database and logs.
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" vx_dist_re "${VX_DIST_DIR}")
install(DIRECTORY ${VX_DIST_DIR}/ DESTINATION share/vx
  REGEX "^${vx_dist_re}/(vx|libremarkor\\.so.*|data|.*\\.log|.*\\.part)$" EXCLUDE)
if(TARGET vx-template-data)
  install(DIRECTORY ${VX_TEMPLATE_DATA_DIR}/ DESTINATION share/vx/data)
endif()

install(FILES ${VX_DESKTOP_DIR}/${VX_DESKTOP_ID}.desktop DESTINATION share/applications)
install(FILES ${VX_DESKTOP_DIR}/vx.svg DESTINATION share/icons/hicolor/scalable/apps RENAME ${VX_DESKTOP_ID}.svg)
configure_file(${VX_DESKTOP_DIR}/${VX_DESKTOP_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/desktop/${VX_DESKTOP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/desktop/${VX_DESKTOP_ID}.metainfo.xml DESTINATION share/metainfo)

# The licence and the machine-readable copyright file (the word list is CC BY-SA 4.0, the rest
# GPL-3.0-or-later) under share/doc/vx; the manual pages, made from each program's --help by
# help2man with the sections of content/man/NAME.h2m, under share/man/man1.
install(FILES ${CMAKE_SOURCE_DIR}/content/doc/copyright ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION share/doc/vx)
set(vx_man_pages)
foreach(prog vx vxdb-create vxdb-check vxdb-sql)
  if(NOT TARGET ${prog})
    continue()
  endif()
  if(NOT VX_HELP2MAN)
    find_program(VX_HELP2MAN help2man REQUIRED)
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${prog}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${VX_HELP2MAN} --no-info --no-discard-stderr --section=1
      --include=${CMAKE_SOURCE_DIR}/content/man/${prog}.h2m --output=${page} $<TARGET_FILE:${prog}>
    # help2man makes the help's "Exit status:" list a sub-heading of OPTIONS; a manual page gives
    # the exit status a section of its own.
    COMMAND sed -i [[s/^\.SS "Exit status:"$/.SH "EXIT STATUS"/]] ${page}
    DEPENDS ${prog} ${CMAKE_SOURCE_DIR}/content/man/${prog}.h2m
    COMMENT "Manual page ${prog}.1"
    VERBATIM)
  list(APPEND vx_man_pages ${page})
endforeach()
if(vx_man_pages)
  add_custom_target(vx-man ALL DEPENDS ${vx_man_pages})
  install(FILES ${vx_man_pages} DESTINATION share/man/man1)
endif()

# What running needs, built by scripts/run.sh without the tests, benchmarks and fuzzers.
add_custom_target(vx-runtime)
foreach(t vx remarkor vx_content dist-data vx-template-data vxdb-create vxdb-check vxdb-sql vx-man)
  if(TARGET ${t})
    add_dependencies(vx-runtime ${t})
  endif()
endforeach()

# The installation as an administrator and a student meet it, and the README's commands for
# teachers and administrators as written. Both install from this build; the uninstall of the
# README reads the install manifest, so they never run at once.
if(VX_TESTS AND TARGET vx)
  add_test(NAME install-acceptance
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-install.sh ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/install-check)
  add_test(NAME install-readme COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-readme.sh ${CMAKE_BINARY_DIR})
  # The same check with a stand-in ImageMagick `import` on the PATH: the way a machine with it goes.
  add_test(NAME install-acceptance-screenshot
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/tests/check_install_screenshot_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(install-acceptance install-readme install-acceptance-screenshot PROPERTIES
    LABELS install RESOURCE_LOCK vx-install-manifest SKIP_RETURN_CODE 77)
endif()
