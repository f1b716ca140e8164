# The page's build (scripts/web_build.sh runs it under emcmake): the program on
# WebAssembly with pthreads, and the libraries it needs compiled from their
# Debian sources in ${TARNVALE_WEB_SOURCES}. Only the program is built; the
# data files and the console font come from the native build.
foreach(variable TARNVALE_WEB_SOURCES TARNVALE_CONSOLE_FONT_SOURCE)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set: build the page with scripts/web_build.sh")
  endif()
endforeach()

# Every object shares the wasm memory between threads, and the program ends
# by throwing ProgramExit, so both are on everywhere. (emscripten 3.1.6's
# native wasm exceptions break the exit of a PROXY_TO_PTHREAD main: the
# JavaScript form is used.)
set(TARNVALE_WEB_FLAGS -pthread -fexceptions)

# How the program and its libraries are optimised, for every object and the
# link (where emscripten runs binaryen's optimiser at the same level).
# scripts/web_optimisation.sh measures the choices: -O3 with the SIMD target
# ran the headless show fastest (the effects' vector code stays vectors);
# -flto made the wasm larger and not faster, -Os and -Oz smaller (by an
# eighth as served) and about half as fast. Every current browser has SIMD.
set(TARNVALE_WEB_OPTIMISATION -O3 CACHE STRING "the optimisation level of the page's build")
option(TARNVALE_WEB_LTO "link-time optimisation of the page's build" OFF)
option(TARNVALE_WEB_SIMD "the WebAssembly SIMD target for the page's build" ON)
set(CMAKE_C_FLAGS_RELEASE "-DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-DNDEBUG")
list(APPEND TARNVALE_WEB_FLAGS ${TARNVALE_WEB_OPTIMISATION})
if(TARNVALE_WEB_LTO)
  list(APPEND TARNVALE_WEB_FLAGS -flto)
endif()
if(TARNVALE_WEB_SIMD)
  list(APPEND TARNVALE_WEB_FLAGS -msimd128)
endif()
add_compile_options(${TARNVALE_WEB_FLAGS})
add_link_options(${TARNVALE_WEB_FLAGS})

# libopenmpt: its library sources as its Makefile.am lists them.
set(OPENMPT_ROOT ${TARNVALE_WEB_SOURCES}/libopenmpt)
file(STRINGS ${OPENMPT_ROOT}/Makefile.am openmpt_lines
     REGEX "^MPT_FILES_(SRC_OPENMPT|COMMON|SOUNDBASE|SOUNDLIB|SOUNDDSP) \\+= .*\\.cpp$")
set(openmpt_sources
  libopenmpt/libopenmpt_c.cpp libopenmpt/libopenmpt_cxx.cpp
  libopenmpt/libopenmpt_ext_impl.cpp libopenmpt/libopenmpt_impl.cpp)
foreach(line ${openmpt_lines})
  string(REGEX REPLACE "^.* \\+= " "" file "${line}")
  list(APPEND openmpt_sources ${file})
endforeach()
list(TRANSFORM openmpt_sources PREPEND ${OPENMPT_ROOT}/)
add_library(web_openmpt STATIC ${openmpt_sources})
set_target_properties(web_openmpt PROPERTIES CXX_STANDARD 17)
target_compile_options(web_openmpt PRIVATE -w)
# With JavaScript exceptions every call that could unwind through a cleanup
# goes through a JavaScript trampoline, and the module's loads (its reads of
# the file, one small read after another) made most of those of a show. The
# sources that catch nothing are compiled as if nothing is thrown through
# them (-fignore-exceptions); libopenmpt throws only on a corrupt module or
# no memory, which still reaches its own catch or the caller's, without the
# cleanups of the frames between.
foreach(source ${openmpt_sources})
  file(STRINGS ${source} catches REGEX "catch *\\(")
  if(NOT catches)
    set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS -fignore-exceptions)
  endif()
endforeach()
target_compile_definitions(web_openmpt PRIVATE LIBOPENMPT_BUILD)
target_include_directories(web_openmpt PRIVATE ${OPENMPT_ROOT}/build/svn_version ${OPENMPT_ROOT}
  ${OPENMPT_ROOT}/src ${OPENMPT_ROOT}/common)
target_include_directories(web_openmpt INTERFACE ${OPENMPT_ROOT})
add_library(PkgConfig::OPENMPT ALIAS web_openmpt)

# zlib (the snapshots' PNG).
set(ZLIB_ROOT_DIR ${TARNVALE_WEB_SOURCES}/zlib)
add_library(web_zlib STATIC
  ${ZLIB_ROOT_DIR}/adler32.c ${ZLIB_ROOT_DIR}/compress.c ${ZLIB_ROOT_DIR}/crc32.c
  ${ZLIB_ROOT_DIR}/deflate.c ${ZLIB_ROOT_DIR}/infback.c ${ZLIB_ROOT_DIR}/inffast.c
  ${ZLIB_ROOT_DIR}/inflate.c ${ZLIB_ROOT_DIR}/inftrees.c ${ZLIB_ROOT_DIR}/trees.c
  ${ZLIB_ROOT_DIR}/uncompr.c ${ZLIB_ROOT_DIR}/zutil.c)
