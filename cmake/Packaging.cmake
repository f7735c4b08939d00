# Installing HKRanker and building its Debian package.
#
#   cmake --install <build> [--prefix /usr/local]   programs and man pages
#   cpack --config <build>/CPackConfig.cmake        hkranker_<version>_<arch>.deb

include(GNUInstallDirs)

install(TARGETS hkranker hkview hkstats RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages go in compressed, as Debian keeps them.
find_program(HK_GZIP gzip)
set(HK_MAN_PAGES hkranker.1 hkview.1 hkstats.1)
foreach(page IN LISTS HK_MAN_PAGES)
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  if(HK_GZIP)
    set(compressed ${PROJECT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${HK_GZIP} -9 -n -c ${source} > ${compressed}
      DEPENDS ${source}
      COMMENT "Compressing man page ${page}"
      VERBATIM)
    list(APPEND HK_MAN_OUTPUTS ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
if(HK_MAN_OUTPUTS)
  add_custom_target(hk_man_pages ALL DEPENDS ${HK_MAN_OUTPUTS})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hkranker)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "HKRanker developers")
set(CPACK_PACKAGE_CONTACT "HKRanker developers <hkranker@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "top-ten bulletins for the Hollyhock BBS, and a viewer for them")
set(CPACK_PACKAGE_DESCRIPTION
  "hkranker reads a Hollyhock BBS's configuration and user base, ranks the\n"
  "users in seven categories and writes a top-ten bulletin for each, in plain,\n"
  "ANSI and Avatar renditions. hkview shows those bulletins on a modern\n"
  "terminal, as an HTML page or as a PNG picture. hkstats keeps a history of\n"
  "the user base and ranks the users by week, month or year, as text, JSON,\n"
  "CSV or bulletins.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies (libstdc++, libsqlite3, libansilove when pictures are built in)
# from the programs themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
