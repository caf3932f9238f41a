# A Debian package of whatever the install rules put in place (scripts/package
# builds it from a Release build with the /usr prefix).
set(CPACK_PACKAGE_NAME tonvale)
set(CPACK_PACKAGE_VENDOR "Tonvale")
set(CPACK_PACKAGE_CONTACT "Tonvale maintainers <maintainers@tonvale.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tonvale maintainers <maintainers@tonvale.org>")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find the key, tempo and chords of a recording")
# Lines of at most 72 characters: Debian shows them indented by one blank.
set(CPACK_PACKAGE_DESCRIPTION
  "Tonvale is a tool for musicians who work with chords. Its main window
loads a recording, plays it, estimates its tempo and key and proposes
the key's diatonic chords as an editable progression that can be
transposed, inverted, played, arpeggiated, saved as a MIDI file and
kept as a named chord set.
.
The piano window is a sampled instrument with an effect chain, played
with the mouse, the computer keyboard or a MIDI keyboard. tonvale-cli
estimates key and tempo of whole music folders from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from dpkg-shlibdeps; these are what the programs load
# at run time without linking: the soundfont instruments, the X11/Wayland
# platform plugins, and the GStreamer elements Qt's media player decodes mp3,
# flac, wav and m4a with (playbin, mpg123, flac, wavparse, qtdemux, libav's AAC).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fluid-soundfont-gm, qt6-qpa-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav")
# Sound through plain ALSA where no PulseAudio or PipeWire server runs, and a font
# with the transport symbols (U+23F9 and friends) that DejaVu lacks.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-alsa, fonts-symbola")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
