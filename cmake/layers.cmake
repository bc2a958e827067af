# Each layer compiles against an include root of its own: a folder in the build tree that holds
# one symbolic link, <root>/<layer> -> the layer's sources. A target sees another layer's headers
# only by linking to that layer's library, so an include the layer rules forbid is a build error.
#
# Every header listed among the target's sources is also compiled on its own, with the target's
# include paths and the extra libraries named after the layer (GTK for the toolkit): a header that
# no source of its own layer includes would otherwise be compiled only where everything is seen.
function(quorvel_layer target layer)
    set(root ${PROJECT_BINARY_DIR}/include/${layer})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${root}/${layer} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${root})

    get_target_property(sources ${target} SOURCES)
    set(checks "")
    foreach(source ${sources})
        if(source MATCHES "\\.hpp$")
            string(MAKE_C_IDENTIFIER ${source} id)
            set(check ${CMAKE_CURRENT_BINARY_DIR}/header_checks/${id}.cpp)
            file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${layer}/${source}\"\n")
            list(APPEND checks ${check})
        endif()
    endforeach()
    add_library(${target}_headers OBJECT ${checks})
    target_link_libraries(${target}_headers PRIVATE ${target} ${ARGN})
endfunction()
