# Installs the build into a scratch prefix and checks that the programs and
# every file of the desktop integration and the package land where desktops,
# man and bash look for them, that every launch the desktop entries describe
# opens the window, and that the MIME database accepts the type.
#
# Takes BUILD_DIR, PREFIX, BINDIR, DATADIR, MANDIR, APP_ID, ICON_SIZES,
# WITH_GUI and VERSION.

function(fail what)
  message(FATAL_ERROR "${what}")
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
  fail("cmake --install failed:\n${log}")
endif()

set(applications ${DATADIR}/applications)
set(expected
  ${BINDIR}/tandemvale-cli
  ${MANDIR}/man1/tandemvale-cli.1.gz
  ${DATADIR}/bash-completion/completions/tandemvale-cli
  ${DATADIR}/doc/tandemvale-cli/copyright
  ${DATADIR}/doc/tandemvale-cli/changelog.gz)
if(WITH_GUI)
  list(APPEND expected
    ${BINDIR}/tandemvale
    ${MANDIR}/man1/tandemvale.1.gz
    ${DATADIR}/doc/tandemvale/copyright
    ${DATADIR}/doc/tandemvale/changelog.gz
    ${DATADIR}/doc/tandemvale-nautilus/copyright
    ${DATADIR}/doc/tandemvale-nautilus/changelog.gz
    ${DATADIR}/mime/packages/tandemvale-aes.xml
    ${applications}/${APP_ID}.desktop
    ${applications}/${APP_ID}.Decrypt.desktop
    ${applications}/${APP_ID}.Encrypt.desktop
    ${DATADIR}/metainfo/${APP_ID}.metainfo.xml
    ${DATADIR}/nautilus-python/extensions/orvelle_tandemvale.py
    ${DATADIR}/nemo/actions/orvelle-tandemvale-encrypt.nemo_action
    ${DATADIR}/nemo/actions/orvelle-tandemvale-decrypt.nemo_action
    ${DATADIR}/kio/servicemenus/orvelle-tandemvale-encrypt.desktop
    ${DATADIR}/kio/servicemenus/orvelle-tandemvale-decrypt.desktop
    ${DATADIR}/Thunar/sendto/orvelle-tandemvale-encrypt.desktop
    ${DATADIR}/Thunar/sendto/orvelle-tandemvale-decrypt.desktop)
  foreach(size IN LISTS ICON_SIZES)
    list(APPEND expected ${DATADIR}/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
  endforeach()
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

if(NOT WITH_GUI)
  return()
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

# A desktop shows an icon from the folder of its size only if the image has
# that size.
foreach(size IN LISTS ICON_SIZES)
  set(icon "${PREFIX}/${DATADIR}/icons/hicolor/${size}x${size}/apps/${APP_ID}.png")
  file(READ "${icon}" header OFFSET 16 LIMIT 8 HEX)  # IHDR width and height
  string(SUBSTRING "${header}" 0 8 widthHex)
  string(SUBSTRING "${header}" 8 8 heightHex)
  math(EXPR width "0x${widthHex}")
  math(EXPR height "0x${heightHex}")
  if(NOT width EQUAL size OR NOT height EQUAL size)
    fail("${icon} is ${width}x${height}, not ${size}x${size}")
  endif()
endforeach()

# Software centres find the application through the AppStream id, which
# must name the menu entry.
file(READ "${PREFIX}/${DATADIR}/metainfo/${APP_ID}.metainfo.xml" metainfo)
if(NOT metainfo MATCHES "<id>${APP_ID}</id>"
   OR NOT metainfo MATCHES "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>")
  fail("the AppStream id or launchable does not name ${APP_ID}.desktop")
endif()

# Every launch the desktop entries describe must open the window: a command
# line that the window refuses ends at once with its usage text, and the
# user sees nothing happen. A launcher starts an entry or action that it
# shows with no file, so a file field code there must be optional; a hidden
# entry is only offered for files, and gets one.
set(ENV{QT_QPA_PLATFORM} offscreen)
set(launchedFile "${PREFIX}/launched.aes")
file(WRITE "${launchedFile}" "AES")

function(expect_window_opens entry execLine command)
  string(REGEX REPLACE "^Exec=tandemvale" "${PREFIX}/${BINDIR}/tandemvale" command "${command}")
  separate_arguments(command UNIX_COMMAND "${command}")
  execute_process(COMMAND ${command} TIMEOUT 2 RESULT_VARIABLE result ERROR_VARIABLE log OUTPUT_QUIET)
  if(NOT result MATCHES "timeout")
    fail("'${execLine}' of ${entry}, run as '${command}', ended at once (${result}) instead of opening the window:\n${log}")
  endif()
endfunction()

file(GLOB entries "${PREFIX}/${applications}/*.desktop")
foreach(entry IN LISTS entries)
  file(STRINGS "${entry}" execLines REGEX "^Exec=")
  file(STRINGS "${entry}" hidden REGEX "^NoDisplay=true$")
  foreach(execLine IN LISTS execLines)
    if(hidden)
      string(REPLACE "%f" "${launchedFile}" withFile "${execLine}")
      expect_window_opens("${entry}" "${execLine}" "${withFile}")
    else()
      string(REGEX REPLACE " %[fFuU]" "" withoutFile "${execLine}")
      expect_window_opens("${entry}" "${execLine}" "${withoutFile}")
    endif()
  endforeach()
endforeach()
