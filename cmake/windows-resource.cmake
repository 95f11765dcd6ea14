# The Windows programs' icon and version resource (packaging/windows/program.rc.in),
# compiled by windres into each .exe.  The icon is the program's own picture
# (packaging/icons, rendered by scripts/icons.sh), its three sizes put as
# PNG images into one .ico (icotool --raw, which Windows reads since Vista),
# at configure time, again whenever a picture changes.
find_program(ICOTOOL icotool REQUIRED)
enable_language(RC)

set(_icons ${PROJECT_SOURCE_DIR}/packaging/icons)
set(_ico ${PROJECT_BINARY_DIR}/packaging/creasewell.ico)
set(_pngs ${_icons}/creasewell-48.png ${_icons}/creasewell-128.png ${_icons}/creasewell-256.png)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_pngs})
set(_raw)
foreach(png ${_pngs})
  list(APPEND _raw --raw=${png})
endforeach()
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
execute_process(COMMAND ${ICOTOOL} -c -o ${_ico}.new ${_raw} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "icotool could not make ${_ico} from ${_pngs}")
endif()
file(COPY_FILE ${_ico}.new ${_ico} ONLY_IF_DIFFERENT)
file(REMOVE ${_ico}.new)

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)

function(windows_resource target description)
  set(NAME ${target})
  set(DESCRIPTION ${description})
  set(ICON ${_ico})
  set(rc ${PROJECT_BINARY_DIR}/packaging/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${_ico})
endfunction()

windows_resource(creasewell "creasewell, an explorer of the Mandelbrot and Julia sets under folds")
windows_resource(creasewell-render "creasewell-render, stills, loops and zooms of creasewell sessions")
