# What the Windows cross-build stands on. Debian packs no MinGW build of Boost, fmt, GoogleTest
# or ICU, so the header-only parts come from the host's headers and the rest is compiled here.

add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
  WIN32_LEAN_AND_MEAN BOOST_ALL_NO_LIB)

# The host's Boost and fmt headers, without the rest of the host's /usr/include (glibc's headers
# would shadow MinGW's).
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(dir boost fmt)
  if(NOT EXISTS ${host_headers}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${host_headers}/${dir} SYMBOLIC)
  endif()
endforeach()

add_library(host_headers INTERFACE)
target_include_directories(host_headers SYSTEM INTERFACE ${host_headers})

# Boost.JSON and Boost.URL compiled from their src.hpp; Asio and the rest header-only.
add_library(boost_src STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_src.cpp)
target_link_libraries(boost_src PUBLIC host_headers ws2_32 mswsock)
add_library(Boost::json ALIAS boost_src)
add_library(Boost::url ALIAS boost_src)
add_library(Boost::headers ALIAS boost_src)

add_library(fmt_header_only INTERFACE)
target_compile_definitions(fmt_header_only INTERFACE FMT_HEADER_ONLY)
target_link_libraries(fmt_header_only INTERFACE host_headers)
add_library(fmt::fmt ALIAS fmt_header_only)

find_package(Threads REQUIRED)

# libgcrypt from libgcrypt-mingw-w64-dev, under the name pkg-config gives it on Linux; the static
# archives, so velundar.exe needs no DLL beside it.
find_library(GCRYPT_ARCHIVE NAMES libgcrypt.a REQUIRED)
find_library(GPG_ERROR_ARCHIVE NAMES libgpg-error.a REQUIRED)
add_library(PkgConfig::GCRYPT STATIC IMPORTED)
set_target_properties(PkgConfig::GCRYPT PROPERTIES IMPORTED_LOCATION ${GCRYPT_ARCHIVE}
  INTERFACE_LINK_LIBRARIES "${GPG_ERROR_ARCHIVE};ws2_32")

if(VELUNDAR_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main gmock gmock_main)
    target_compile_options(${t} PRIVATE -w)
  endforeach()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/icu.cmake)
