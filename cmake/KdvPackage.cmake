# The Debian package: what `cmake --install` puts under /usr (kdv-render, its manual page and
# bash completion, the VST3 bundle in /usr/lib/vst3), with the runtime libraries it links as
# its dependencies (dpkg-shlibdeps). Made by scripts/package.sh.
# The package's copyright and changelog, as Debian's policy places them (a native package:
# its version has no Debian revision, so the changelog is changelog.gz).
set(kdv_doc_dir "${CMAKE_INSTALL_DATADIR}/doc/kdv-compressor")
set(kdv_changelog "${PROJECT_BINARY_DIR}/changelog.gz")
add_custom_command(OUTPUT "${kdv_changelog}"
    COMMAND gzip -9n -c "${PROJECT_SOURCE_DIR}/packaging/changelog" > "${kdv_changelog}"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog")
add_custom_target(kdv_changelog ALL DEPENDS "${kdv_changelog}")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${kdv_changelog}" DESTINATION "${kdv_doc_dir}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kdv-compressor)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Kadova audio team <audio@kadova-audio.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "analog-style compressor as a VST3 plug-in, and a renderer for files")
set(CPACK_PACKAGE_DESCRIPTION "KDV Compressor is a single-band, analog-style compressor with a Clean,
Warm or Tape colour stage at four times the sample rate, as a VST3 effect
for Linux hosts.

kdv-render runs audio files through the same processor: single files,
batches, loudness targets under a true-peak ceiling, and WAV, FLAC, AIFF,
MP3, Ogg and Opus.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# kdv-render loads FFmpeg's libraries only when a file needs them (dlopen), which
# dpkg-shlibdeps cannot see: their packages are named here, from the versions built against.
if(DEFINED LIBAV_libavformat_VERSION)
    set(kdv_ffmpeg_packages "")
    foreach(kdv_lib avformat avcodec swresample avutil)
        string(REGEX MATCH "^[0-9]+" kdv_major "${LIBAV_lib${kdv_lib}_VERSION}")
        list(APPEND kdv_ffmpeg_packages "lib${kdv_lib}${kdv_major}")
    endforeach()
    list(JOIN kdv_ffmpeg_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SET_DESTDIR OFF)
include(CPack)
