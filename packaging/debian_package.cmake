# The Debian package, built with `cpack -G DEB` in the build directory.
# Included from the top-level list, where CPack must be set up.

set(CPACK_PACKAGE_NAME zelphgain)
set(CPACK_PACKAGE_VENDOR "zelphgain developers")
set(CPACK_PACKAGE_CONTACT "${ZG_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "preamp gain of the zelph microphone array")
set(CPACK_PACKAGE_DESCRIPTION
    "zelphgain sets the preamp (PGA) gain of the zelph, a microphone array of
32 capsules, through its interface box, the DARU, reached over MIDI.
.
The window has a gain strip with a mute button and lights for the box,
the array and its calibration. zelphgain-cli sets the gain, mutes and
reads the box's state and the array's calibration from scripts.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ZG_HOMEPAGE}")

set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZG_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, with their versions, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
