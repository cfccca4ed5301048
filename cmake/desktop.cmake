# Desktop integration: what `make install` puts where a Linux desktop looks
# for it (binary, desktop entry, icons, metainfo), and the .deb CPack builds
# from the same rules.
include(GNUInstallDirs)

set(QUIREL_APP_ID com.quirel.markdown)
set(QUIREL_ICON_SVG "${CMAKE_SOURCE_DIR}/data/icons/${QUIREL_APP_ID}.svg")
set(QUIREL_ICON_SIZES 16 24 32 48 64 128 256 512)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_pngs)
foreach(size IN LISTS QUIREL_ICON_SIZES)
  set(png "${CMAKE_BINARY_DIR}/icons/${size}x${size}/${QUIREL_APP_ID}.png")
  add_custom_command(OUTPUT "${png}"
                     COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/icons/${size}x${size}"
                     COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o "${png}" "${QUIREL_ICON_SVG}"
                     DEPENDS "${QUIREL_ICON_SVG}" VERBATIM)
  list(APPEND icon_pngs "${png}")
  install(FILES "${png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
add_custom_target(quirel_icons ALL DEPENDS ${icon_pngs})

# The icon built into the binary as a resource, for the About panel of a
# build whose icon the theme does not hold (one run from its build folder).
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
set(icon_resource_dir "${CMAKE_BINARY_DIR}/icon_resource")
file(CONFIGURE OUTPUT "${icon_resource_dir}/app_icon.gresource.xml" @ONLY
     CONTENT "<gresources><gresource prefix=\"/app\"><file alias=\"icon.svg\">${QUIREL_APP_ID}.svg</file></gresource></gresources>\n")
add_custom_command(OUTPUT "${icon_resource_dir}/app_icon_resource.c" "${icon_resource_dir}/app_icon_resource.h"
                   COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir "${CMAKE_SOURCE_DIR}/data/icons" --manual-register
                           --c-name quirel_app_icon --generate-source --target "${icon_resource_dir}/app_icon_resource.c"
                           "${icon_resource_dir}/app_icon.gresource.xml"
                   COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir "${CMAKE_SOURCE_DIR}/data/icons" --manual-register
                           --c-name quirel_app_icon --generate-header --target "${icon_resource_dir}/app_icon_resource.h"
                           "${icon_resource_dir}/app_icon.gresource.xml"
                   DEPENDS "${QUIREL_ICON_SVG}" "${icon_resource_dir}/app_icon.gresource.xml" VERBATIM)
target_sources(quirel_base PRIVATE "${icon_resource_dir}/app_icon_resource.c" "${icon_resource_dir}/app_icon_resource.h")
target_include_directories(quirel_base PRIVATE "${icon_resource_dir}")

install(TARGETS quirel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${QUIREL_ICON_SVG}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${CMAKE_SOURCE_DIR}/data/${QUIREL_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_SOURCE_DIR}/data/${QUIREL_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quirel)
set(CPACK_PACKAGE_VENDOR Quirel)
set(CPACK_PACKAGE_CONTACT "Quirel <quirel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Markdown reader and converter with a built-in assistant")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
# Depends: from the libraries the binary links against, as dpkg-shlibdeps finds
# them, libcurl, which the binary loads on its first request, and bubblewrap,
# which sandboxes the commands the assistant runs without asking.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.88), bubblewrap")
# Faces for the scripts and emoji the interface's own fonts lack.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-noto-cjk, fonts-noto-color-emoji")
set(CPACK_STRIP_FILES ON)
include(CPack)
