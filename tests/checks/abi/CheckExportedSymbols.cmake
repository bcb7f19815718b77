# Compares the dynamic symbols that the library defines with the exported
# interface listed in a file, and fails with both differences named.
#   cmake -DNM=<nm> -DLIBRARY=<shared object> -DEXPECTED=<list> -P CheckExportedSymbols.cmake
# NM must be GNU nm: its demangler spells the names the way the list does.

foreach(var NM LIBRARY EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

execute_process(
  COMMAND "${NM}" -D --defined-only -C "${LIBRARY}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

# Symbols that the toolchain, not the library's code, puts in a shared object:
# the linker's section markers and the sanitizers' bookkeeping.
set(toolchain_symbols "^(_init|_fini|_edata|_end|__bss_start)$|^_*(asan|odr_asan|ubsan|sancov|lsan|tsan)")

string(REPLACE "\n" ";" lines "${listing}")
set(exported "")
set(unique "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.+)$")
    continue()
  endif()
  set(kind "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(name MATCHES "${toolchain_symbols}")
    continue()
  endif()
  list(APPEND exported "${name}")
  # A "unique" binding keeps the library loaded after dlclose.
  if(kind STREQUAL "u")
    list(APPEND unique "${name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES exported)

file(STRINGS "${EXPECTED}" entries)
set(interface "")
foreach(entry IN LISTS entries)
  string(STRIP "${entry}" entry)
  if(entry STREQUAL "" OR entry MATCHES "^#")
    continue()
  endif()
  list(APPEND interface "${entry}")
endforeach()
list(REMOVE_DUPLICATES interface)

set(missing ${interface})
if(exported)
  list(REMOVE_ITEM missing ${exported})
endif()
set(extra ${exported})
if(interface)
  list(REMOVE_ITEM extra ${interface})
endif()
list(SORT missing)
list(SORT extra)

set(report "")
if(missing)
  string(APPEND report "Declared in the interface but not exported by ${LIBRARY}:\n")
  foreach(name IN LISTS missing)
    string(APPEND report "  - ${name}\n")
  endforeach()
endif()
if(extra)
  string(APPEND report "Exported by ${LIBRARY} but not part of the interface:\n")
  foreach(name IN LISTS extra)
    string(APPEND report "  + ${name}\n")
  endforeach()
endif()
if(unique)
  string(APPEND report "Exported with the GNU unique binding, which prevents unloading:\n")
  foreach(name IN LISTS unique)
    string(APPEND report "  u ${name}\n")
  endforeach()
endif()
if(NOT report STREQUAL "")
  message(FATAL_ERROR "${report}")
endif()
list(LENGTH interface count)
message(STATUS "${count} exported symbols, exactly the interface")
