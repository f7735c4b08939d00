# Installing HKRanker.
#
#   cmake --install <build> [--prefix /usr/local]
#
# puts the programs in bin/, their man pages in share/man/man1/ and the
# installed README, the licence and the examples in share/doc/hkranker/. The Debian package
# is built by debhelper (debian/, `dpkg-buildpackage -us -uc -b`), which
# installs the programs through these rules and the man pages and documents
# itself (HK_INSTALL_DOCS=OFF).

include(GNUInstallDirs)

option(HK_INSTALL_DOCS "Install the man pages, the README and the licence" ON)

# Every program that this tree builds; hkstats only where its sources are.
set(HK_PROGRAMS hkranker)
foreach(program hkview hkstats)
  if(TARGET ${program})
    list(APPEND HK_PROGRAMS ${program})
  endif()
endforeach()
install(TARGETS ${HK_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(HK_INSTALL_DOCS)
  foreach(program IN LISTS HK_PROGRAMS)
    if(EXISTS ${PROJECT_SOURCE_DIR}/man/${program}.1)
      install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/doc/README ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The examples, as the package has them: the sample BBS to try the
  # programs on, a cron.d file and a drop-in for the systemd service.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/sample/bbs ${PROJECT_SOURCE_DIR}/examples/hkranker.service.d
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/hkranker.cron.d DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()
