# Names, versions and the installed layout. Included once every module is
# added, so that it sees every target.
#
# Installed, every program, library and plug-in lies in one private folder,
# <libdir>/companion, as they do in the build's bin/: strata finds the drivers
# beside itself, exchange the filters beside the program, the drivers the
# bridge libraries they install, and the run paths are "$ORIGIN". The programs
# a person starts get a relative link in <bindir>, so the tree can be moved.
include(GNUInstallDirs)
set(COMPANION_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/companion)

# Our layers for the platform and the outside libraries: names no system
# library has.
set(COMPANION_LAYER_LIBRARIES clock win32 ole mfc mfc_app bedrock vault weft pressworks veneer)
foreach(library IN LISTS COMPANION_LAYER_LIBRARIES)
  string(REPLACE "_" "-" name ${library})
  set_target_properties(${library} PROPERTIES OUTPUT_NAME companion-${name})
endforeach()
# The deliverables that are shared libraries keep their own names.
set(COMPANION_SHARED_LIBRARIES ${COMPANION_LAYER_LIBRARIES} strata exchange faxdesk)
foreach(library IN LISTS COMPANION_SHARED_LIBRARIES)
  set_target_properties(${library} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endforeach()

# Plug-ins are loaded by file name and have no version in it.
set(COMPANION_PLUGINS dbfkeep zelintl textimport dbfimport csvexport tracecfg calendar mailbridge wpcall32 wpcall16
  perfhook)
# The programs a person starts, and those that only the automation layer starts.
set(COMPANION_PROGRAMS standin_host wordsteer perfsteer)
set(COMPANION_PEER_PROGRAMS standin_wphost standin_word standin_wordperfect standin_winfax standin_ccbkgrnd
  standin_print)
foreach(program IN LISTS COMPANION_PROGRAMS COMPANION_PEER_PROGRAMS)
  target_link_libraries(${program} PRIVATE companion_version)
endforeach()

install(TARGETS ${COMPANION_SHARED_LIBRARIES}
  LIBRARY DESTINATION ${COMPANION_INSTALL_DIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(TARGETS ${COMPANION_PLUGINS} LIBRARY DESTINATION ${COMPANION_INSTALL_DIR} COMPONENT runtime)
install(TARGETS ${COMPANION_PROGRAMS} RUNTIME DESTINATION ${COMPANION_INSTALL_DIR} COMPONENT runtime)
file(RELATIVE_PATH _companion_bin_to_dir /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${COMPANION_INSTALL_DIR})
foreach(program IN LISTS COMPANION_PROGRAMS)
  install(CODE "
    set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${_bin}\")
    file(CREATE_LINK \"${_companion_bin_to_dir}/${program}\" \"\${_bin}/${program}\" SYMBOLIC)
    message(STATUS \"Installing: \${_bin}/${program} -> ${_companion_bin_to_dir}/${program}\")"
    COMPONENT runtime)
endforeach()

# The declarations a program needs to use the libraries.
install(DIRECTORY include/outside strata/include/strata exchange/include/exchange faxdesk/include/faxdesk
  platform/win32/include/win32 platform/mfc/include/mfc platform/ole/include/ole platform/clock/include/clock
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/companion COMPONENT development)

# A Debian package of the installed tree: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME contact-companions)
set(CPACK_PACKAGE_VENDOR "The contact companions team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Companion components of a contact manager: database driver, data access, exchange, filters, word-processor drivers, fax, mail and calendar printing")
set(CPACK_PACKAGE_CONTACT "contact-companions@localhost")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsodium23, libcairo2, libpango-1.0-0, libpangocairo-1.0-0, fonts-liberation")
include(CPack)