target_compile_options(web_zlib PRIVATE -w)
target_compile_definitions(web_zlib PRIVATE HAVE_UNISTD_H)
target_include_directories(web_zlib PUBLIC ${ZLIB_ROOT_DIR})
add_library(ZLIB::ZLIB ALIAS web_zlib)

# libpng, with its stock configuration.
set(PNG_ROOT_DIR ${TARNVALE_WEB_SOURCES}/libpng1.6)
set(PNG_CONFIG_DIR ${CMAKE_BINARY_DIR}/libpng)
configure_file(${PNG_ROOT_DIR}/scripts/pnglibconf.h.prebuilt ${PNG_CONFIG_DIR}/pnglibconf.h COPYONLY)
set(png_sources png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c pngrio.c pngrtran.c
  pngrutil.c pngset.c pngtrans.c pngwio.c pngwrite.c pngwtran.c pngwutil.c)
list(TRANSFORM png_sources PREPEND ${PNG_ROOT_DIR}/)
add_library(web_png STATIC ${png_sources})
target_compile_options(web_png PRIVATE -w)
target_include_directories(web_png PUBLIC ${PNG_ROOT_DIR} ${PNG_CONFIG_DIR})
target_link_libraries(web_png PUBLIC web_zlib)
add_library(PNG::PNG ALIAS web_png)

# libdeflate (the trace's CRC-32): its portable sources, no processor-specific code.
set(DEFLATE_ROOT_DIR ${TARNVALE_WEB_SOURCES}/libdeflate)
set(deflate_sources adler32.c crc32.c deflate_compress.c deflate_decompress.c gzip_compress.c
  gzip_decompress.c utils.c zlib_compress.c zlib_decompress.c)
list(TRANSFORM deflate_sources PREPEND ${DEFLATE_ROOT_DIR}/lib/)
add_library(web_deflate STATIC ${deflate_sources})
target_compile_options(web_deflate PRIVATE -w)
target_include_directories(web_deflate PUBLIC ${DEFLATE_ROOT_DIR})
add_library(PkgConfig::DEFLATE ALIAS web_deflate)

add_library(Threads::Threads INTERFACE IMPORTED)

# The program's own sources, all C++, with the floating-point from_chars.
add_compile_options("SHELL:-include ${CMAKE_SOURCE_DIR}/platform/host/front/web/charconv_floats.h")
add_subdirectory(platform)
add_subdirectory(screen)
add_subdirectory(engine)
add_subdirectory(setup)
add_subdirectory(effects)
add_subdirectory(demo)

# tarnvale.js, tarnvale.wasm and tarnvale.worker.js: main() runs on a worker
# (the program blocks, the page's thread must not); the page starts it with
# its arguments and files (platform/host/front/web/page/tarnvale_page.js).
target_link_options(tarnvale PRIVATE
  -sPROXY_TO_PTHREAD=1 -sPTHREAD_POOL_SIZE=6 -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=0 -sINITIAL_MEMORY=128MB -sDEFAULT_PTHREAD_STACK_SIZE=4MB
  -sMODULARIZE=1 -sEXPORT_NAME=TarnvaleModule -sINVOKE_RUN=0
  -sEXPORTED_RUNTIME_METHODS=FS,callMain,ccall,UTF8ToString
  -sEXPORTED_FUNCTIONS=_main,_tarnvale_web_take_frame,_tarnvale_web_frame_width,_tarnvale_web_frame_height,_tarnvale_web_key,_tarnvale_web_is_pc_key,_tarnvale_web_release_all,_tarnvale_web_position,_tarnvale_web_hold_at,_tarnvale_web_holding,_tarnvale_web_release_hold,_tarnvale_web_toggle_pause,_tarnvale_web_paused,_tarnvale_web_ending,_tarnvale_web_chapter_count,_tarnvale_web_chapter_name,_tarnvale_web_chapter_music,_tarnvale_web_chapter,_tarnvale_web_going_to,_tarnvale_web_seek,_tarnvale_web_seek_chapter,_tarnvale_web_audio_ring,_malloc,_free,_tarnvale_web_show_on,_tarnvale_web_seek_by,_tarnvale_web_seek_moment,_tarnvale_web_step,_tarnvale_web_step_back,_tarnvale_web_frame_ms,_tarnvale_web_seeking,_tarnvale_web_shown_music
  -sENVIRONMENT=web,worker)
set_target_properties(tarnvale PROPERTIES SUFFIX ".js")
