# Precompiled Qt headers. Parsing Qt's headers is most of the work of compiling one of our source
# files, and every build of the test loop (the Linux build, the sanitizers', the package's and the
# Windows one) compiles them all. So the headers that most of our files include are compiled once
# per build folder, in two sets, and every target that uses Qt reuses one of them:
#   core     Qt Core only, for the layers below the shell, which may see nothing else
#   widgets  Qt Core, Gui and Widgets, for the shell, the program, the tests, benchmarks and tools
# Qt Test stays out of the sets: its header reads each test's own QT_TESTCASE_BUILDDIR, and a
# precompiled header made with another one would be refused.
#
# velkar_precompile_headers() is called once, after every folder is added: it gives each target
# that links Qt (directly or through our libraries) the set it may use, and leaves the others
# (the dock host's stand-ins, which use no Qt) alone.
option(VELKAR_PRECOMPILED_HEADERS "Reuse precompiled Qt headers in every target that uses Qt" ON)

set(VELKAR_PCH_CORE
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
    <QList> <QMap> <QObject> <QPointer> <QProcess> <QRegularExpression> <QSaveFile>
    <QStandardPaths> <QString> <QStringList> <QTemporaryDir> <QTimer>)
set(VELKAR_PCH_WIDGETS ${VELKAR_PCH_CORE}
    <QAccessible> <QApplication> <QLabel> <QMessageBox> <QPushButton> <QScreen> <QWidget>)

# The libraries a target links, followed through our own targets; sets <out> to widgets, core or
# nothing.
function(_velkar_qt_set_of target out)
    set(seen "")
    set(pending ${target})
    set(found "")
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        if(current STREQUAL "Qt6::Widgets" OR current STREQUAL "Qt::Widgets")
            set(${out} widgets PARENT_SCOPE)
            return()
        elseif(current STREQUAL "Qt6::Core" OR current STREQUAL "Qt::Core")
            set(found core)
        elseif(TARGET ${current} AND NOT current MATCHES "^Qt")
            get_target_property(linked ${current} LINK_LIBRARIES)
            get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
            foreach(library IN LISTS linked interface)
                if(library AND NOT library MATCHES "^\\$<" AND NOT library MATCHES "-NOTFOUND$")
                    list(APPEND pending ${library})
                endif()
            endforeach()
        endif()
    endwhile()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The targets of a folder and of the folders below it.
function(_velkar_targets_below directory out)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        _velkar_targets_below(${subdirectory} below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(velkar_precompile_headers)
    # The fuzz targets' build (clang with libFuzzer) compiles each target with flags of its own.
    if(NOT VELKAR_PRECOMPILED_HEADERS OR VELKAR_FUZZ)
        return()
    endif()
    _velkar_targets_below(${PROJECT_SOURCE_DIR} targets)
    set(source ${PROJECT_BINARY_DIR}/precompiled/holder.cpp)
    file(WRITE ${source} "// Only the precompiled headers of this target are used.\n")
    add_library(velkar_pch_core STATIC ${source})
    target_link_libraries(velkar_pch_core PRIVATE Qt6::Core)
    target_precompile_headers(velkar_pch_core PRIVATE ${VELKAR_PCH_CORE})
    add_library(velkar_pch_widgets STATIC ${source})
    target_link_libraries(velkar_pch_widgets PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets)
    target_precompile_headers(velkar_pch_widgets PRIVATE ${VELKAR_PCH_WIDGETS})
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        _velkar_qt_set_of(${target} headers)
        if(headers)
            target_precompile_headers(${target} REUSE_FROM velkar_pch_${headers})
        endif()
    endforeach()
endfunction()
