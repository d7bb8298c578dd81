# Third-party libraries: Debian's packages, plus ONNX Runtime unpacked by scripts/setup.
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)

set(KIVO_ORT_DIR ${CMAKE_SOURCE_DIR}/third_party/onnxruntime)
if(NOT EXISTS ${KIVO_ORT_DIR}/lib/libonnxruntime.so.1)
  message(FATAL_ERROR "ONNX Runtime is missing from ${KIVO_ORT_DIR}: run scripts/setup")
endif()
add_library(onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES
  IMPORTED_LOCATION ${KIVO_ORT_DIR}/lib/libonnxruntime.so.1
  IMPORTED_SONAME libonnxruntime.so.1)
target_include_directories(onnxruntime SYSTEM INTERFACE ${KIVO_ORT_DIR}/include)
# Programs find the runtime through their build-tree RPATH; installed ones beside themselves.
set(CMAKE_BUILD_RPATH ${KIVO_ORT_DIR}/lib)
set(CMAKE_INSTALL_RPATH "$ORIGIN")

if(KIVO_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
