# CPack settings for the Debian package: `cpack -G DEB` in a build tree
# configured with CMAKE_INSTALL_PREFIX=/usr (scripts/package.sh does all of
# it). The package holds what the install rules put in place; its
# dependencies are computed from the binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tandemvale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvelle Tandemvale")
set(CPACK_PACKAGE_CONTACT "${TANDEMVALE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encrypt and decrypt files with a password (AES Crypt format)")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvelle Tandemvale protects single files with a password. It encrypts any
file into the AES Crypt format, writing the encrypted copy beside the
original with .aes appended, decrypts such files while it checks the
password and the file's integrity, and generates random passwords.

The package holds the window, tandemvale, and the command-line tool,
tandemvale-cli, which encrypts, decrypts, tests and inspects files from
scripts and reads every version of the AES Crypt format. A failed or
interrupted run never leaves a partial file behind.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TANDEMVALE_BUILD_GUI)
  # GNOME Files loads the package's right-click menu through it.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS python3-nautilus)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
