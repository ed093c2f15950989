# quaverhound: the recorder program (application object and main), in <build>/bin.
if(EXISTS ${CMAKE_SOURCE_DIR}/ui/CMakeLists.txt)
  add_executable(quaverhound
    ${CMAKE_CURRENT_LIST_DIR}/Main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecorderApp.cpp
  )
  target_link_libraries(quaverhound PRIVATE qh_ui)
endif()
