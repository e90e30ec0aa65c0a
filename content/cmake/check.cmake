# The content check (CTest label "content"): runs on the built installation.
if(NOT TARGET vxtutor OR NOT TARGET vxgui)
  return()
endif()
vx_add_gtest(content_install_check LABEL content SOURCES ${VX_CONTENT_DIR}/installcheck/install_check.cpp
  LIBS vxtutor vxgui)
if(TARGET content_install_check)
  target_compile_definitions(content_install_check PRIVATE VX_DIST_DIR="${VX_DIST_DIR}")
  # The check reads what the content build makes: build it first.
  add_dependencies(content_install_check vx_content)
  if(TARGET dist-data)
    add_dependencies(content_install_check dist-data)
  endif()
endif()
