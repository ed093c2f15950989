# quaverhound: the recorder program (application object and main), in <build>/bin.
if(WIN32)
  add_executable(quaverhound WIN32
    ${CMAKE_CURRENT_LIST_DIR}/MainWin32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecorderApp.cpp
  )
  # The encoder library is loaded from the exe's folder at run time, so it is built with it.
  add_dependencies(quaverhound lame_enc)
else()
  add_executable(quaverhound
    ${CMAKE_CURRENT_LIST_DIR}/MainPosix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecorderApp.cpp
    # In the executable itself, where it takes the place of the toolkit's function.
    ${CMAKE_SOURCE_DIR}/ui/NoSeatGuard.cpp
  )
endif()
target_link_libraries(quaverhound PRIVATE qh_app)

# The icon theme files of the desktop entry, drawn by the window's own art code. Linux's desktop
# entry only: the Windows build would have to run the drawing under Wine.
if(NOT WIN32)
  add_executable(quaverhound-icons ${CMAKE_CURRENT_LIST_DIR}/IconExport.cpp)
  target_link_libraries(quaverhound-icons PRIVATE qh_ui)
  set(QH_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
  set(QH_ICON_FILES)
  foreach(size 16 32 48 128)
    list(APPEND QH_ICON_FILES ${QH_ICON_DIR}/hicolor/${size}x${size}/apps/quaverhound.png)
  endforeach()
  add_custom_command(OUTPUT ${QH_ICON_FILES}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:quaverhound-icons> ${QH_ICON_DIR}
    DEPENDS quaverhound-icons
    COMMENT "Drawing the application icons")
  add_custom_target(quaverhound_icons ALL DEPENDS ${QH_ICON_FILES})
  install(DIRECTORY ${QH_ICON_DIR}/hicolor DESTINATION share/icons)
endif()
