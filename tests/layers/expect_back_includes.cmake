# Runs the include check on the fixture and expects exactly its two back-includes, each named with its file.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CMAKE_COMMAND} -DMANIFEST=${MANIFEST} -P ${CHECK}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")
if(status EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with back-includes:\n${text}")
endif()
set(expected
    "low/back.cpp (low) includes \"high/high.h\" of high, which low does not link"
    "low/root.cpp (low) includes \"top.h\" of top, which low does not link")
foreach(line IN LISTS expected)
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the check did not report: ${line}\nIt said:\n${text}")
    endif()
endforeach()
string(REGEX MATCHALL "includes \"" faults "${text}")
list(LENGTH faults count)
if(NOT count EQUAL 2)
    message(FATAL_ERROR "the check reported ${count} faults instead of 2:\n${text}")
endif()
