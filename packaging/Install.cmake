# Installation into the usual tree (bin/, share/) and the Debian package.
include(GNUInstallDirs)
# Named after the package, not the project, as Debian wants.
set(DUVIDAR_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/duvidar)

set(DUVIDAR_APP_ID org.example.Duvidar)
set(DUVIDAR_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(DUVIDAR_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${DUVIDAR_GENERATED_DIR})

install(TARGETS duvidar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/01.wav DESTINATION ${CMAKE_INSTALL_DATADIR}/duvidar)
# The user guide that help opens (UserGuide looks for it beside the program's share folder).
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide/index.html
        DESTINATION ${CMAKE_INSTALL_DATADIR}/duvidar/guide)
install(FILES ${DUVIDAR_PACKAGING_DIR}/${DUVIDAR_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${DUVIDAR_PACKAGING_DIR}/${DUVIDAR_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/app.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${DUVIDAR_APP_ID}.svg)
install(FILES ${DUVIDAR_PACKAGING_DIR}/copyright DESTINATION ${DUVIDAR_DOCDIR})

# Compressed without names or times, so the same sources give the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(duvidar_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()
duvidar_gzip(${DUVIDAR_PACKAGING_DIR}/duvidar.1 ${DUVIDAR_GENERATED_DIR}/duvidar.1.gz)
duvidar_gzip(${DUVIDAR_PACKAGING_DIR}/changelog ${DUVIDAR_GENERATED_DIR}/changelog.Debian.gz)
set(DUVIDAR_PACKAGING_OUTPUTS
  ${DUVIDAR_GENERATED_DIR}/duvidar.1.gz ${DUVIDAR_GENERATED_DIR}/changelog.Debian.gz)
install(FILES ${DUVIDAR_GENERATED_DIR}/duvidar.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${DUVIDAR_GENERATED_DIR}/changelog.Debian.gz DESTINATION ${DUVIDAR_DOCDIR})

# Bitmap icons for desktops that do not draw SVG, rendered from the same picture.
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  foreach(size 32 48 128)
    set(png ${DUVIDAR_GENERATED_DIR}/icon-${size}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
              ${PROJECT_SOURCE_DIR}/assets/icons/app.svg
      DEPENDS ${PROJECT_SOURCE_DIR}/assets/icons/app.svg
      VERBATIM)
    list(APPEND DUVIDAR_PACKAGING_OUTPUTS ${png})
    install(FILES ${png}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${DUVIDAR_APP_ID}.png)
  endforeach()
else()
  message(WARNING "rsvg-convert not found: only the scalable icon is installed")
endif()
add_custom_target(packaging_files ALL DEPENDS ${DUVIDAR_PACKAGING_OUTPUTS})

# Who answers for a package and where its home is are the packager's to say.
# Without them the package names a contact under the reserved .invalid
# domain, which nobody can write to by mistake, and no home page.
set(DUVIDAR_PACKAGE_MAINTAINER "Duvidar developers <maintainers@duvidar.invalid>"
    CACHE STRING "The package's maintainer, \"Name <address>\"")
set(DUVIDAR_PACKAGE_HOMEPAGE "" CACHE STRING "The package's home page, left out when empty")

# cpack -G DEB
set(CPACK_PACKAGE_NAME duvidar)
set(CPACK_PACKAGE_VENDOR "Duvidar developers")
set(CPACK_PACKAGE_CONTACT "${DUVIDAR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop watchdog for web sites")
if(DUVIDAR_PACKAGE_HOMEPAGE)
  set(CPACK_PACKAGE_HOMEPAGE_URL "${DUVIDAR_PACKAGE_HOMEPAGE}")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DUVIDAR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The alarm player loads SDL2 at the first alarm, the fetcher libcurl at the
# first fetch and libidn2 at the first international host name, the history
# SQLite when it opens and the metrics page libmicrohttpd when it is first
# served, so no linked library names them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libsdl2-2.0-0, libcurl4, libidn2-0, libsqlite3-0, libmicrohttpd12")
# Without a Chinese font every text of the window is a row of boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_PACKAGE_DESCRIPTION "Duvidar keeps a short list of web sites, each with the address of one
page and a keyword that must appear in it. While monitoring is on it fetches
every chosen page about once a minute, shows the outcome of each check and
sounds an alarm, with a desktop notification, when a site fails twice in a
row. It can also report a page that changed from a kept copy. The user
interface is in Simplified Chinese.")
include(CPack)
