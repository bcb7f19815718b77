# The test kit's public face (label abi): what its installed headers
# (testkit/include) declare and include, against the stand-in's own sources
# (standin/src), which implement them.
#   cmake -DSOURCE_DIR=<the source tree> -DNAMES=<public_names.txt> -P CheckFace.cmake
#
# It fails on:
#   - a kit header that includes a header of standin/src, or anything that is
#     neither a kit header, a platform interface header (platform/include)
#     nor a standard header: the kit's headers never reach the stand-in's
#     sources, which include them, so there is no circle between the two;
#   - a source of the kit's library (testkit/src) that includes more than the
#     kit's and the platform's headers: the sweep's driver works over the
#     public face alone;
#   - a definition in kov::standin::internal in a kit header: the stand-in's
#     machinery is declared in standin/src, and the kit's headers may only
#     name (forward-declare) the few types of it their classes point to;
#   - a name declared at namespace scope in a kit header (a class, struct,
#     enum, alias, function, variable or template) that NAMES does not list,
#     and a name NAMES lists that no kit header declares;
#   - a name whose user, as NAMES gives it, is in standin/src, or does not
#     use it (the name as a word, comments and strings left out; the
#     declaring header itself counts only with a use beside the
#     declaration).
# Members of classes are not looked at: a class's private members are its
# own, and its public ones are what its users call it by.

cmake_minimum_required(VERSION 3.20)
foreach(var SOURCE_DIR NAMES)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
set(kit "${SOURCE_DIR}/testkit/include")
set(platform "${SOURCE_DIR}/platform/include")
set(private "${SOURCE_DIR}/standin/src")
set(problems "")

# The lines of file, code only: comments and the text of string and
# character literals left out, and ';', '[' and ']' kept as placeholders,
# which CMake's lists would take for their own.
function(code_lines file out)
  file(READ "${file}" text)
  string(REGEX REPLACE "\"([^\"\\\\\n]|\\\\.)*\"" "\"\"" text "${text}")
  string(REGEX REPLACE "'([^'\\\\\n]|\\\\.)'" "''" text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REPLACE ";" "<kov-semicolon>" text "${text}")
  string(REPLACE "[" "<kov-open>" text "${text}")
  string(REPLACE "]" "<kov-close>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# ---- What the kit's headers and its library's sources include ------------------------------
file(GLOB headers "${kit}/*.h" "${kit}/*.def")
file(GLOB library_sources "${SOURCE_DIR}/testkit/src/*.cpp" "${SOURCE_DIR}/testkit/src/*.h")
if(NOT headers)
  message(FATAL_ERROR "no header in ${kit}")
endif()
file(GLOB_RECURSE private_files RELATIVE "${private}" "${private}/*.h" "${private}/*.cpp")
foreach(file IN LISTS headers library_sources)
  file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "<([^>]+)>")
      continue()  # the standard library's, GoogleTest's
    endif()
    if(NOT line MATCHES "\"([^\"]+)\"")
      string(APPEND problems "${shown}: an include it cannot read: ${line}\n")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    get_filename_component(base "${name}" NAME)
    set(reaches_private FALSE)
    foreach(p IN LISTS private_files)
      get_filename_component(pbase "${p}" NAME)
      if(p STREQUAL name OR pbase STREQUAL name)
        set(reaches_private TRUE)
      endif()
    endforeach()
    if(reaches_private)
      string(APPEND problems "${shown} includes \"${name}\", a header of standin/src: the stand-in's sources "
        "include the kit's headers, never the other way round\n")
    elseif(NOT EXISTS "${kit}/${name}" AND NOT EXISTS "${platform}/${name}")
      string(APPEND problems "${shown} includes \"${name}\", which is neither a kit header nor a platform "
        "interface header\n")
    endif()
  endforeach()
endforeach()

