include(${CMAKE_CURRENT_LIST_DIR}/UnitySkip.cmake)

# zym_unity_alone(source...)
# Marks the sources named in ZYM_UNITY_ALONE to be compiled alone in a unity
# build. Call it in the folder that adds the target.
function(zym_unity_alone)
  foreach(src ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    if(rel IN_LIST ZYM_UNITY_ALONE)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# zym_library(NAME [DEPS lib...])
# A static library from every *.cpp in the calling folder (not its subfolders).
# A folder without sources yet still yields a linkable library.
function(zym_library NAME)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND srcs ${ARG_SOURCES})
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_empty.cpp)
    file(WRITE ${stub} "// ${NAME} has no sources yet\n")
    set(srcs ${stub})
  endif()
  zym_unity_alone(${srcs})
  add_library(${NAME} STATIC ${srcs})
  target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${NAME} PUBLIC ${ARG_DEPS})
  set_target_properties(${NAME} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # The fuzz targets link only the libraries without Qt: the window
  # libraries need no coverage counters.
  if(ZYM_FUZZ AND NAME MATCHES "_ui$")
    target_compile_options(${NAME} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  # The lock discipline of the libraries is checked by clang; a missing lock
  # is a build error, not a warning.
  if(ZYM_THREAD_SAFETY_ANALYSIS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${NAME} PRIVATE -Wthread-safety -Werror=thread-safety)
  endif()
endfunction()

# Every library without Qt, for tests, benchmarks and fuzz targets.
set(ZYM_CORE_LIBS zym_online zym_meters zym_reports zym_alarms zym_analysis zym_editors zym_config zym_logicals zym_datafiles zym_trend zym_model zym_expr zym_common_client
    zym_common zym_platform zym_gatherd_engine CACHE INTERNAL "")
