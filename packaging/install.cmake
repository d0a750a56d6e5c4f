# What `cmake --install` puts where, and the Debian package that CPack makes of it
# (`cpack -G DEB` in the build folder). The installed tree is relocatable: the command finds its
# module relative to its own real path.
include(GNUInstallDirs)

set(QUORVANE_MODULE_INSTALL_DIR lib/quorvane)
file(RELATIVE_PATH QUORVANE_MODULE_DIR_FROM_BIN /${CMAKE_INSTALL_BINDIR}
  /${QUORVANE_MODULE_INSTALL_DIR})
# The one place that says where the module lies for the command, which finds it from there.
target_compile_definitions(quorvane_cli PRIVATE
  QUORVANE_MODULE_DIR_FROM_BIN="${QUORVANE_MODULE_DIR_FROM_BIN}")

# Everything that is installed is built by the target quorvane_installed (what scripts/examples
# builds), so that `cmake --install` and CPack work after it: every target installed goes
# through quorvane_install, which adds it there.
add_custom_target(quorvane_installed)
function(quorvane_install target kind destination)
  install(TARGETS ${target} ${kind} DESTINATION ${destination})
  add_dependencies(quorvane_installed ${target})
endfunction()

quorvane_install(quorvane RUNTIME ${CMAKE_INSTALL_BINDIR})
quorvane_install(quorvane_module LIBRARY ${QUORVANE_MODULE_INSTALL_DIR})
# A command that links the host library (sanitizer builds, or without the static runtime) takes
# it from the module folder.
get_target_property(quorvane_links quorvane LINK_LIBRARIES)
if(tevhost IN_LIST quorvane_links)
  quorvane_install(tevhost LIBRARY ${QUORVANE_MODULE_INSTALL_DIR})
  set_target_properties(quorvane PROPERTIES INSTALL_RPATH "$ORIGIN/${QUORVANE_MODULE_DIR_FROM_BIN}")
endif()

# The server program of `quorvane serve` lies beside the module with the host library it links.
quorvane_install(quorvane-serve RUNTIME ${QUORVANE_MODULE_INSTALL_DIR})
if(NOT tevhost IN_LIST quorvane_links)
  quorvane_install(tevhost LIBRARY ${QUORVANE_MODULE_INSTALL_DIR})
endif()
set_target_properties(quorvane-serve PROPERTIES INSTALL_RPATH "$ORIGIN")

install(DIRECTORY ${CMAKE_SOURCE_DIR}/host/api/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tev
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quorvane.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quorvane)

# Manual pages are installed compressed, as the system's own are.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/quorvane.1.gz
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/docs/quorvane.1 > ${CMAKE_BINARY_DIR}/quorvane.1.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/quorvane.1 VERBATIM)
add_custom_target(quorvane_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/quorvane.1.gz)
add_dependencies(quorvane_installed quorvane_manual)
install(FILES ${CMAKE_BINARY_DIR}/quorvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The installed command used from outside the source tree, with the build folder out of reach.
add_test(NAME install COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/install_test.sh
  ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
set_tests_properties(install PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "quorvane developers")
set(CPACK_PACKAGE_CONTACT "quorvane developers <quorvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "build, play, render and check help pages of the Tev patching environment")
set(CPACK_PACKAGE_DESCRIPTION "The quorvane object class turns a class's help patcher into a \
finished help page. The quorvane command runs it in a headless host: it builds pages, plays \
clicks and time against them, draws them as SVG and checks a whole documentation tree.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The shared libraries come from what the files link; the font is what render measures and
# draws text with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-liberation2)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
include(CPack)
