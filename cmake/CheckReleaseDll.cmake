# Fails unless the DLL is what the loader and a player's system expect:
# - its entry point is the run-time's startup ENTRY, which calls MAIN, and
#   MAIN is the module's own (from DllMain.cpp): had DllMain another calling
#   convention, its name would differ and the run-time's empty default
#   DllMain would be called instead, silently;
# - ASLR and DEP are on (DllCharacteristics DYNAMIC_BASE and NX_COMPAT).
# The DLL is stripped: its symbols are read from SYMBOLS, the debug file kept
# beside it, whose sections lie at the same addresses.
#   cmake -DDLL=<file> -DSYMBOLS=<debug file> -DOBJDUMP=<mingw objdump>
#         -DENTRY=<symbol> -DMAIN=<symbol> -P CheckReleaseDll.cmake
if(NOT SYMBOLS)
    set(SYMBOLS ${DLL})
endif()
foreach(what -p -h -t)
    set(file ${SYMBOLS})
    if(what STREQUAL "-p")
        set(file ${DLL})
    endif()
    execute_process(COMMAND ${OBJDUMP} ${what} ${file} OUTPUT_VARIABLE dump${what}
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} ${what} ${file} failed")
    endif()
endforeach()

foreach(flag DYNAMIC_BASE NX_COMPAT)
    if(NOT dump-p MATCHES "DllCharacteristics[^\n]*\n([ \t]+[A-Z_]+\n)*[ \t]+${flag}\n")
        message(FATAL_ERROR "${DLL}: DllCharacteristics lack ${flag}")
    endif()
endforeach()

# A symbol's address relative to the image base: its section's address plus
# its value (objdump numbers sections from 1 in -t, from 0 in -h).
function(symbol_rva symbol out)
    string(REGEX MATCH "\\(sec +([0-9]+)\\)[^\n]* 0x([0-9a-f]+) ${symbol}\n" line "${dump-t}")
    if(NOT line)
        message(FATAL_ERROR "${SYMBOLS} has no symbol ${symbol}")
    endif()
    set(value ${CMAKE_MATCH_2})
    math(EXPR index "${CMAKE_MATCH_1} - 1")
    string(REGEX MATCH "\n +${index} [^ ]+ +[0-9a-f]+ +([0-9a-f]+)" section "${dump-h}")
    set(sectionAddress ${CMAKE_MATCH_1})
    string(REGEX MATCH "ImageBase[ \t]+([0-9a-f]+)" base "${dump-p}")
    math(EXPR rva "0x${sectionAddress} - 0x${CMAKE_MATCH_1} + 0x${value}" OUTPUT_FORMAT HEXADECIMAL)
    set(${out} ${rva} PARENT_SCOPE)
endfunction()

string(REGEX MATCH "AddressOfEntryPoint[ \t]+([0-9a-f]+)" entryLine "${dump-p}")
math(EXPR entry "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
symbol_rva("${ENTRY}" startup)
if(NOT entry EQUAL startup)
    message(FATAL_ERROR "${DLL}: the entry point ${entry} is not ${ENTRY} (${startup})")
endif()

# MAIN must come from the module's own DllMain.cpp, not from the run-time.
string(FIND "${dump-t}" " ${MAIN}\n" mainAt)
if(mainAt EQUAL -1)
    message(FATAL_ERROR "${DLL} has no ${MAIN}: DllMain has another calling convention")
endif()
string(SUBSTRING "${dump-t}" 0 ${mainAt} before)
string(REGEX MATCHALL "\\(scl 103\\)[^\n]* ([^ \n]+)\n" files "${before}")
list(GET files -1 lastFile)
if(NOT lastFile MATCHES " DllMain\\.cpp\n$")
    message(FATAL_ERROR "${DLL}: ${MAIN} is not the module's own DllMain")
endif()
message(STATUS "${DLL}: entry ${ENTRY} calls the module's ${MAIN}; DYNAMIC_BASE, NX_COMPAT")
