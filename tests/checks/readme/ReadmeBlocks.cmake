# The fenced code blocks of the README and of docs/*.md, taken out of the
# Markdown files so that they are built and run as written. Each block
# carries a marker, an HTML comment that a reader of the rendered page never
# sees, on the line before it (blank lines may come between):
#   <!-- readme-test: program NAME -->   a ```cpp block that starts the test
#                                        program NAME (GoogleTest, gMock);
#   <!-- readme-test: append NAME -->    a ```cpp block that continues the
#                                        program NAME, after what it holds,
#                                        in the same file or a later one;
#   <!-- readme-test: project FILE -->   a ```cmake or ```sh block that is FILE
#                                        of the README's own application
#                                        project (tests/checks/readme/project);
#   <!-- readme-test: not run: REASON --> any block that cannot run, and why.
# A fenced block without a marker, a marker without a block, an unknown
# marker, an append to a program not yet started and a program started or a
# FILE given twice (in one file or across files) are problems. The files are
# read in the order given, README.md first, and a program or project file
# belongs to them all.
#
# Included, it defines kov_readme_files() and kov_readme_blocks(). Run as a
# script it checks the README and the Markdown files of DOCS and writes their
# blocks, failing with the list of problems; PROJECT_FILES (separated by
# commas) are the files the README's project is made of, which must be
# exactly the project files the blocks give:
#   cmake -DREADME=<README.md> [-DDOCS=<docs folder>] [-DOUTPUT_DIR=<folder>] [-DPROJECT_FILES=<a,b>]
#         -P ReadmeBlocks.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# kov_readme_files(<variable> README <file> [DOCS <folder>]): the Markdown
# files whose blocks are tested, in the order they are read: the README, then
# each *.md of the folder, by name.
function(kov_readme_files variable)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "README;DOCS" "")
  set(files "${arg_README}")
  if(arg_DOCS)
    file(GLOB docs "${arg_DOCS}/*.md")
    list(SORT docs)
    list(APPEND files ${docs})
  endif()
  set(${variable} "${files}" PARENT_SCOPE)
endfunction()

# kov_readme_blocks(FILES <file>... [BASE_DIR <folder>] [OUTPUT_DIR <folder>]):
# reads the blocks of the files, in that order; with OUTPUT_DIR, writes each
# program as <folder>/<NAME>.cpp (with #line directives that put a compiler's
# messages on the lines of the Markdown file each block is in) and each
# project file as <folder>/<FILE>, leaving a file untouched when its content
# has not changed, and removes every other file of the folder. A problem
# names its file relative to BASE_DIR (by its name without it). Sets, in the
# caller's scope, KOV_README_PROGRAMS and KOV_README_FILES (the names, in the
# order read) and KOV_README_PROBLEMS (one "<file>:<line>: <what>" per
# problem; empty when there is none).
function(kov_readme_blocks)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "BASE_DIR;OUTPUT_DIR" "FILES")
  if(NOT arg_FILES)
    message(FATAL_ERROR "kov_readme_blocks: FILES are not given")
  endif()
  set(programs "")
  set(files "")
  set(problems "")
  foreach(readme IN LISTS arg_FILES)
    get_filename_component(readme "${readme}" ABSOLUTE)
    if(arg_BASE_DIR)
      file(RELATIVE_PATH readme_name "${arg_BASE_DIR}" "${readme}")
    else()
      get_filename_component(readme_name "${readme}" NAME)
    endif()
    _kov_readme_read()
  endforeach()

  if(arg_OUTPUT_DIR)
    set(written "")
    foreach(program IN LISTS programs)
      _kov_readme_write("${arg_OUTPUT_DIR}/${program}.cpp" "${source_${program}}")
      list(APPEND written "${program}.cpp")
    endforeach()
    foreach(name IN LISTS files)
      _kov_readme_write("${arg_OUTPUT_DIR}/${name}" "${file_${name}}")
      list(APPEND written "${name}")
    endforeach()
    # What earlier files had and these have not must not be built.
    file(GLOB stale RELATIVE "${arg_OUTPUT_DIR}" "${arg_OUTPUT_DIR}/*")
    foreach(name IN LISTS stale)
      if(NOT name IN_LIST written)
        file(REMOVE "${arg_OUTPUT_DIR}/${name}")
      endif()
    endforeach()
  endif()
  set(KOV_README_PROGRAMS "${programs}" PARENT_SCOPE)
  set(KOV_README_FILES "${files}" PARENT_SCOPE)
  set(KOV_README_PROBLEMS "${problems}" PARENT_SCOPE)
