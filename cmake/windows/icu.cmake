# ICU for the IDNA step, the same release as the host's: Windows' own IdnToAscii decides host
# names differently. Only the common library and the UTS 46 data are built; the source stays in
# the build folder, so it is fetched once.
set(VELUNDAR_ICU_SOURCE ${CMAKE_BINARY_DIR}/icu-source CACHE PATH "Debian's ICU source, unpacked")
if(NOT EXISTS ${VELUNDAR_ICU_SOURCE}/source/common/uts46.cpp)
  message(STATUS "Fetching Debian's ICU source into ${VELUNDAR_ICU_SOURCE}")
  execute_process(
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/fetch-icu-source.sh ${VELUNDAR_ICU_SOURCE}
    RESULT_VARIABLE icu_fetch)
  if(NOT icu_fetch EQUAL 0)
    message(FATAL_ERROR "could not fetch the ICU source")
  endif()
endif()
set(icu ${VELUNDAR_ICU_SOURCE}/source)
file(STRINGS ${icu}/common/unicode/uvernum.h icu_major REGEX "^#define U_ICU_VERSION_MAJOR_NUM ")
string(REGEX REPLACE ".* ([0-9]+).*" "\\1" icu_major "${icu_major}")

find_program(ICUPKG icupkg PATHS /usr/sbin REQUIRED)
find_program(GENCCODE genccode PATHS /usr/sbin REQUIRED)
set(icu_data ${CMAKE_BINARY_DIR}/icu-data)
add_custom_command(
  OUTPUT ${icu_data}/icudt${icu_major}l_dat.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${icu_data}
  COMMAND ${CMAKE_COMMAND} -E echo uts46.nrm > ${icu_data}/items.txt
  COMMAND ${ICUPKG} -tl -s ${icu}/data/in -a ${icu_data}/items.txt new ${icu_data}/icudt${icu_major}l.dat
  COMMAND ${GENCCODE} -q -d ${icu_data} ${icu_data}/icudt${icu_major}l.dat
  DEPENDS ${icu}/data/in/uts46.nrm
  VERBATIM)

# The data as C, outside the library's own implementation settings.
enable_language(C)
add_library(icu_data STATIC ${icu_data}/icudt${icu_major}l_dat.c)
target_include_directories(icu_data PRIVATE ${icu}/common)
target_compile_definitions(icu_data PRIVATE U_STATIC_IMPLEMENTATION
  icudt${icu_major}l_dat=icudt${icu_major}_dat)  # genccode names the array after the file
target_compile_options(icu_data PRIVATE -w -g0)

file(GLOB icu_common_sources ${icu}/common/*.cpp)
add_library(icu_uc STATIC ${icu_common_sources})
target_include_directories(icu_uc SYSTEM PUBLIC ${icu}/common)
target_compile_definitions(icu_uc PUBLIC U_STATIC_IMPLEMENTATION
  PRIVATE U_COMMON_IMPLEMENTATION U_ENABLE_DYLOAD=0)
# putil.cpp turns strict mode off for MinGW, which needs the GNU dialect; no debug information
# keeps this third-party build short.
set_target_properties(icu_uc PROPERTIES CXX_EXTENSIONS ON)
target_compile_options(icu_uc PRIVATE -w -g0)
target_link_libraries(icu_uc PUBLIC icu_data PRIVATE advapi32)
add_library(ICU::uc ALIAS icu_uc)
