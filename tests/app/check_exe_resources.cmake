# Reads korvane.exe's resources back with the resource compiler and checks what Windows shows of the file:
# the icon in the sizes Explorer and the task bar ask for, the version information with the product's name and
# the project's version, and the manifest asking for common controls 6 and per-monitor DPI awareness.
# Usage: cmake -DRC=windres -DEXE=korvane.exe -DVERSION=x.y.z -P check_exe_resources.cmake
execute_process(COMMAND ${RC} -i ${EXE} -O rc OUTPUT_VARIABLE resources RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot read the resources of ${EXE}")
endif()

string(REPLACE "." ", " version_words "${VERSION}")
set(wanted
  # The icon group: 16, 32 and 48 pixels square, 32 bits per pixel.
  "\"\\020\\020\\000\\000\", 1, 32,"
  "\"\\040\\040\\000\\000\", 1, 32,"
  "\"\\060\\060\\000\\000\", 1, 32,"
  "VALUE \"ProductName\", \"Korvane\""
  "VALUE \"ProductVersion\", \"${VERSION}\""
  "VALUE \"FileVersion\", \"${VERSION}\""
  "VALUE \"OriginalFilename\", \"korvane.exe\""
  "FILEVERSION ${version_words}, 0"
  "PRODUCTVERSION ${version_words}, 0"
  # The manifest, as the resource compiler quotes it.
  "name=\"\"Microsoft.Windows.Common-Controls\"\" version=\"\"6.0.0.0\"\""
  ">PerMonitorV2, System</dpiAwareness>"
  ">true</dpiAware>")
foreach(text IN LISTS wanted)
  string(FIND "${resources}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "korvane.exe's resources lack ${text}")
  endif()
endforeach()
