# Dependencies from Debian's packages; nothing is vendored.

# zlib: libz-mingw-w64-dev
find_library(TARNVIK_ZLIB NAMES libz.a z REQUIRED)
find_path(TARNVIK_ZLIB_INCLUDE zlib.h REQUIRED)
add_library(tarnvik_zlib INTERFACE)
target_include_directories(tarnvik_zlib SYSTEM INTERFACE ${TARNVIK_ZLIB_INCLUDE})
target_link_libraries(tarnvik_zlib INTERFACE ${TARNVIK_ZLIB})

# Boost.Regex, header-only and standalone (libboost1.81-dev). Only the boost folder is
# exposed, not the host's whole include folder.
set(TARNVIK_BOOST_ROOT /usr/include/boost CACHE PATH "Boost headers")
set(_boost_include ${CMAKE_BINARY_DIR}/deps/include)
file(MAKE_DIRECTORY ${_boost_include})
file(CREATE_LINK ${TARNVIK_BOOST_ROOT} ${_boost_include}/boost SYMBOLIC)
add_library(tarnvik_regex INTERFACE)
target_include_directories(tarnvik_regex SYSTEM INTERFACE ${_boost_include})
target_compile_definitions(tarnvik_regex INTERFACE BOOST_REGEX_STANDALONE)

# GoogleTest, from the sources of the googletest package.
set(TARNVIK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${TARNVIK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/deps/googletest EXCLUDE_FROM_ALL SYSTEM)
