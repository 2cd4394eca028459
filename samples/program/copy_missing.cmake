# cmake -DFROM=<folder> -DTO=<folder> -P copy_missing.cmake
# Copies each file of FROM into TO unless TO already holds a file of that
# name in any letter case: a template a user changed there stays as it is.
cmake_minimum_required(VERSION 3.20)
file(MAKE_DIRECTORY "${TO}")
file(GLOB present RELATIVE "${TO}" "${TO}/*")
string(TOLOWER "${present}" present)
file(GLOB offered RELATIVE "${FROM}" "${FROM}/*")
foreach(name IN LISTS offered)
  string(TOLOWER "${name}" lower)
  if(NOT lower IN_LIST present)
    file(COPY "${FROM}/${name}" DESTINATION "${TO}")
  endif()
endforeach()
