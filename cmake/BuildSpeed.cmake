# Build-time levers that change nothing the programs do. Included before any target is made.

# lld links the hundred-odd test programs with their debug info in a fraction of the default
# linker's time.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld NELVIK_HAVE_LLD)
if(NELVIK_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Line tables only: backtraces and sanitizer reports still name file and line; the objects lose
# what a debugger needs to show variables. CI builds this way (.ci/run).
option(NELVIK_LINE_TABLES_ONLY "Emit line tables only (-g1) instead of full debug info" OFF)
if(NELVIK_LINE_TABLES_ONLY)
  add_compile_options(-g1)
endif()

# Each target compiles its sources in batches of eight, one file to the compiler: Qt's headers
# are read once a batch instead of once a source, which takes more than half off the app
# library's compile. Names that a source keeps to itself must therefore differ between the
# sources of a target.
option(NELVIK_UNITY_BUILD "Compile each target's sources in batches" ON)
if(NELVIK_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
  # GCC takes a source's own anonymous types, met in a batch, for a header's.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# Precompiled Qt headers (cmake/precompiled_headers.h) for the app library and the tests (not
# the benchmarks: some link libraries whose flags, like -pthread, a precompiled header refuses).
# With full debug info GCC gains nothing from them (it writes the debug info of every
# precompiled declaration into each object), and ccache cannot cache compiles that use them
# without relaxing its checks. With line tables they save about a fifth of an app file's
# compile, but a test that links a library adding such flags then fails to build, so they are
# off unless asked for.
set(nelvik_pch_default OFF)
option(NELVIK_PRECOMPILED_HEADERS "Precompile the common Qt headers" ${nelvik_pch_default})

# The precompiled headers are made once, in a target of their own that has Qt's include
# directories but none of its per-module macros (QT_WIDGETS_LIB, ...): GCC takes a precompiled
# header only where every macro it was made with is defined alike, and the users link different
# Qt modules. QtCore's macros are common to all of them.
if(NELVIK_PRECOMPILED_HEADERS)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/precompiled_headers.cpp
    CONTENT "// Compiled only to make the precompiled headers.\n")
  add_library(nelvik_precompiled_headers OBJECT ${CMAKE_BINARY_DIR}/precompiled_headers.cpp)
  target_link_libraries(nelvik_precompiled_headers PRIVATE Qt6::Core)
  nelvik_warnings(nelvik_precompiled_headers) # -Wpedantic changes predefined macros
  target_include_directories(nelvik_precompiled_headers SYSTEM PRIVATE
    $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:Qt6::Network,INTERFACE_INCLUDE_DIRECTORIES>)
  target_precompile_headers(nelvik_precompiled_headers PRIVATE ${CMAKE_CURRENT_LIST_DIR}/precompiled_headers.h)
endif()

# nelvik_precompiled_headers(target): the target compiles with those precompiled headers (same
# compiler flags; GCC refuses a mismatch, and -Werror makes that an error).
function(nelvik_precompiled_headers target)
  if(NELVIK_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM nelvik_precompiled_headers)
  endif()
endfunction()

# AUTOMOC hands moc the compiler's own include directories with the target's; a wrapper drops
# them (cmake/moc-own-includes.sh.in). Applied to every target by nelvik_moc_own_includes().
set(NELVIK_MOC_EXECUTABLE "")
if(TARGET Qt6::moc)
  foreach(property IMPORTED_LOCATION IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_RELWITHDEBINFO
      IMPORTED_LOCATION_NOCONFIG)
    get_target_property(location Qt6::moc ${property})
    if(location AND NOT NELVIK_MOC_EXECUTABLE)
      set(NELVIK_MOC_EXECUTABLE ${location})
    endif()
  endforeach()
endif()
if(NELVIK_MOC_EXECUTABLE)
  set(dropped)
  foreach(dir ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    list(APPEND dropped "-I${dir}")
  endforeach()
  list(JOIN dropped "|" NELVIK_MOC_DROPPED_ARGS)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/moc-own-includes.sh.in
    ${CMAKE_BINARY_DIR}/moc-own-includes.sh @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

function(nelvik_moc_own_includes dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc AND NELVIK_MOC_EXECUTABLE)
      set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${CMAKE_BINARY_DIR}/moc-own-includes.sh)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    nelvik_moc_own_includes(${subdir})
  endforeach()
endfunction()
