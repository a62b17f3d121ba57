# `cpack -G DEB` in the build tree: one package, tilvex, with what `cmake --install` installs
# (the two programs, their manual pages, the desktop entry and the icons), nothing else.
set(TILVEX_PACKAGE_MAINTAINER "Tilvex maintainers <maintainers@users.noreply.c-seed-d17dbd8f.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tilvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TILVEX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "pictures out of saved Opera Mini pages, tiled pictures put back together")
# Lines of at most 80 characters, as Debian wants them; CPack indents each.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tilvex opens a page saved by Opera Mini (*.obml), cuts every embedded JPEG"
  "picture into a numbered file in a folder named after the page and shows the"
  "pictures as a strip. A picture that was cut into tiles is put back together"
  "by matching the tiles' edges, row by row, and saved as JPEG, PNG, GIF, TIFF,"
  "BMP or TGA."
  "."
  "The package holds the desktop program tilvex (Qt 6) and tilvex-cli, the same"
  "commands without a window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# RelWithDebInfo binaries carry their debugging information; the package does not.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TILVEX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends from the libraries the binaries link (dpkg-shlibdeps, from dpkg-dev), and the writers'
# libraries, which are opened at their first save and so invisible to it: their SONAMEs are in
# src/output/*_writer.cpp.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libspng0 (>= 0.7.3), libgif7 (>= 5.2.1), libtiff6 (>= 4.5.0)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
