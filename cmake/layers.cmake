# Layers that point one way: core <- win <- service, desktop, text, hooklib, selectlib <- app.
# Each layer's headers are reachable only through an include root of its own that holds one link,
# named like the folder, to that folder. A target sees the roots of the layers it links and no
# others, so an include that points up (say "app/..." from service/) fails to compile.
set(QUILLON_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)

# The include root of folder <folder>: <build>/layers/<folder>/<folder> -> <source>/<folder>.
function(quillon_layer_root folder out)
  set(root ${QUILLON_LAYER_ROOTS}/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# A static library of the layer <folder> from its .cpp files (and its subfolders', but EXCLUDE), seeing its own folder and what
# it links (LINKS, public: a layer's headers may use the layers below it).
function(quillon_layer_library target folder)
  cmake_parse_arguments(L "" "" "LINKS;SYSTEM_LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp
    ${CMAKE_SOURCE_DIR}/${folder}/*/*.cpp)
  foreach(file ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${folder}/${file})
  endforeach()
  add_library(${target} STATIC ${sources})
  quillon_layer_root(${folder} root)
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${L_LINKS} ${L_SYSTEM_LIBS})
endfunction()