# ---- The names the kit's headers declare at namespace scope --------------------------------
set(declared "")
foreach(file IN LISTS headers)
  if(file MATCHES "\\.def$")
    continue()  # rows for a macro, no declaration
  endif()
  get_filename_component(header "${file}" NAME)
  code_lines("${file}" lines)
  set(namespaces "")  # the namespaces open, innermost last
  set(depth 0)        # braces open other than a namespace's
  foreach(line IN LISTS lines)
    string(REPLACE "<kov-semicolon>" ";" code "${line}")
    string(REPLACE "<kov-open>" "[" code "${code}")
    string(REPLACE "<kov-close>" "]" code "${code}")
    if(depth EQUAL 0 AND code MATCHES "^namespace ([A-Za-z_:]+) {")
      string(REPLACE "::" ";" opened "${CMAKE_MATCH_1}")
      list(LENGTH opened count)
      list(APPEND namespaces "${CMAKE_MATCH_1}")
      continue()
    endif()
    if(depth EQUAL 0 AND code MATCHES "^}")
      list(POP_BACK namespaces)
      continue()
    endif()
    set(at_scope FALSE)
    if(depth EQUAL 0 AND code MATCHES "^[A-Za-z_]" AND NOT code MATCHES "^(template|public|private|protected)")
      set(at_scope TRUE)
    endif()
    string(REGEX MATCHALL "{" opens "${code}")
    string(REGEX MATCHALL "}" closes "${code}")
    list(LENGTH opens o)
    list(LENGTH closes c)
    math(EXPR depth "${depth} + ${o} - ${c}")
    if(NOT at_scope OR NOT namespaces)
      continue()
    endif()
    list(JOIN namespaces "::" scope)
    set(name "")
    set(definition TRUE)
    if(code MATCHES "^(class|struct|union|enum class|enum) ([A-Za-z_][A-Za-z0-9_]*)")
      set(name "${CMAKE_MATCH_2}")
      if(code MATCHES ";[ \t]*$" AND NOT code MATCHES "{")
        set(definition FALSE)
      endif()
    elseif(code MATCHES "^using ([A-Za-z_][A-Za-z0-9_]*) =")
      set(name "${CMAKE_MATCH_1}")
    elseif(code MATCHES "(operator[^ (]+|[A-Za-z_][A-Za-z0-9_]*)[ ]*\\(")
      set(name "${CMAKE_MATCH_1}")
      # A member defined out of its class (Scenario::Root) is the class's.
      string(FIND "${code}" "::${name}(" member)
      if(NOT member EQUAL -1)
        set(name "")
      endif()
    elseif(code MATCHES "([A-Za-z_][A-Za-z0-9_]*)(\\[\\])?[ ]*(=|;|{)")
      set(name "${CMAKE_MATCH_1}")
    endif()
    if(name STREQUAL "")
      continue()
    endif()
    if(scope MATCHES "(^|::)internal$" AND definition)
      string(APPEND problems "${header} defines ${scope}::${name}: the stand-in's machinery is defined in "
        "standin/src; a kit header may only forward-declare what its classes point to\n")
    endif()
    list(APPEND declared "${scope}::${name}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES declared)

# ---- The list of public names and their users ----------------------------------------------
file(STRINGS "${NAMES}" entries)
set(listed "")
foreach(entry IN LISTS entries)
  if(entry MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  if(NOT entry MATCHES "^([A-Za-z_:<=>!+*/&|~-]+)[ \t]+([^ \t]+)[ \t]*$")
    string(APPEND problems "public_names.txt: a line that is no name and user: ${entry}\n")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(user "${CMAKE_MATCH_2}")
  list(APPEND listed "${name}")
  string(REGEX REPLACE "^.*::" "" word "${name}")
  if(user MATCHES "^standin/src/")
    string(APPEND problems "${name}: its user ${user} is in standin/src, which implements the kit: a name only "
      "the stand-in uses belongs in its private headers\n")
    continue()
  endif()
  if(NOT EXISTS "${SOURCE_DIR}/${user}")
    string(APPEND problems "${name}: its user ${user} does not exist\n")
    continue()
  endif()
  code_lines("${SOURCE_DIR}/${user}" user_lines)
  list(JOIN user_lines "\n" user_code)
  string(REPLACE "<kov-semicolon>" ";" user_code "${user_code}")
  string(REPLACE "<kov-open>" "[" user_code "${user_code}")
  string(REPLACE "<kov-close>" "]" user_code "${user_code}")
  string(REGEX REPLACE "([][()*+?.^$|\\\\])" "\\\\\\1" pattern "${word}")
  if(word MATCHES "^operator(.+)$")
    # An operator is used by its symbol.
    string(REGEX REPLACE "([][()*+?.^$|\\\\])" "\\\\\\1" symbol "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "${symbol}" uses "${user_code}")
  else()
    string(REGEX MATCHALL "(^|[^A-Za-z0-9_])${pattern}([^A-Za-z0-9_]|$)" uses "${user_code}")
  endif()
  list(LENGTH uses count)
  set(needed 1)
  if(user MATCHES "^testkit/include/")
    set(needed 2)  # the declaration, and a use beside it
  endif()
  if(count LESS needed)
    string(APPEND problems "${name}: ${user} does not use it\n")
  endif()
endforeach()
foreach(name IN LISTS declared)
  if(NOT name IN_LIST listed)
    string(APPEND problems "${name} is declared in a kit header but not listed in public_names.txt: list it with "
      "a user outside standin/src, or move it into standin/src\n")
  endif()
endforeach()
foreach(name IN LISTS listed)
  if(NOT name IN_LIST declared)
    string(APPEND problems "${name} is listed in public_names.txt but no kit header declares it at namespace scope\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "The test kit's public face:\n${problems}")
endif()
list(LENGTH declared count)
message(STATUS "The test kit's public face: ${count} names, each listed with a user outside standin/src; no kit "
  "header reaches standin/src")
