# The layers of the program, lowest first. A layer may include headers of the layers below it and
# of its own, never of one above; the layers below the shell use Qt Core only and name no widget.
set(VELKAR_LAYERS common devices core collect maintain shell app)
set(VELKAR_LAYERS_WITHOUT_WIDGETS common devices core collect maintain)

# velkar_check_layer(<target> <folder> <layer it may include>...)
# Checks, before <target> is built and again whenever one of the folder's files changes, that the
# files in <folder> include nothing from another layer than those named, and for a layer below
# the shell that they include no Qt header but Qt Core's and name no widget.
function(velkar_check_layer target folder)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS
         "${PROJECT_SOURCE_DIR}/${folder}/*.h" "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
    set(forbidden ${VELKAR_LAYERS})
    list(REMOVE_ITEM forbidden ${ARGN})
    get_target_property(core_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
    set(core_only OFF)
    if(folder IN_LIST VELKAR_LAYERS_WITHOUT_WIDGETS)
        set(core_only ON)
    endif()
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.layer-checked")
    add_custom_command(
        OUTPUT "${stamp}"
        COMMAND ${CMAKE_COMMAND} "-DFILES=${files}" "-DFORBIDDEN=${forbidden}"
                "-DCORE_ONLY=${core_only}" "-DQT_CORE_INCLUDES=${core_includes}"
                "-DLAYER=${folder}" "-DSTAMP=${stamp}"
                -P "${PROJECT_SOURCE_DIR}/cmake/CheckLayer.cmake"
        DEPENDS ${files} "${PROJECT_SOURCE_DIR}/cmake/CheckLayer.cmake"
        COMMENT "Checking the includes of the layer ${folder}"
        VERBATIM)
    add_custom_target(${target}_layer DEPENDS "${stamp}")
    add_dependencies(${target} ${target}_layer)
endfunction()

# The libraries of each layer, by the layer's name.
set(VELKAR_LAYER_LIBRARIES_common velkar_common)
set(VELKAR_LAYER_LIBRARIES_devices velkar_devices velkar_devices_virtual velkar_devices_controls)
set(VELKAR_LAYER_LIBRARIES_core velkar_core)
set(VELKAR_LAYER_LIBRARIES_collect velkar_collect)
set(VELKAR_LAYER_LIBRARIES_maintain velkar_maintain)
set(VELKAR_LAYER_LIBRARIES_shell velkar_shell)
set(VELKAR_LAYER_LIBRARIES_app velkar_program)

# velkar_check_test_layer(<folder of tests> <layer it may use>...)
# The tests of a layer stay in it: the files of <folder> (below tests/) include nothing of
# another layer than those named, and no test target of the folder links a library of another
# one. Called at the end of the folder's CMakeLists.txt, when its targets exist.
function(velkar_check_test_layer folder)
    set(forbidden ${VELKAR_LAYERS})
    list(REMOVE_ITEM forbidden ${ARGN})
    set(forbidden_libraries "")
    foreach(layer IN LISTS forbidden)
        list(APPEND forbidden_libraries ${VELKAR_LAYER_LIBRARIES_${layer}})
    endforeach()
    get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(libraries ${target} LINK_LIBRARIES)
        foreach(library IN LISTS libraries)
            if(library IN_LIST forbidden_libraries)
                message(FATAL_ERROR "tests/${folder}: ${target} links ${library}, a layer above "
                                    "the one it tests (it may use: ${ARGN})")
            endif()
        endforeach()
        velkar_check_layer(${target} tests/${folder} ${ARGN})
    endforeach()
endfunction()
