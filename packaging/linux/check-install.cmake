# Installs the build into a scratch prefix and checks that the programs and
# every file of the desktop integration land where desktops look for them,
# and that the MIME database accepts the type.
#
# Takes BUILD_DIR, PREFIX, BINDIR, DATADIR, WITH_GUI and VERSION.

function(fail what)
  message(FATAL_ERROR "${what}")
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
  fail("cmake --install failed:\n${log}")
endif()

set(expected
  ${BINDIR}/tandemvale-cli
  ${DATADIR}/applications/tandemvale.desktop
  ${DATADIR}/applications/tandemvale-decrypt.desktop
  ${DATADIR}/icons/hicolor/256x256/apps/tandemvale.png
  ${DATADIR}/mime/packages/tandemvale-aes.xml)
if(WITH_GUI)
  list(APPEND expected ${BINDIR}/tandemvale)
endif()
foreach(path IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${path}")
    fail("not installed: ${path}")
  endif()
endforeach()

# The installed tool runs on its own, away from the build tree.
execute_process(COMMAND "${PREFIX}/${BINDIR}/tandemvale-cli" --version
                RESULT_VARIABLE result OUTPUT_VARIABLE printed)
if(NOT result EQUAL 0 OR NOT printed STREQUAL "${VERSION}\n")
  fail("installed tandemvale-cli --version gave ${result}: '${printed}'")
endif()

# Every launch that the desktop entries describe, with a file where they take
# one, must open the window: a command line that the window refuses ends at
# once with its usage text, and the user sees nothing happen.
if(WITH_GUI)
  set(ENV{QT_QPA_PLATFORM} offscreen)
  set(launchedFile "${PREFIX}/launched.aes")
  file(WRITE "${launchedFile}" "AES")
  file(GLOB entries "${PREFIX}/${DATADIR}/applications/*.desktop")
  foreach(entry IN LISTS entries)
    file(STRINGS "${entry}" execLines REGEX "^Exec=")
    foreach(execLine IN LISTS execLines)
      string(REGEX REPLACE "^Exec=tandemvale" "${PREFIX}/${BINDIR}/tandemvale" command "${execLine}")
      string(REPLACE "%f" "${launchedFile}" command "${command}")
      separate_arguments(command UNIX_COMMAND "${command}")
      execute_process(COMMAND ${command} TIMEOUT 2
                      RESULT_VARIABLE result ERROR_VARIABLE log OUTPUT_QUIET)
      if(NOT result MATCHES "timeout")
        fail("'${execLine}' of ${entry} ended at once (${result}) instead of opening the window:\n${log}")
      endif()
    endforeach()
  endforeach()
endif()

# update-mime-database reports a broken package on stderr but still exits
# 0, so judge it by what it built from the type.
set(mime "${PREFIX}/${DATADIR}/mime")
execute_process(COMMAND update-mime-database "${mime}"
                RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0 OR NOT EXISTS "${mime}/application/x-aes-crypt.xml")
  fail("update-mime-database did not take the type:\n${log}")
endif()
file(READ "${mime}/globs2" globs)
if(NOT globs MATCHES "application/x-aes-crypt:\\*\\.aes")
  fail("the *.aes pattern is missing from the MIME database:\n${globs}")
endif()
file(READ "${mime}/magic" magic HEX)
# "[50:application/x-aes-crypt]", then ">0=" and the two-byte length 3 and "AES".
string(HEX "application/x-aes-crypt]\n>0=" typeAndOffset)
string(HEX "AES" aes)
if(NOT magic MATCHES "${typeAndOffset}0003${aes}")
  fail("the \"AES\" magic at offset 0 is missing from the MIME database")
endif()
