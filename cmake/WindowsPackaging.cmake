# What the Windows build ships: a zip of the portable program (exe, encoder DLL, a short read-me)
# and an NSIS installer with a Start-menu entry, both in the build folder and made by every build.
set(QH_WIN_PACKAGE_DIR ${CMAKE_SOURCE_DIR}/packaging/windows)
set(QH_WIN_ZIP ${CMAKE_BINARY_DIR}/quaverhound-${PROJECT_VERSION}-windows.zip)
set(QH_WIN_SETUP ${CMAKE_BINARY_DIR}/quaverhound-${PROJECT_VERSION}-setup.exe)
set(QH_WIN_README ${CMAKE_BINARY_DIR}/bin/README.txt)

# The zip's folder is also what the installer takes.
# The read-me with Windows line ends, beside the program in bin/.
add_custom_command(OUTPUT ${QH_WIN_README}
  COMMAND sed "s/$/\\r/" ${QH_WIN_PACKAGE_DIR}/README.txt > ${QH_WIN_README}
  DEPENDS ${QH_WIN_PACKAGE_DIR}/README.txt
  VERBATIM)

add_custom_command(OUTPUT ${QH_WIN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/zip/Quaverhound
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quaverhound> $<TARGET_FILE:lame_enc>
          ${QH_WIN_README} ${CMAKE_BINARY_DIR}/zip/Quaverhound
  # What ships leaves the debugging information in the build.
  COMMAND ${CMAKE_STRIP} ${CMAKE_BINARY_DIR}/zip/Quaverhound/quaverhound.exe
          ${CMAKE_BINARY_DIR}/zip/Quaverhound/lame_enc.dll
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
          ${CMAKE_COMMAND} -E tar cf ${QH_WIN_ZIP} --format=zip Quaverhound
  DEPENDS quaverhound lame_enc ${QH_WIN_README}
  COMMENT "Packing ${QH_WIN_ZIP}")

find_program(QH_MAKENSIS makensis REQUIRED)
add_custom_command(OUTPUT ${QH_WIN_SETUP}
  COMMAND ${QH_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DBINDIR=${CMAKE_BINARY_DIR}/zip/Quaverhound
          -DOUTFILE=${QH_WIN_SETUP} ${QH_WIN_PACKAGE_DIR}/quaverhound.nsi
  DEPENDS ${QH_WIN_ZIP} ${QH_WIN_PACKAGE_DIR}/quaverhound.nsi
  COMMENT "Building the installer ${QH_WIN_SETUP}")

add_custom_target(windows_packages ALL DEPENDS ${QH_WIN_ZIP} ${QH_WIN_SETUP})
