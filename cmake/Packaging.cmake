# The release archive, quorvel-<version>-linux-<arch>.tar.gz: the program with everything the
# install and uninstall scripts need beside it, so that installing needs no compiler.
install(TARGETS quorvel RUNTIME DESTINATION .)
install(FILES resources/icon.ico resources/quorvel.desktop.in README.md DESTINATION .)
install(DIRECTORY resources/icons/ DESTINATION icons FILES_MATCHING PATTERN "quorvel-*.png")
install(DIRECTORY docs/ DESTINATION docs FILES_MATCHING PATTERN "*.png")
install(PROGRAMS scripts/install scripts/uninstall DESTINATION .)
install(FILES scripts/install-common.sh DESTINATION .)

string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" QUORVEL_ARCH)
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME quorvel-${PROJECT_VERSION}-linux-${QUORVEL_ARCH})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