endfunction()

# The blocks of one file (readme, named readme_name in problems), in
# kov_readme_blocks' scope.
macro(_kov_readme_read)
  file(READ "${readme}" text)
  # CMake's lists split at ';', unless escaped by '\', and take '[' and ']'
  # for brackets: the lines carry these as placeholders, put back when a block
  # is written.
  string(REPLACE "\\" "<kov-backslash>" text "${text}")
  string(REPLACE ";" "<kov-semicolon>" text "${text}")
  string(REPLACE "[" "<kov-open>" text "${text}")
  string(REPLACE "]" "<kov-close>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")

  set(number 0)
  set(in_block FALSE)
  set(marker "")
  set(marker_line 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(in_block)
      if(line MATCHES "${closing}")
        set(in_block FALSE)
        _kov_readme_take_block()
      else()
        # A fence indented (in a list item) indents its lines as much.
        if(NOT indent STREQUAL "" AND line MATCHES "^${indent}(.*)$")
          set(line "${CMAKE_MATCH_1}")
        endif()
        string(APPEND body "${line}\n")
      endif()
      continue()
    endif()
    if(line MATCHES "^[ \t]*<!-- readme-test: (.*) -->[ \t]*$")
      if(NOT marker STREQUAL "")
        list(APPEND problems "${readme_name}:${marker_line}: the marker '${marker}' is followed by no code block")
      endif()
      set(marker "${CMAKE_MATCH_1}")
      set(marker_line ${number})
    elseif(line MATCHES "^([ \t]*)(```+|~~~+)(.*)$")
      # A fence, of backticks or tildes, indented or not; the block ends at a
      # fence of the same character at least as long.
      set(in_block TRUE)
      set(indent "${CMAKE_MATCH_1}")
      set(fence "${CMAKE_MATCH_2}")
      string(STRIP "${CMAKE_MATCH_3}" language)
      string(REGEX REPLACE "[ \t].*$" "" language "${language}")
      string(SUBSTRING "${fence}" 0 1 fence_character)
      set(closing "^[ \t]*${fence}${fence_character}*[ \t]*$")
      set(block_line ${number})
      set(body "")
    elseif(NOT marker STREQUAL "" AND NOT line MATCHES "^[ \t]*$")
      list(APPEND problems "${readme_name}:${marker_line}: the marker '${marker}' is followed by no code block")
      set(marker "")
    else()
      # A marker anywhere else in a line is one written by mistake, unless it
      # is quoted in inline code, as a text about the markers quotes them.
      string(REGEX REPLACE "`[^`]*`" "" unquoted "${line}")
      if(unquoted MATCHES "readme-test:")
        list(APPEND problems
          "${readme_name}:${number}: a readme-test marker must be a line of its own: <!-- readme-test: ... -->")
      endif()
    endif()
  endforeach()
  if(in_block)
    list(APPEND problems "${readme_name}:${block_line}: the code block is never closed")
    set(marker "")
  endif()
  if(NOT marker STREQUAL "")
    list(APPEND problems "${readme_name}:${marker_line}: the marker '${marker}' is followed by no code block")
  endif()
endmacro()

# The block just closed (language, block_line, body) under the marker before
# it, in kov_readme_blocks' scope (through _kov_readme_read).
macro(_kov_readme_take_block)
  math(EXPR first_line "${block_line} + 1")
  if(marker STREQUAL "")
    set(kind "```${language}")
    list(APPEND problems
      "${readme_name}:${block_line}: a ${kind} block with no marker: build it or say why it cannot run with <!-- readme-test: not run: REASON -->")
  elseif(marker MATCHES "^not run: *(.*)$")
    if(CMAKE_MATCH_1 STREQUAL "")
      list(APPEND problems "${readme_name}:${marker_line}: 'not run' gives no reason")
    endif()
  elseif(marker MATCHES "^(program|append) ([A-Za-z0-9_]+)$")
    set(verb ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(NOT language STREQUAL "cpp")
      list(APPEND problems "${readme_name}:${marker_line}: '${verb}' takes a ```cpp block, not ```${language}")
    elseif(verb STREQUAL "program" AND name IN_LIST programs)
      list(APPEND problems "${readme_name}:${marker_line}: the program ${name} is started twice")
    elseif(verb STREQUAL "append" AND NOT name IN_LIST programs)
      list(APPEND problems "${readme_name}:${marker_line}: 'append ${name}' comes before 'program ${name}'")
    else()
      if(verb STREQUAL "program")
        list(APPEND programs ${name})
        set(source_${name} "// Built from ${readme_name}'s code blocks; edit them there.\n")
        set(last_file_${name} "${readme_name}")
      elseif(NOT last_file_${name} STREQUAL readme_name)
        # Continued in another file: said where, as the first file is.
        string(APPEND source_${name} "// Continued from ${readme_name}'s code blocks; edit them there.\n")
        set(last_file_${name} "${readme_name}")
      endif()
      string(APPEND source_${name} "#line ${first_line} \"${readme}\"\n${body}")
    endif()
  elseif(marker MATCHES "^project ([A-Za-z0-9_.-]+)$")
    set(name ${CMAKE_MATCH_1})
    if(NOT language MATCHES "^(cmake|sh)$")
      list(APPEND problems "${readme_name}:${marker_line}: 'project' takes a ```cmake or ```sh block, not ```${language}")
    elseif(name IN_LIST files)
      list(APPEND problems "${readme_name}:${marker_line}: the project file ${name} is given twice")
    else()
      list(APPEND files ${name})
      set(file_${name} "${body}")
    endif()
  else()
    list(APPEND problems
      "${readme_name}:${marker_line}: unknown marker '${marker}' (program NAME, append NAME, project FILE or not run: REASON)")
  endif()
  set(marker "")
endmacro()

# Writes content (with the placeholders put back) to file, unless the file
# holds it already: an unchanged block rebuilds nothing.
function(_kov_readme_write file content)
  string(REPLACE "<kov-semicolon>" ";" content "${content}")
  string(REPLACE "<kov-backslash>" "\\" content "${content}")
  string(REPLACE "<kov-open>" "[" content "${content}")
  string(REPLACE "<kov-close>" "]" content "${content}")
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${content}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT README)
    message(FATAL_ERROR "README is not set")
  endif()
  get_filename_component(readme "${README}" ABSOLUTE)
  get_filename_component(base "${readme}" DIRECTORY)
  kov_readme_files(markdown README "${readme}" DOCS "${DOCS}")
  kov_readme_blocks(FILES ${markdown} BASE_DIR "${base}" OUTPUT_DIR "${OUTPUT_DIR}")
  # The files the README's project is made of, when given, are exactly the
  # project files the README gives: a block that nothing builds is no test.
  if(DEFINED PROJECT_FILES)
    string(REPLACE "," ";" used "${PROJECT_FILES}")
    foreach(name IN LISTS KOV_README_FILES)
      if(NOT name IN_LIST used)
        list(APPEND KOV_README_PROBLEMS
          "the project file ${name} is built by no test (the project uses ${PROJECT_FILES})")
      endif()
    endforeach()
    foreach(name IN LISTS used)
      if(NOT name IN_LIST KOV_README_FILES)
        list(APPEND KOV_README_PROBLEMS "no block is the project file ${name}, which the project uses")
      endif()
    endforeach()
  endif()
  if(KOV_README_PROBLEMS)
    list(JOIN KOV_README_PROBLEMS "\n  " problems)
    message(FATAL_ERROR "The code blocks of the README and docs/:\n  ${problems}")
  endif()
  set(read "")
  foreach(file IN LISTS markdown)
    file(RELATIVE_PATH name "${base}" "${file}")
    list(APPEND read "${name}")
  endforeach()
  list(JOIN read ", " read)
  message(STATUS "${read}: programs ${KOV_README_PROGRAMS}; project files ${KOV_README_FILES}")
endif()
