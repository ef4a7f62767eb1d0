# The desktop install: entries, the MIME types of packages and templates, icons, AppStream
# metadata, manual pages and the .deb. The programs and the installed data have their own rules.

set(VEL_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(VEL_DESKTOP_IDS org.wrfd.velpack org.wrfd.velfind org.wrfd.velmap)
# The release date in the metainfo; kept beside the version so a build is reproducible.
set(VEL_RELEASE_DATE 2026-12-13)
set(VEL_ICON_SIZES 16 24 32 48 64 128 256)

find_program(VEL_RSVG_CONVERT rsvg-convert)
if(NOT VEL_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) draws the icons: run scripts/setup")
endif()

# PNG icons are drawn from the SVGs at build time, so the two never disagree.
set(VEL_ICON_OUTPUTS)
foreach(id IN LISTS VEL_DESKTOP_IDS)
  foreach(size IN LISTS VEL_ICON_SIZES)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${id}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${VEL_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${VEL_PACKAGING_DIR}/icons/${id}.svg
      DEPENDS ${VEL_PACKAGING_DIR}/icons/${id}.svg
      VERBATIM)
    list(APPEND VEL_ICON_OUTPUTS ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${VEL_PACKAGING_DIR}/icons/${id}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endforeach()
# Packages and templates show the editor's picture.
foreach(type package template)
  foreach(size IN LISTS VEL_ICON_SIZES)
    install(FILES ${CMAKE_BINARY_DIR}/icons/${size}x${size}/org.wrfd.velpack.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/mimetypes
            RENAME application-x-velmora-${type}.png)
  endforeach()
  install(FILES ${VEL_PACKAGING_DIR}/icons/org.wrfd.velpack.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes
          RENAME application-x-velmora-${type}.svg)
endforeach()

# Manual pages: velpack-cli's from its own --help, the windows' written by hand.
set(VEL_MAN_PAGES ${CMAKE_BINARY_DIR}/man/velpack-cli.1)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/man/velpack-cli.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND ${VEL_PACKAGING_DIR}/man/cli-manpage.sh $<TARGET_FILE:velpack-cli> ${PROJECT_VERSION}
          ${CMAKE_BINARY_DIR}/man/velpack-cli.1
  DEPENDS velpack-cli ${VEL_PACKAGING_DIR}/man/cli-manpage.sh
  VERBATIM)
foreach(program velpack velfind velmap)
  configure_file(${VEL_PACKAGING_DIR}/man/${program}.1.in ${CMAKE_BINARY_DIR}/man/${program}.1 @ONLY)
  list(APPEND VEL_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${program}.1)
endforeach()
# Installed compressed, as Debian's policy asks; man reads them either way.
set(VEL_MAN_PAGES_GZ)
foreach(page IN LISTS VEL_MAN_PAGES)
  add_custom_command(OUTPUT ${page}.gz COMMAND gzip -9nkf ${page} DEPENDS ${page} VERBATIM)
  list(APPEND VEL_MAN_PAGES_GZ ${page}.gz)
endforeach()
install(FILES ${VEL_MAN_PAGES_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

configure_file(${VEL_PACKAGING_DIR}/org.wrfd.velpack.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/metainfo/org.wrfd.velpack.metainfo.xml @ONLY)
set(VEL_METAINFO ${CMAKE_BINARY_DIR}/metainfo/org.wrfd.velpack.metainfo.xml)

add_custom_target(vel_desktop_files ALL DEPENDS ${VEL_ICON_OUTPUTS} ${VEL_MAN_PAGES_GZ})

foreach(id IN LISTS VEL_DESKTOP_IDS)
  install(FILES ${VEL_PACKAGING_DIR}/${id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endforeach()
install(FILES ${VEL_PACKAGING_DIR}/velmora-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME velmora.xml)
install(FILES ${VEL_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The .deb: its dependencies come from the libraries the programs link (dpkg-shlibdeps). The
# desktop's MIME, menu and icon caches are refreshed by the triggers of the packages that own
# them, so the package needs no scripts of its own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR WRFD)
set(CPACK_PACKAGE_CONTACT "WRFD <velmora@wrfd.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "document packages with metadata for records managers")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora packages documents for records managers and archivists: one self-describing XML file carries package-level metadata and any number of files, each optionally compressed and password-protected. It installs the package editor velpack, the package finder velfind, the map maker velmap and the command-line tool velpack-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, shared-mime-info, desktop-file-utils, hicolor-icon-theme")
set(CPACK_STRIP_FILES ON)
include(CPack)
