# Checks a Windows program: the file format of its arch, a console program,
# and only Windows' own DLLs imported.  Anything else (libgcc, libstdc++,
# libwinpthread, glfw3.dll, glew32.dll ...) would have to ship
# beside the .exe.
# Usage: cmake -DEXE=prog.exe -DOBJDUMP=<arch>-w64-mingw32-objdump
#              -DFORMAT=pei-x86-64|pei-i386 -P check-imports.cmake
cmake_minimum_required(VERSION 3.19)   # IN_LIST
set(allowed kernel32.dll user32.dll gdi32.dll opengl32.dll shell32.dll msvcrt.dll)
execute_process(COMMAND ${OBJDUMP} -f -p ${EXE} OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -f -p ${EXE} failed (${status})")
endif()
if(NOT text MATCHES "file format ([^\n]*)\n")
  message(FATAL_ERROR "${EXE}: no file format in the objdump output")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL FORMAT)
  message(FATAL_ERROR "${EXE}: file format ${CMAKE_MATCH_1}, not ${FORMAT}")
endif()
if(NOT text MATCHES "\nSubsystem[ \t]+[^\n]*\\(Windows CUI\\)")
  message(FATAL_ERROR "${EXE}: not a console program")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${text}")
if(NOT lines)
  message(FATAL_ERROR "${EXE}: no imported DLLs found")
endif()
set(dlls)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST allowed)
    message(FATAL_ERROR "${EXE} imports ${dll}, which is not one of Windows' own DLLs")
  endif()
  list(APPEND dlls ${dll})
endforeach()
list(REMOVE_DUPLICATES dlls)
list(JOIN dlls " " dlls)
message("${FORMAT}, console program, imports ${dlls}")
