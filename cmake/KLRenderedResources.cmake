# Resources made at build time, into ${PROJECT_BINARY_DIR}/Resources beside the plain copy of
# Resources/ (klresources), so that a copy of the build's Resources folder carries everything:
#  - the SVGs of the presets, the frames and the tab bar's icons rendered to PNGs of the same name and
#    folder (rsvg-convert, librsvg2-bin): the tab bar is in the first frame, and a PNG needs neither
#    Qt's SVG plugin nor the time to draw it;
#  - the thumbnails of the presets and frames, rendered by the editing engine (tools/thumbnails) from
#    Resources/presets/Sample.jpg into Resources/thumbnails.
# Generated files never go into the source tree.
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) renders the frames and textures: run scripts/setup")
endif()

set(KL_RESOURCES_OUT ${PROJECT_BINARY_DIR}/Resources)
file(GLOB_RECURSE KL_RESOURCE_SVGS CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/Resources
  ${PROJECT_SOURCE_DIR}/Resources/presets/*.svg ${PROJECT_SOURCE_DIR}/Resources/frames/*.svg
  ${PROJECT_SOURCE_DIR}/Resources/ui/images/Tab*.svg)
set(KL_RENDERED_IMAGES "")
foreach(svg IN LISTS KL_RESOURCE_SVGS)
  string(REGEX REPLACE "\\.svg$" ".png" png ${svg})
  get_filename_component(folder ${KL_RESOURCES_OUT}/${png} DIRECTORY)
  add_custom_command(OUTPUT ${KL_RESOURCES_OUT}/${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${RSVG_CONVERT} --format=png -o ${KL_RESOURCES_OUT}/${png} ${PROJECT_SOURCE_DIR}/Resources/${svg}
    DEPENDS ${PROJECT_SOURCE_DIR}/Resources/${svg}
    COMMENT "Rendering Resources/${png}" VERBATIM)
  list(APPEND KL_RENDERED_IMAGES ${KL_RESOURCES_OUT}/${png})
endforeach()

file(GLOB KL_PRESET_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Resources/presets/*.preset
  ${PROJECT_SOURCE_DIR}/Resources/frames/*.frame)
set(KL_THUMBNAILS_STAMP ${KL_RESOURCES_OUT}/thumbnails/.rendered)
add_custom_command(OUTPUT ${KL_THUMBNAILS_STAMP}
  # The presets and frames read from the build's folder, where their rendered images are.
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/Resources ${KL_RESOURCES_OUT}
  COMMAND ${CMAKE_COMMAND} -E env KLMOBILE_RESOURCES=${KL_RESOURCES_OUT}
    $<TARGET_FILE:klmobile-thumbnails> --sample ${PROJECT_SOURCE_DIR}/Resources/presets/Sample.jpg
    --full-width 2560 --side 160 -o ${KL_RESOURCES_OUT}/thumbnails
  COMMAND ${CMAKE_COMMAND} -E touch ${KL_THUMBNAILS_STAMP}
  DEPENDS klmobile-thumbnails ${KL_PRESET_FILES} ${KL_RENDERED_IMAGES}
    ${PROJECT_SOURCE_DIR}/Resources/presets/Sample.jpg ${PROJECT_SOURCE_DIR}/Resources/Localized.strings
  COMMENT "Rendering the preset and frame thumbnails" VERBATIM)
add_custom_target(klresources_rendered DEPENDS ${KL_RENDERED_IMAGES} ${KL_THUMBNAILS_STAMP})
add_dependencies(klresources klresources_rendered)
