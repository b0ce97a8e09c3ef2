# Adds every immediate sub-folder of DIR that holds a CMakeLists.txt (and DIR itself when it has one),
# so each area owns its own CMakeLists.txt and no shared list has to be edited to add one.
function(qb_add_subdirs dir)
  set(abs ${PROJECT_SOURCE_DIR}/${dir})
  if(dir IN_LIST QB_SKIP)
    return()
  endif()
  if(EXISTS ${abs}/CMakeLists.txt)
    add_subdirectory(${abs} ${PROJECT_BINARY_DIR}/${dir})
    return()
  endif()
  file(GLOB children RELATIVE ${abs} LIST_DIRECTORIES true ${abs}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${abs}/${child})
      qb_add_subdirs(${dir}/${child})
    endif()
  endforeach()
endfunction()

# qb_test(NAME [SERIAL] SOURCES... [LIBS ...]): one GoogleTest executable, registered with CTest.
function(qb_test name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  include(GoogleTest)
  # SERIAL: each case runs with no other test beside it (whole programs talking in real time).
  set(serial "")
  if(T_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen ${serial})
endfunction()

# qb_library(NAME [DEPS ...]): a static library of every .cpp in the calling folder (an interface
# library while the folder has none yet), so adding a source file needs no edit here.
function(qb_library name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${L_DEPS} Threads::Threads)
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${L_DEPS} Threads::Threads)
  endif()
endfunction()
