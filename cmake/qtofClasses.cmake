# Libraries that serve classes, and the programs that create them.
#
# Every shared library is built into <build>/lib. A library that registers
# classes as it loads is marked with qtof_serves_classes(<target>): after each
# link, registerClasses loads it and writes <library>.classes beside it, from
# which the class registry of any process finds (and loads) the library of a
# class that nothing in the process registered, so that no program links a
# library only for its classes.
#
# qtof_uses_classes(<program> <library targets...>) names the libraries whose
# classes a program creates without linking them: they are built with the
# program (make run and the other targets build only what they run), and the
# program finds their file names in QTOF_CLASS_LIBRARIES (":"-separated), for
# its check of the classes it can create.
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

function(qtof_serves_classes target)
    add_dependencies(${target} registerClasses)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND registerClasses $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.classes
        VERBATIM)
endfunction()

function(qtof_uses_classes target)
    add_dependencies(${target} ${ARGN})
    set(names "")
    foreach(library IN LISTS ARGN)
        if(names)
            string(APPEND names ":")
        endif()
        string(APPEND names "$<TARGET_FILE_NAME:${library}>")
    endforeach()
    target_compile_definitions(${target} PRIVATE QTOF_CLASS_LIBRARIES="${names}")
endfunction()

# <target>_interface: what a program that creates the library's classes
# through the registry compiles against (the library's include folders),
# without linking the library.
function(qtof_class_interface target)
    add_library(${target}_interface INTERFACE)
    target_include_directories(${target}_interface INTERFACE
        $<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()
