# Warnings for the project's own targets; third-party headers come in as system includes.
function(solvane_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8 /Zc:__cplusplus)
        if(SOLVANE_WERROR)
            target_compile_options(${target} PRIVATE /WX)
        endif()
        return()
    endif()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
        -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
    if(SOLVANE_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    # g++ 12 reports impossible overlaps and sizes in inlined std::string copies when optimising (GCC bugs
    # 105329 and 105651, fixed in g++ 13): keep those two warnings in optimised builds so that they compile.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict>
            $<$<NOT:$<CONFIG:Debug>>:-Wno-error=stringop-overflow>)
    endif()
endfunction()
