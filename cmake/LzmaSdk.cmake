# The LZMA SDK's C sources as the system ships them (Debian: lzma-dev, in
# /usr/include/lzma), compiled here for each target; never copied into the
# tree. Two libraries, so that each program links only its side:
#   lzma_sdk_decoder  LzmaDec.c              (installer program, command-line tool)
#   lzma_sdk_encoder  LzmaEnc.c, LzFind.c    (command-line tool)
# The headers are reached as "LzmaDec.h" and "LzmaEnc.h". The folder also
# holds another library's headers under common names (version.h, index.h),
# so it is searched after every other include folder, the system's too.
find_path(LZMA_SDK_DIR LzmaDec.c PATHS /usr/include/lzma NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT LZMA_SDK_DIR OR NOT EXISTS ${LZMA_SDK_DIR}/LzmaEnc.c OR NOT EXISTS ${LZMA_SDK_DIR}/LzFind.c)
  message(FATAL_ERROR "The LZMA SDK's C sources (LzmaDec.c, LzmaEnc.c, LzFind.c) were not found: "
                      "install Debian's lzma-dev (tools/setup.sh)")
endif()

function(plenvok_lzma_library name)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} INTERFACE "SHELL:-idirafter ${LZMA_SDK_DIR}")
  # Single-threaded encoder; the SDK's own code is not ours to warn about.
  target_compile_definitions(${name} PRIVATE _7ZIP_ST)
  target_compile_options(${name} PRIVATE -w)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

plenvok_lzma_library(lzma_sdk_decoder ${LZMA_SDK_DIR}/LzmaDec.c)
plenvok_lzma_library(lzma_sdk_encoder ${LZMA_SDK_DIR}/LzmaEnc.c ${LZMA_SDK_DIR}/LzFind.c)
if(WIN32)
  # Linked into the installer program, which ships inside every installer.
  target_compile_options(lzma_sdk_decoder PRIVATE -Os)
endif()
