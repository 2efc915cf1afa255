# CPack settings for the Debian packages: `cpack -G DEB` in a build tree
# configured with CMAKE_INSTALL_PREFIX=/usr (scripts/package.sh does all of
# it). One source package, tandemvale, gives a binary package per install
# component, split by what people install: a server wants the tool without
# Qt, a desktop the window, and only GNOME users the Python runtime that
# GNOME Files' extension needs (which pulls in GTK, D-Bus and systemd).
# Each package holds what its component's install rules put in place; the
# dependencies on libraries are computed from its binaries by
# dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tandemvale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvelle Tandemvale")
set(CPACK_PACKAGE_CONTACT "${TANDEMVALE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(TANDEMVALE_BUILD_GUI)
  list(APPEND CPACK_COMPONENTS_ALL window nautilus)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE tandemvale)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Each description's first line is its summary (CPACK_PACKAGE_DESCRIPTION_SUMMARY
# stays unset, or CPack would put it before every one of them).
set(tandemvaleAbout
    "Orvelle Tandemvale protects single files with a password. It encrypts any
file into the AES Crypt format, writing the encrypted copy beside the
original with .aes appended, and decrypts such files while it checks the
password and the file's integrity. A failed or interrupted run never leaves
a partial file behind.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME tandemvale-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "encrypt and decrypt files with a password from the command line
${tandemvaleAbout}

This package holds the command-line tool, tandemvale-cli, which encrypts,
decrypts, tests, inspects, salvages and re-encrypts files from scripts and
reads every version of the AES Crypt format, with its manual page and bash
completion. It needs no display and no Qt.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME tandemvale)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
    "encrypt and decrypt files with a password (AES Crypt format)
${tandemvaleAbout}

This package holds the window, tandemvale, which also generates random
passwords, with its menu entry, the AES Crypt file type, AppStream metadata
and the Encrypt and Decrypt entries of the Nemo, Dolphin and Thunar menus.
GNOME Files gets them from tandemvale-nautilus.")
# The window reads version 2 only; files of the other versions open in the
# tool, which brings no library that the window does not already need.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS tandemvale-cli)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SUGGESTS tandemvale-nautilus)

set(CPACK_DEBIAN_NAUTILUS_PACKAGE_NAME tandemvale-nautilus)
set(CPACK_DEBIAN_NAUTILUS_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_NAUTILUS_PACKAGE_DEPENDS "python3-nautilus, tandemvale (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_NAUTILUS_PACKAGE_ENHANCES nautilus)
# No double quotes in the descriptions: CPack writes them into its own
# configuration without escaping them.
set(CPACK_DEBIAN_NAUTILUS_DESCRIPTION
    "GNOME Files menu entries that encrypt and decrypt with Orvelle Tandemvale
${tandemvaleAbout}

This package adds Encrypt with Orvelle Tandemvale and Decrypt with Orvelle
Tandemvale to the right-click menu of GNOME Files (Nautilus 43 and later),
through an extension that python3-nautilus loads; each opens the window on
the selected file.")

include(CPack)
