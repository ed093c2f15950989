# Installation into a prefix and the Debian package. The program looks for its encoder library
# beside itself and then in ../lib/quaverhound/, so an installed copy keeps it out of bin/.
set(QH_APP_ID example.quaverhound.Quaverhound)

install(TARGETS quaverhound RUNTIME DESTINATION bin)
install(TARGETS lame_enc LIBRARY DESTINATION lib/quaverhound)
install(FILES packaging/${QH_APP_ID}.desktop DESTINATION share/applications)
install(FILES packaging/${QH_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES packaging/quaverhound.1 DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quaverhound)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quaverhound")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small desktop audio recorder (WAV and MP3)")
set(CPACK_PACKAGE_DESCRIPTION
  "One compact window captures stereo sound from an input device, shows a peak meter and a\nspectrum, and records 16-bit WAV or MP3 files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quaverhound developers <dev@quaverhound.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The shared libraries the binaries link come from dpkg-shlibdeps; these are loaded at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libasound2-plugins, fonts-dejavu-core, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, fonts-dejavu-extra")
include(CPack)
