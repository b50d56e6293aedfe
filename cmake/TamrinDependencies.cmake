# Every third-party dependency is a Debian package (scripts/setup-deps). Imported targets keep
# their headers as system headers, so their warnings never fail our -Werror build.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(OpenCV REQUIRED COMPONENTS core imgproc video tracking)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
find_package(Qt6 QUIET COMPONENTS Multimedia Svg)
find_package(Qt6 QUIET COMPONENTS Test)
# Qt's test target defines the checkout's folders for QFINDTESTDATA and QTEST_MAIN, which our
# tests use neither of. Left in, the absolute paths make every object of a Qt test a compiler
# cache miss in any other checkout of the tree.
if(TARGET Qt6::Test)
  get_target_property(tamrin_qt_test_definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER tamrin_qt_test_definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${tamrin_qt_test_definitions}")
endif()
# Our document types have members named like Qt's keyword macros ("slots", "signals", "emit"):
# Qt code spells them Q_SLOTS, Q_SIGNALS and Q_EMIT.
add_compile_definitions(QT_NO_KEYWORDS)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavutil libswscale libswresample)
# libavfilter's headers only: the media layer opens the library itself when a time stretch first
# needs it, so that its many dependencies stay out of every launch.
pkg_check_modules(AVFILTER REQUIRED libavfilter)
add_library(tamrin_avfilter_headers INTERFACE)
target_include_directories(tamrin_avfilter_headers SYSTEM INTERFACE ${AVFILTER_INCLUDE_DIRS})
target_link_libraries(tamrin_avfilter_headers INTERFACE ${CMAKE_DL_LIBS})
# Resampling to a fraction of a pixel (a picture that zooms or moves), which swscale places only
# on whole pixels.
pkg_check_modules(ZIMG REQUIRED IMPORTED_TARGET zimg)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# The desktop's accessibility settings (GSettings).
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(PUGIXML IMPORTED_TARGET pugixml)
# HEIF stills (a phone's photos), which Qt's image plugins do not read.
pkg_check_modules(LIBHEIF REQUIRED IMPORTED_TARGET libheif)
# On-device speech recognition: PocketSphinx with Debian's US English model. Its pkg-config file
# names an include folder Debian does not ship, so the target keeps only the folders that exist
# (as system headers).
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx)
set(tamrin_pocketsphinx_includes "")
foreach(dir IN LISTS POCKETSPHINX_INCLUDE_DIRS)
  if(EXISTS "${dir}")
    list(APPEND tamrin_pocketsphinx_includes "${dir}")
  endif()
endforeach()
add_library(tamrin_pocketsphinx INTERFACE)
target_include_directories(tamrin_pocketsphinx SYSTEM INTERFACE ${tamrin_pocketsphinx_includes})
target_link_libraries(tamrin_pocketsphinx INTERFACE ${POCKETSPHINX_LINK_LIBRARIES})

# OpenCV's config exports plain include directories; wrap them so they are system headers.
add_library(tamrin_opencv INTERFACE)
target_include_directories(tamrin_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(tamrin_opencv INTERFACE ${OpenCV_LIBS})
