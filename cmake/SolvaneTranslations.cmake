# The interface's two catalogues (assets/i18n): compiled into the infra library's resources as
# ":/i18n/solvane_<language>.qm", and checked at every build against the texts marked in src/ — a marked text
# without its translation in either catalogue fails the build. `cmake --build --preset dev --target
# update_translations` brings the .ts files up to date with the sources, to be translated in Qt Linguist.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(solvane_add_translations target)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/src/*.cpp" "${PROJECT_SOURCE_DIR}/src/*.h" "${PROJECT_SOURCE_DIR}/src/*.qml")
    set(catalogues
        "${PROJECT_SOURCE_DIR}/assets/i18n/solvane_en.ts"
        "${PROJECT_SOURCE_DIR}/assets/i18n/solvane_zh_CN.ts")
    # lupdate finds each class's declaration through these, so a tr() is filed under the class's full name.
    set(include_dirs "${PROJECT_SOURCE_DIR}/src/core" "${PROJECT_SOURCE_DIR}/src/app" "${PROJECT_SOURCE_DIR}/src/cli")
    qt_add_translations(${target}
        TS_FILES ${catalogues}
        SOURCES ${sources}
        INCLUDE_DIRECTORIES ${include_dirs}
        LUPDATE_OPTIONS -locations none -no-obsolete
        LRELEASE_OPTIONS -silent)

    set(list_file "${CMAKE_CURRENT_BINARY_DIR}/i18n/sources.lst")
    list(TRANSFORM include_dirs PREPEND "-I" OUTPUT_VARIABLE include_options)
    list(JOIN sources "\n" source_lines)
    list(JOIN include_options "\n" include_lines)
    file(GENERATE OUTPUT "${list_file}" CONTENT "${include_lines}\n${source_lines}\n")
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/i18n/translations.checked")
    add_custom_command(
        OUTPUT "${stamp}"
        COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/check-translations"
            --lupdate $<TARGET_FILE:Qt6::lupdate> --sources "${list_file}" --stamp "${stamp}" ${catalogues}
        DEPENDS "${PROJECT_SOURCE_DIR}/scripts/check-translations" ${sources} ${catalogues} "${list_file}"
        COMMENT "Checking that every marked text has its translations"
        VERBATIM)
    add_custom_target(solvane_translations_check ALL DEPENDS "${stamp}")
endfunction()
