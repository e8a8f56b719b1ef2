# Module helpers.
#
# A module is one directory and one OBJECT library. Its sources are the *.cc
# files of the directory (not tests/ or bench/), its public include root is the
# repository root, so headers are included as "sonaro/core/log.h".
#
# OBJECT libraries do not hand their objects on to the consumers of their
# consumers, so every module records its module dependencies and
# sonaro_link_modules() links the whole closure into a final binary.

set(SONARO_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# Library targets compile their sources in batches when SONARO_UNITY_BUILD is on.
function(sonaro_unity_build target)
  if(SONARO_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# Compile settings of every test program. Test sources are batched like the
# libraries, so their file-local helpers need distinct names; a folder whose
# tests cannot share a translation unit sets SONARO_TESTS_UNITY_BUILD to OFF
# before it defines its tests. Under AddressSanitizer the test sources
# themselves carry no UndefinedBehaviorSanitizer checks: their code is
# assertions and fixtures, whose checks cost a fifth of their compile time,
# while the code under test, compiled in its own libraries (linked ahead of
# the test objects, so an inline function both define comes from the
# library), keeps both. Their memory checks are calls instead of inline
# code: a quarter less to compile, and no test runs measurably longer
# (in the libraries the same calls make the suite several times slower).
function(sonaro_test_program target)
  if(NOT DEFINED SONARO_TESTS_UNITY_BUILD OR SONARO_TESTS_UNITY_BUILD)
    sonaro_unity_build(${target})
  endif()
  if(SONARO_SANITIZE STREQUAL "asan")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined,float-cast-overflow
                                              --param=asan-instrumentation-with-call-threshold=0)
  endif()
endfunction()

function(sonaro_module name)
  cmake_parse_arguments(M "" "" "SOURCES;MODULES;LIBS;SYSTEM_LIBS" ${ARGN})
  if(NOT M_SOURCES)
    file(GLOB M_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  endif()
  add_library(${name} OBJECT ${M_SOURCES})
  sonaro_unity_build(${name})
  target_include_directories(${name} PUBLIC ${SONARO_ROOT})
  foreach(dep IN LISTS M_MODULES)
    target_link_libraries(${name} PUBLIC ${dep})
  endforeach()
  target_link_libraries(${name} PUBLIC ${M_LIBS} Threads::Threads)
  set_property(GLOBAL PROPERTY SONARO_MODULE_DEPS_${name} ${M_MODULES})
endfunction()

# Drops from the list in <var> every file whose name one of the files given
# after it has: the legacy generation's own file replaces the shared one.
function(sonaro_drop_replaced var)
  set(kept ${${var}})
  foreach(variant IN LISTS ARGN)
    get_filename_component(file_name ${variant} NAME)
    list(FILTER kept EXCLUDE REGEX "/${file_name}$")
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# The legacy generation's build of a shared module: the *.cc files of
# SOURCE_DIR (a module directory under the repository root) but those named
# in EXCLUDE, plus the legacy generation's own files in VARIANT_DIRS
# (directories under sorvik0/) and SOURCES. A variant file replaces the
# shared file of the same name, as does a file in REPLACED_BY (built by
# another legacy module). Everything is compiled with SONARO_LEGACY=1, which
# puts every name into the inline namespace `legacy` (sonaro/core/profile.h).
# The definition is private: consumers that include the legacy headers set
# it themselves, so one program can hold translation units of both
# generations.
function(sonaro_legacy_module name)
  cmake_parse_arguments(M "" "SOURCE_DIR" "EXCLUDE;VARIANT_DIRS;REPLACED_BY;SOURCES;MODULES;LIBS" ${ARGN})
  file(GLOB shared CONFIGURE_DEPENDS ${SONARO_ROOT}/${M_SOURCE_DIR}/*.cc)
  set(variants "")
  foreach(dir IN LISTS M_VARIANT_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${SONARO_ROOT}/${dir}/*.cc)
    list(APPEND variants ${found})
  endforeach()
  sonaro_drop_replaced(shared ${variants} ${M_REPLACED_BY})
  foreach(excluded IN LISTS M_EXCLUDE)
    list(FILTER shared EXCLUDE REGEX "/${excluded}$")
  endforeach()
  sonaro_module(${name} SOURCES ${shared} ${variants} ${M_SOURCES} MODULES ${M_MODULES} LIBS ${M_LIBS})
  target_compile_definitions(${name} PRIVATE SONARO_LEGACY=1)
  set_property(GLOBAL APPEND PROPERTY SONARO_LEGACY_TARGETS ${name})
endfunction()

# Collects the transitive closure of modules into out_var (dependencies last).
function(_sonaro_closure out_var)
  set(result "")
  set(stack ${ARGN})
  while(stack)
    list(POP_FRONT stack m)
    if(m IN_LIST result)
      continue()
    endif()
    list(APPEND result ${m})
    get_property(deps GLOBAL PROPERTY SONARO_MODULE_DEPS_${m})
    list(APPEND stack ${deps})
  endwhile()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# Links the objects of the given modules and of everything they depend on.
function(sonaro_link_modules target)
  _sonaro_closure(mods ${ARGN})
  foreach(m IN LISTS mods)
    get_target_property(type ${m} TYPE)
    if(type STREQUAL "OBJECT_LIBRARY")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:${m}>)
    endif()
    target_link_libraries(${target} PRIVATE ${m})
  endforeach()
endfunction()

# One instruction-set build of a module's kernels: a SHARED library of
# SOURCES compiled with OPTIONS and DEFINE, exporting only the C++ names that
# match EXPORTS (version script), so Eigen and standard-library code built
# for a wider set never stands in for another build's at link or load time.
#   sonaro_isa_library(<target> SOURCES ... DEFINE <name=value>...
#                      EXPORTS <pattern>... OPTIONS <flag>... [UNITY]
#                      [ONE_LEVEL <first level's target> <its namespace> <shim>])
# ThreadSanitizer builds look for races, which are the same at every level
# of one source: there a library given ONE_LEVEL is only <shim>, compiled
# with DEFINE and SONARO_ISA_BASE=<its namespace>, whose factories hand out
# the first level's classes, so the kernels are compiled once, not once per
# level.
function(sonaro_isa_library target)
  cmake_parse_arguments(I "UNITY" "" "SOURCES;DEFINE;EXPORTS;OPTIONS;ONE_LEVEL" ${ARGN})
  set(lender "")
  if(SONARO_SANITIZE STREQUAL "tsan" AND I_ONE_LEVEL)
    list(GET I_ONE_LEVEL 0 lender)
    list(GET I_ONE_LEVEL 1 lender_ns)
    list(GET I_ONE_LEVEL 2 shim)
    set(I_SOURCES ${shim})
    set(I_OPTIONS "")
    set(I_UNITY OFF)
    list(APPEND I_DEFINE SONARO_ISA_BASE=${lender_ns})
  endif()
  add_library(${target} SHARED ${I_SOURCES})
  if(lender)
    target_link_libraries(${target} PRIVATE ${lender})
  endif()
  if(I_UNITY)
    # One batch: the kernels share most of their Eigen instantiations, which
    # every batch would compile again.
    sonaro_unity_build(${target})
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE 0)
  endif()
  target_compile_definitions(${target} PRIVATE ${I_DEFINE})
  target_compile_options(${target} PRIVATE ${I_OPTIONS} -fno-semantic-interposition)
  target_include_directories(${target} PRIVATE ${SONARO_ROOT})
  target_link_libraries(${target} PRIVATE Eigen3::Eigen)
  list(JOIN I_EXPORTS "; " patterns)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(WRITE ${map} "{\n  global: extern \"C++\" { ${patterns}; };\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# A platform stand-in that must exist once per process (allocator, runtime):
# a SHARED library whose symbols are hidden unless marked for export. The
# objects of MODULES are linked into it; consumers link it as a library, so
# it may be named in MODULES or LIBS of other modules and tests. Modules its
# public headers need (their code inlined or instantiated by consumers) go
# in PUBLIC_MODULES: they are linked in and handed on to consumers too.
function(sonaro_shared_library name)
  cmake_parse_arguments(M "" "" "SOURCES;MODULES;PUBLIC_MODULES;LIBS" ${ARGN})
  if(NOT M_SOURCES)
    file(GLOB M_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  endif()
  add_library(${name} SHARED ${M_SOURCES})
  sonaro_unity_build(${name})
  target_include_directories(${name} PUBLIC ${SONARO_ROOT})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  sonaro_link_modules(${name} ${M_MODULES} ${M_PUBLIC_MODULES})
  target_link_libraries(${name} PUBLIC ${M_LIBS} Threads::Threads)
  # clang links the sanitizer runtimes into executables only.
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND SONARO_SANITIZE))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(GLOBAL PROPERTY SONARO_MODULE_DEPS_${name} "${M_PUBLIC_MODULES}")
endfunction()

# One test executable per module: every tests/*_test.cc of the directory.
# Tests run in a fresh temporary working directory (see cmake/run-in-tmp.sh).
function(sonaro_module_tests module)
  cmake_parse_arguments(T "" "" "MODULES;LIBS;LABELS" ${ARGN})
  if(NOT SONARO_BUILD_TESTS)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cc)
  if(NOT srcs)
    return()
  endif()
  set(exe ${module}_tests)
  add_executable(${exe} ${srcs})
  sonaro_test_program(${exe})
  sonaro_link_modules(${exe} ${module} ${T_MODULES})
  target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE
    SONARO_SOURCE_DIR="${SONARO_ROOT}"
    SONARO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    SONARO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${exe}
           COMMAND ${SONARO_ROOT}/cmake/run-in-tmp.sh $<TARGET_FILE:${exe}>)
  set(labels ${module} ${T_LABELS})
  set_tests_properties(${exe} PROPERTIES LABELS "${labels}" TIMEOUT 900)
endfunction()

# Benchmarks: every bench/*.cc of the directory, one executable per file.
function(sonaro_module_benchmarks module)
  cmake_parse_arguments(B "" "" "MODULES;LIBS" ${ARGN})
  if(NOT SONARO_BUILD_BENCHMARKS)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cc)
  foreach(src IN LISTS srcs)
    get_filename_component(stem ${src} NAME_WE)
    set(exe bench_${stem})
    add_executable(${exe} ${src})
    sonaro_link_modules(${exe} ${module} ${B_MODULES})
    target_link_libraries(${exe} PRIVATE ${B_LIBS} benchmark::benchmark)
    target_compile_definitions(${exe} PRIVATE
      SONARO_SOURCE_DIR="${SONARO_ROOT}" SONARO_BINARY_DIR="${CMAKE_BINARY_DIR}")
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  endforeach()
endfunction()

# Links the allocation-failure seam (sonaro/core/tests/allocation_failure/allocation_failure.h) into
# a test program. Its allocator runs before the sanitizer has started, so it is
# compiled without instrumentation.
# A test program on the failing allocator: a program of its own, since the
# seam replaces the allocator of everything it links. Links, definitions and
# dependencies of its own the caller adds. COST (optional): its seconds, so a
# long walk starts first.
function(sonaro_allocation_failure_tests name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT;COST" "SOURCES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  sonaro_allocation_failure_seam(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${SONARO_ROOT})
  add_test(NAME ${name} COMMAND ${SONARO_ROOT}/cmake/run-in-tmp.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT})
  if(A_COST)
    set_tests_properties(${name} PROPERTIES COST ${A_COST})
  endif()
endfunction()

function(sonaro_allocation_failure_seam target)
  set(seam ${SONARO_ROOT}/sonaro/core/tests/allocation_failure/allocation_failure.cc)
  target_sources(${target} PRIVATE ${seam})
  set_source_files_properties(${seam} TARGET_DIRECTORY ${target} PROPERTIES
    COMPILE_OPTIONS "-fno-sanitize=all" SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
