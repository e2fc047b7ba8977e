# Helpers that turn a source folder into a subsystem library, its tests into
# one GoogleTest executable per folder, and its benchmarks into one binary.

# mt_subsystem(name folder DEPS ...): static library mt_<name> from the
# folder's *.cpp and detail/*.cpp. A folder with no sources yet becomes an
# interface library, so the dependency graph holds from the first day.
function(mt_subsystem name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/detail/*.cpp)
  # A program's entry point is never part of its library.
  list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${dir}/main.cpp)
  if(sources)
    add_library(mt_${name} STATIC ${sources})
    target_include_directories(mt_${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(mt_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(mt_${name} INTERFACE)
    target_include_directories(mt_${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(mt_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# mt_tests(label folder [NAME name] LIBS ...): tests/<folder>/*_test.cpp
# become one executable <name>_tests (name defaults to the label) labelled
# <label>; tests/<folder>/*_dbtest.cpp become a second one, <name>_dbtests,
# labelled <label>-db, that needs the throwaway PostgreSQL cluster (fixture
# "testdb"; they take turns, since the application's tests reset the demo
# data that the others read); tests/<folder>/*_printtest.cpp become
# <name>_printtests,
# labelled <label>-print, that need the private print server (fixture
# "testprinter"); they run one at a time, since they read back what the
# shared queues wrote; tests/<folder>/*_proxytest.cpp become
# <name>_proxytests, labelled <label>-proxy, that need the test cluster and
# the SOCKS5 and HTTP proxies of scripts/testproxy (fixture "testproxy",
# which holds "testdb").
function(mt_tests label dir)
  cmake_parse_arguments(ARG "" "NAME" "LIBS" ${ARGN})
  if(NOT ARG_NAME)
    set(ARG_NAME ${label})
  endif()
  file(GLOB unit CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  file(GLOB db CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_dbtest.cpp)
  file(GLOB print CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_printtest.cpp)
  file(GLOB proxy CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_proxytest.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/support/*.cpp)
  if(unit)
    add_executable(${ARG_NAME}_tests ${unit} ${support})
    target_link_libraries(${ARG_NAME}_tests PRIVATE ${ARG_LIBS} mt_testsupport GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${ARG_NAME}_tests
      PROPERTIES LABELS ${label}
      ENVIRONMENT_MODIFICATION QT_QPA_PLATFORM=set:offscreen
      DISCOVERY_TIMEOUT 60)
  endif()
  if(db)
    add_executable(${ARG_NAME}_dbtests ${db} ${support})
    target_link_libraries(${ARG_NAME}_dbtests PRIVATE ${ARG_LIBS} mt_testsupport GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${ARG_NAME}_dbtests
      PROPERTIES LABELS ${label}-db
      FIXTURES_REQUIRED testdb
      ENVIRONMENT "TESTDB_ENV=${MT_TESTDB_DIR}/env"
      ENVIRONMENT_MODIFICATION QT_QPA_PLATFORM=set:offscreen
      RESOURCE_LOCK testdb-data
      DISCOVERY_TIMEOUT 60)
  endif()
  if(print)
    add_executable(${ARG_NAME}_printtests ${print} ${support})
    target_link_libraries(${ARG_NAME}_printtests PRIVATE ${ARG_LIBS} mt_testsupport GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${ARG_NAME}_printtests
      PROPERTIES LABELS ${label}-print
      FIXTURES_REQUIRED testprinter
      RESOURCE_LOCK testprinter
      ENVIRONMENT "TESTPRINTER_ENV=${MT_TESTPRINTER_DIR}/env"
      ENVIRONMENT_MODIFICATION QT_QPA_PLATFORM=set:offscreen
      DISCOVERY_TIMEOUT 60)
  endif()
  if(proxy)
    add_executable(${ARG_NAME}_proxytests ${proxy} ${support})
    target_link_libraries(${ARG_NAME}_proxytests PRIVATE ${ARG_LIBS} mt_testsupport GTest::gtest_main GTest::gmock)
    # One fixture only (a discovered test takes no list of them): the
    # proxies' fixture itself holds the test cluster's (tests/CMakeLists.txt).
    gtest_discover_tests(${ARG_NAME}_proxytests
      PROPERTIES LABELS ${label}-proxy
      FIXTURES_REQUIRED testproxy
      ENVIRONMENT "TESTDB_ENV=${MT_TESTDB_DIR}/env"
      # Database tests stop and start the cluster's server.
      RESOURCE_LOCK testdb-data
      ENVIRONMENT_MODIFICATION QT_QPA_PLATFORM=set:offscreen
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
