# What makes a build from nothing (CI starts with no compiler cache) quicker, kept in one
# place: lld for linking, and precompiled headers shared by every target that sees the
# same Qt modules and GoogleTest. Include this file before the first target and call
# dialogy_precompile_headers() after the last: it finds the targets itself, so a new
# library or test program needs nothing here.

find_program(DIALOGY_LLD ld.lld)
if(DIALOGY_LLD)
    set(dialogy_lld_default ON)
else()
    set(dialogy_lld_default OFF)
endif()
option(DIALOGY_USE_LLD "Link with lld, much quicker than ld.bfd" ${dialogy_lld_default})
if(DIALOGY_USE_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# Off under ccache: a cached compile cannot be reused once it reads a precompiled header
# built in another tree, and that cache is what makes an everyday build quick.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set(dialogy_pch_default OFF)
else()
    set(dialogy_pch_default ON)
endif()
option(DIALOGY_PRECOMPILE_HEADERS "Precompile the Qt, GoogleTest and standard headers most sources include"
    ${dialogy_pch_default})

# Headers most of the sources include, by the libraries a target compiles against.
set(dialogy_pch_core <algorithm> <array> <cstring> <functional> <memory> <optional> <string> <vector>
    <QByteArray> <QDir> <QFile> <QFileInfo> <QList> <QObject> <QString> <QStringList>)
set(dialogy_pch_gui <QColor> <QFont> <QGuiApplication> <QImage> <QPainter> <QPainterPath> <QTransform>)
set(dialogy_pch_widgets <QApplication> <QWidget>)
set(dialogy_pch_gtest <gtest/gtest.h>)

# The Qt modules and GoogleTest a target compiles against: its own links and what they
# pass on (a static library's private links do not reach the compile).
function(dialogy_pch_key target out)
    set(queue ${target})
    set(seen "")
    set(key "")
    while(queue)
        list(POP_FRONT queue item)
        if(item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${item})
        # Matched by name: a folder's imported targets are not seen from the top.
        if(item MATCHES "^(Qt6::(Core|Gui|Widgets|Test)|GTest::(gtest|gtest_main))$")
            string(REPLACE "gtest_main" "gtest" item ${item})
            list(APPEND key ${item})
        endif()
        if(NOT TARGET ${item})
            continue()
        endif()
        get_target_property(aliased ${item} ALIASED_TARGET)
        if(aliased)
            list(APPEND queue ${aliased})
            continue()
        endif()
        set(properties INTERFACE_LINK_LIBRARIES)
        if(item STREQUAL target)
            list(APPEND properties LINK_LIBRARIES)
        endif()
        foreach(property IN LISTS properties)
            get_target_property(links ${item} ${property})
            foreach(link IN LISTS links)
                if(link AND NOT link MATCHES "\\$<")
                    list(APPEND queue ${link})
                endif()
            endforeach()
        endforeach()
    endwhile()
    list(REMOVE_DUPLICATES key)
    # GoogleTest's header pays for itself only in the many sources of the programs on the
    # tests' own main (which brings Qt Test); the others take the header without it.
    if(NOT "Qt6::Test" IN_LIST key)
        list(REMOVE_ITEM key GTest::gtest)
    endif()
    list(SORT key)
    set(${out} "${key}" PARENT_SCOPE)
endfunction()

# One owner per key compiles the header with exactly the key's flags; the others reuse it
# (GCC checks that the macros the header sees are defined alike, and -Winvalid-pch says
# when they are not).
function(dialogy_pch_owner key out)
    string(REGEX REPLACE "[^A-Za-z0-9]+" "_" name "dialogy_pch_${key}")
    if(NOT TARGET ${name})
        set(headers ${dialogy_pch_core})
        if(key MATCHES "Qt6::Gui")
            list(APPEND headers ${dialogy_pch_gui})
        endif()
        if(key MATCHES "Qt6::Widgets")
            list(APPEND headers ${dialogy_pch_widgets})
        endif()
        if(key MATCHES "GTest::gtest")
            list(APPEND headers ${dialogy_pch_gtest})
        endif()
        set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
        if(NOT EXISTS ${source})
            file(WRITE ${source} "// Compiles the shared precompiled header only.\n")
        endif()
        if(key MATCHES "GTest::gtest" AND NOT TARGET GTest::gtest)
            find_package(GTest REQUIRED)
        endif()
        if(key MATCHES "Qt6::Test" AND NOT TARGET Qt6::Test)
            find_package(Qt6 REQUIRED COMPONENTS Test)
        endif()
        add_library(${name} OBJECT ${source})
        # Qt Test defines the test's own folders, which differ between the programs; its
        # headers are not precompiled, so the owner does without it.
        set(links ${key})
        list(REMOVE_ITEM links Qt6::Test)
        target_link_libraries(${name} PRIVATE ${links})
        target_precompile_headers(${name} PRIVATE ${headers})
        target_compile_options(${name} PRIVATE -Winvalid-pch)
        set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    endif()
    set(${out} ${name} PARENT_SCOPE)
endfunction()

function(dialogy_pch_directory directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(own ${target} PRECOMPILE_HEADERS)
        get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$" OR own OR reused
           OR target MATCHES "^dialogy_pch_")
            continue()
        endif()
        dialogy_pch_key(${target} key)
        if(key MATCHES "Qt6::Core")
            dialogy_pch_owner("${key}" owner)
            target_precompile_headers(${target} REUSE_FROM ${owner})
            target_compile_options(${target} PRIVATE -Winvalid-pch)
            # Most targets' generated moc source is empty: reading the header would be
            # its whole cost.
            get_target_property(binary_dir ${target} BINARY_DIR)
            set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
                TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        dialogy_pch_directory(${subdirectory})
    endforeach()
endfunction()

function(dialogy_precompile_headers)
    if(DIALOGY_PRECOMPILE_HEADERS)
        dialogy_pch_directory(${CMAKE_CURRENT_SOURCE_DIR})
    endif()
endfunction()
