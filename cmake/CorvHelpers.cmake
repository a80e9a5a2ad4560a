# Build helpers shared by every target: one warning list for the library, a looser one for tests.

# A function of a file's own is in an anonymous namespace or static, a cast keeps const, an #if names only macros
# that are defined: CORV_STRICT_WARNINGS, which the library's and the driver's sources and the library's tests take.
set(CORV_STRICT_WARNINGS -Wmissing-declarations -Wcast-qual -Wundef)
set(CORV_WARNINGS -Wall -Wextra -Wnon-virtual-dtor ${CORV_STRICT_WARNINGS})
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND CORV_WARNINGS -Wshadow=local)
endif()
set(CORV_TEST_WARNINGS -Wall -Wextra)
if(CORV_WERROR)
  list(APPEND CORV_WARNINGS -Werror)
  list(APPEND CORV_TEST_WARNINGS -Werror)
endif()

set(CORV_SANITIZE_FLAGS "")
if(CORV_FUZZ)
  # Coverage instrumentation for the whole library, so the fuzzers see inside it.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(CORV_SANITIZER)
  string(REPLACE ";" "," _corv_san "${CORV_SANITIZER}")
  set(CORV_SANITIZE_FLAGS -fsanitize=${_corv_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${CORV_SANITIZE_FLAGS})
  add_link_options(${CORV_SANITIZE_FLAGS})
endif()

# corv_add_object_library(NAME DIR...): an object library of every source of the given folders.
# A platform folder `mac/` beside a subsystem's sources is part of it on this platform.
function(corv_add_object_library name)
  set(_srcs "")
  foreach(dir ${ARGN})
    file(GLOB _found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/mac/*.cpp)
    list(APPEND _srcs ${_found})
  endforeach()
  add_library(${name} OBJECT ${_srcs})
  target_compile_options(${name} PRIVATE ${CORV_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# corv_add_test(NAME LIBRARY DIR...): one GoogleTest binary over every *Test.cpp of the folders.
function(corv_add_test name lib)
  set(_srcs "")
  foreach(dir ${ARGN})
    file(GLOB _found CONFIGURE_DEPENDS ${dir}/*Test.cpp)
    list(APPEND _srcs ${_found})
  endforeach()
  add_executable(${name} ${_srcs})
  target_compile_options(${name} PRIVATE ${CORV_TEST_WARNINGS})
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>" GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
