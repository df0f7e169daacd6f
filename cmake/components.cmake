# Each subsystem is an object library ("component") built from the .cpp files
# of its folder. The core static library gathers them all; a component's
# tests can also be built alone (target carve_<name>_tests) against just the
# components it needs, which keeps the edit-build-test loop short.

set_property(GLOBAL PROPERTY carve_components "")
set_property(GLOBAL PROPERTY carve_test_sources "")

# carve_component(NAME DIR dir [DEPS component...] [LIBS lib...])
function(carve_component name)
  cmake_parse_arguments(A "" "DIR" "DEPS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)  # a component not yet written still links
    set(sources ${CMAKE_BINARY_DIR}/empty_${name}.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(carve_${name} OBJECT ${sources})
  target_link_libraries(carve_${name} PUBLIC ${A_LIBS})
  set_property(GLOBAL PROPERTY carve_deps_${name} ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY carve_components ${name})
endfunction()

# The components NAMES need, themselves included.
function(carve_component_closure out)
  set(result "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue n)
    if(NOT n IN_LIST result)
      list(APPEND result ${n})
      get_property(deps GLOBAL PROPERTY carve_deps_${n})
      list(APPEND queue ${deps})
    endif()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Links the components NAMES (and what they need) into TARGET.
function(carve_link_components target)
  carve_component_closure(all ${ARGN})
  foreach(c IN LISTS all)
    target_link_libraries(${target} PRIVATE carve_${c})
  endforeach()
endfunction()
