# Writes a text file (a shader stage, the tests' golden help text) into a C++
# source as one character array, byte for byte.
# Usage: cmake -DSOURCE=in.frag -DNAME=render_frag -DOUTPUT=out.cpp -P embed.cmake
file(READ "${SOURCE}" text)
if(text MATCHES "\\)glsl\"")
  message(FATAL_ERROR "${SOURCE} contains the raw-string delimiter )glsl\"")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${SOURCE}; edit that file instead.\nextern const char ${NAME}[] = R\"glsl(${text})glsl\";\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
