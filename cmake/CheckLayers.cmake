# Run as a test (cmake -P, SOURCE_DIR set): fails on any include from a lower folder of src/ to a higher
# one, so the layers keep running one way. A folder may include its own rank and every rank below it.
#   platform < state < services < actions, widgets < transfer < levels, photos < browser < app < web
# tools/ (the emulator, the picture writer) sits beside the platform: it may use only the platform.
set(ranks
  platform 0  tools 0
  state 1
  services 2
  actions 3  widgets 3
  transfer 4
  levels 5  photos 5
  browser 6
  app 7
  web 8)

function(rank_of folder out)
  list(FIND ranks "${folder}" at)
  if(at EQUAL -1)
    set(${out} "" PARENT_SCOPE)
  else()
    math(EXPR at "${at} + 1")
    list(GET ranks ${at} rank)
    set(${out} ${rank} PARENT_SCOPE)
  endif()
endfunction()

set(faults "")
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp"
     "${SOURCE_DIR}/tools/*.h" "${SOURCE_DIR}/tools/*.cpp")
foreach(file IN LISTS files)
  string(REGEX MATCH "^(src|tools)/([^/]+)" top "${file}")
  set(folder "${CMAKE_MATCH_2}")
  if(CMAKE_MATCH_1 STREQUAL "tools")
    set(folder tools)
  endif()
  rank_of("${folder}" own)
  if(own STREQUAL "")
    continue()  # src/main.cpp ties every layer together
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "\"([^\"/]+)/" found "${line}")
    if(NOT found)
      continue()  # a file beside this one
    endif()
    set(target "${CMAKE_MATCH_1}")
    if(target STREQUAL "cloud-emulator" OR target STREQUAL "jpeg-writer")
      set(target tools)
    endif()
    rank_of("${target}" theirs)
    if(NOT theirs STREQUAL "" AND theirs GREATER own)
      string(STRIP "${line}" line)
      list(APPEND faults "${file}: ${line} (${folder} may not include ${target})")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes that run up the layers:\n  ${text}")
endif()
