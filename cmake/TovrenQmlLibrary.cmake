# tovren_add_qml_library(<target> URI <uri>
#     [IMPORTS ...] [DEPENDENCIES ...] [SOURCES ...] [QML_FILES ...] [RESOURCES ...]
#     [SHADERS ...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [BYTECODE_ONLY])
# One static library holding one QML module (plugin <target>plugin), found under
# qrc:/qt/qml/<uri as a path>/. QML files in subfolders sit at the module's root, so
# that they see each other; shaders are baked into the module's folder. BYTECODE_ONLY
# compiles the module's QML to byte code, not C++.
function(tovren_add_qml_library target)
  cmake_parse_arguments(Q "BYTECODE_ONLY" "URI"
    "IMPORTS;DEPENDENCIES;SOURCES;QML_FILES;RESOURCES;SHADERS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  string(REPLACE "." "/" module_path "${Q_URI}")

  foreach(file IN LISTS Q_QML_FILES)
    get_filename_component(name "${file}" NAME)
    if(NOT name STREQUAL file)
      set_source_files_properties("${file}" PROPERTIES QT_RESOURCE_ALIAS "${name}")
    endif()
  endforeach()

  set(module_args)
  foreach(list IN ITEMS IMPORTS DEPENDENCIES SOURCES QML_FILES RESOURCES)
    if(Q_${list})
      list(APPEND module_args ${list} ${Q_${list}})
    endif()
  endforeach()
  qt_add_library(${target} STATIC)
  qt_add_qml_module(${target} URI ${Q_URI} VERSION 1.0 RESOURCE_PREFIX /qt/qml ${module_args})
  if(Q_SHADERS)
    qt_add_shaders(${target} "${target}_shaders" PREFIX /qt/qml/${module_path} FILES ${Q_SHADERS})
  endif()
  if(Q_BYTECODE_ONLY)
    set_target_properties(${target} PROPERTIES QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
  endif()

  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/app)
  # The generated type registration includes the headers by their names alone.
  set(header_dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(file IN LISTS Q_SOURCES)
    get_filename_component(dir "${file}" DIRECTORY)
    if(dir)
      list(APPEND header_dirs ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES header_dirs)
  target_include_directories(${target} PRIVATE ${header_dirs})
  target_link_libraries(${target} PUBLIC ${Q_PUBLIC_LIBS} PRIVATE ${Q_PRIVATE_LIBS})
endfunction()
