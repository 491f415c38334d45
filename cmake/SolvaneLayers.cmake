# The client's libraries are layers: each owns one folder below an include root, and its files include headers
# only from its own folder and from the libraries it links directly. solvane_layer() registers a target;
# solvane_check_layers(), called once every target exists, writes the layer manifest, refuses a cycle among the
# layers at configure time and adds the build step that checks every include (cmake/CheckLayers.cmake).

# solvane_layer(<target> ROOT <include root> FOLDER <folder below the root, or . for the root's own files>)
function(solvane_layer target)
    cmake_parse_arguments(arg "" "ROOT;FOLDER" "" ${ARGN})
    set_property(GLOBAL APPEND PROPERTY SOLVANE_LAYERS ${target})
    set_property(GLOBAL PROPERTY SOLVANE_LAYER_ROOT_${target} ${arg_ROOT})
    set_property(GLOBAL PROPERTY SOLVANE_LAYER_FOLDER_${target} ${arg_FOLDER})
endfunction()

# solvane_layer_library(<target> FOLDER <folder, or . for the root's own files> SOURCES <files below the folder>
#                       DEPS <libraries>): a static library of one folder below the current source folder, which is
# its include root, registered as a layer.
function(solvane_layer_library target)
    cmake_parse_arguments(arg "" "FOLDER" "SOURCES;DEPS" ${ARGN})
    list(TRANSFORM arg_SOURCES PREPEND ${arg_FOLDER}/)
    add_library(${target} STATIC ${arg_SOURCES})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${arg_DEPS})
    solvane_warnings(${target})
    solvane_layer(${target} ROOT ${CMAKE_CURRENT_SOURCE_DIR} FOLDER ${arg_FOLDER})
endfunction()

# The registered layers that <target> links directly.
function(_solvane_layer_deps target layers out)
    get_target_property(links ${target} LINK_LIBRARIES)
    set(deps)
    if(links)
        foreach(link IN LISTS links)
            if(link IN_LIST layers)
                list(APPEND deps ${link})
            endif()
        endforeach()
    endif()
    set(${out} ${deps} PARENT_SCOPE)
endfunction()

# Depth-first walk that stops configuring at the first cycle; each layer is walked once.
function(_solvane_layer_visit target layers path)
    if(target IN_LIST path)
        list(APPEND path ${target})
        list(JOIN path " -> " cycle)
        message(FATAL_ERROR "The layers link in a circle: ${cycle}")
    endif()
    get_property(done GLOBAL PROPERTY SOLVANE_LAYERS_WALKED)
    if(target IN_LIST done)
        return()
    endif()
    list(APPEND path ${target})
    _solvane_layer_deps(${target} "${layers}" deps)
    foreach(dep IN LISTS deps)
        _solvane_layer_visit(${dep} "${layers}" "${path}")
    endforeach()
    set_property(GLOBAL APPEND PROPERTY SOLVANE_LAYERS_WALKED ${target})
endfunction()

function(solvane_check_layers)
    get_property(layers GLOBAL PROPERTY SOLVANE_LAYERS)
    set(manifest "")
    set(sources)
    set(folders)
    foreach(target IN LISTS layers)
        get_property(root GLOBAL PROPERTY SOLVANE_LAYER_ROOT_${target})
        get_property(folder GLOBAL PROPERTY SOLVANE_LAYER_FOLDER_${target})
        if("${root}/${folder}" IN_LIST folders)
            message(FATAL_ERROR "Two layers own ${root}/${folder}")
        endif()
        list(APPEND folders "${root}/${folder}")
        _solvane_layer_visit(${target} "${layers}" "")
        _solvane_layer_deps(${target} "${layers}" deps)
        list(JOIN deps "," deps)
        if(deps STREQUAL "")
            set(deps "-")
        endif()
        string(APPEND manifest "${target}|${root}|${folder}|${deps}\n")
        if(folder STREQUAL ".")
            file(GLOB files CONFIGURE_DEPENDS ${root}/*.h ${root}/*.cpp)
        else()
            file(GLOB_RECURSE files CONFIGURE_DEPENDS ${root}/${folder}/*.h ${root}/${folder}/*.cpp)
        endif()
        list(APPEND sources ${files})
    endforeach()
    # Rewritten only when it changes, so that configuring again does not rerun the check.
    set(manifest_file ${CMAKE_BINARY_DIR}/layers.txt)
    file(WRITE ${manifest_file}.new "${manifest}")
    configure_file(${manifest_file}.new ${manifest_file} COPYONLY)

    set(stamp ${CMAKE_BINARY_DIR}/layers.checked)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest_file} -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${manifest_file} ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake ${sources}
        COMMENT "Checking that every include runs down the layers"
        VERBATIM)
    add_custom_target(solvane_layers ALL DEPENDS ${stamp})
endfunction()
