# The extraction of ReadmeBlocks.cmake over small READMEs, one case each:
# what it writes for blocks that are marked, and the problem it reports for
# each way a block or a marker can go wrong; then over a README and the files
# of a docs folder read together.
#   cmake -DWORK_DIR=<folder> -P ReadmeCases.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT WORK_DIR)
  message(FATAL_ERROR "WORK_DIR is not set")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ReadmeBlocks.cmake)

set(failures "")
# check(name text problems programs files): kov_readme_blocks over text, as
# <name>.md, must report exactly problems (a list) and find programs and files.
function(check name text problems programs files)
  set(readme "${WORK_DIR}/${name}.md")
  file(REMOVE_RECURSE "${WORK_DIR}/${name}")
  file(WRITE "${readme}" "${text}")
  kov_readme_blocks(FILES "${readme}" OUTPUT_DIR "${WORK_DIR}/${name}")
  foreach(what KOV_README_PROBLEMS KOV_README_PROGRAMS KOV_README_FILES)
    if(what STREQUAL "KOV_README_PROBLEMS")
      set(wanted "${problems}")
    elseif(what STREQUAL "KOV_README_PROGRAMS")
      set(wanted "${programs}")
    else()
      set(wanted "${files}")
    endif()
    if(NOT "${${what}}" STREQUAL "${wanted}")
      string(APPEND failures "${name}: ${what} is\n    '${${what}}'\n  not\n    '${wanted}'\n")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()
# expect_file(name file content): what the extraction wrote.
function(expect_file name file content)
  set(path "${WORK_DIR}/${name}/${file}")
  if(NOT EXISTS "${path}")
    string(APPEND failures "${name}: ${file} was not written\n")
  else()
    file(READ "${path}" written)
    if(NOT written STREQUAL content)
      string(APPEND failures "${name}: ${file} holds\n${written}\n  not\n${content}\n")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Every kind of marker, blank lines between a marker and its block, and the
# characters CMake's lists take for their own (; [ ] \) kept as they are. The
# program is its two blocks in order, each placed on its README lines.
check(marked [=[
Text.

<!-- readme-test: program example -->

```cpp
int f(int a[2]) { return a[0]; }  // [; \
```

<!-- readme-test: project build.cmake -->
```cmake
set(list "a;b")
```

<!-- readme-test: append example -->
```cpp
int g();
```

<!-- readme-test: not run: output -->
```
anything
```
]=] "" "example" "build.cmake")
expect_file(marked example.cpp "// Built from marked.md's code blocks; edit them there.
#line 6 \"${WORK_DIR}/marked.md\"
int f(int a[2]) { return a[0]; }  // [; \\
#line 16 \"${WORK_DIR}/marked.md\"
int g();
")
expect_file(marked build.cmake "set(list \"a;b\")\n")

# A block of each language without a marker.
check(unmarked [=[
```cpp
int main() {}
```
```sh
ls
```
```
output
```
]=] "unmarked.md:1: a ```cpp block with no marker: build it or say why it cannot run with <!-- readme-test: not run: REASON -->;unmarked.md:4: a ```sh block with no marker: build it or say why it cannot run with <!-- readme-test: not run: REASON -->;unmarked.md:7: a ``` block with no marker: build it or say why it cannot run with <!-- readme-test: not run: REASON -->" "" "")

# Markers that go wrong; the blocks after them are still read.
check(markers [=[
<!-- readme-test: program p -->
Text between the marker and its block.
```cpp
int a;
```
<!-- readme-test: compile p -->
```cpp
int b;
```
<!-- readme-test: append q -->
```cpp
int c;
```
<!-- readme-test: program p -->
```cmake
set(x 1)
```
<!-- readme-test: project x.cpp -->
```cpp
int d;
```
<!-- readme-test: not run: -->
```sh
ls
```
Here <!-- readme-test: program r --> is no line of its own.
<!-- readme-test: program p -->
```cpp
int e;
```
<!-- readme-test: program p -->
```cpp
int f;
```
<!-- readme-test: project a.cmake -->
```cmake
set(a 1)
```
<!-- readme-test: project a.cmake -->
```cmake
set(a 2)
```
<!-- readme-test: not run: at the end -->
]=] "markers.md:1: the marker 'program p' is followed by no code block;markers.md:3: a ```cpp block with no marker: build it or say why it cannot run with <!-- readme-test: not run: REASON -->;markers.md:6: unknown marker 'compile p' (program NAME, append NAME, project FILE or not run: REASON);markers.md:10: 'append q' comes before 'program q';markers.md:14: 'program' takes a ```cpp block, not ```cmake;markers.md:18: 'project' takes a ```cmake or ```sh block, not ```cpp;markers.md:22: 'not run' gives no reason;markers.md:26: a readme-test marker must be a line of its own: <!-- readme-test: ... -->;markers.md:31: the program p is started twice;markers.md:39: the project file a.cmake is given twice;markers.md:43: the marker 'not run: at the end' is followed by no code block" "p" "a.cmake")
expect_file(markers a.cmake "set(a 1)\n")

# A marker quoted in inline code is text about the markers, no marker and no
# problem; outside the quotes on the same line, it still is one.
check(quoted [=[
A block starts with `<!-- readme-test: program NAME -->` on the line before it.
`quoted` <!-- readme-test: program q --> `not quoted`
]=] "quoted.md:2: a readme-test marker must be a line of its own: <!-- readme-test: ... -->" "" "")

# Fences of tildes, of more than three backticks (a shorter fence inside is
# a line of the block), and indented in a list item (its lines as well).
check(fences [=[
~~~
unmarked
~~~
<!-- readme-test: project quoted.sh -->
````sh
```
echo inside
```
````
- An item:

  <!-- readme-test: program listed -->
  ```cpp
  int a;
    int b;
  ```
]=] "fences.md:1: a ``` block with no marker: build it or say why it cannot run with <!-- readme-test: not run: REASON -->" "listed" "quoted.sh")
expect_file(fences quoted.sh "```\necho inside\n```\n")
expect_file(fences listed.cpp "// Built from fences.md's code blocks; edit them there.
#line 14 \"${WORK_DIR}/fences.md\"
int a;
  int b;
")

# Written again over the folder of "marked" with one block fewer: the
# project file it no longer gives is gone, so nothing builds it.
check(remarked [=[
<!-- readme-test: program example -->
```cpp
int f();
```
]=] "" "example" "")
file(REMOVE_RECURSE "${WORK_DIR}/remarked")
file(COPY "${WORK_DIR}/marked/" DESTINATION "${WORK_DIR}/remarked")
kov_readme_blocks(FILES "${WORK_DIR}/remarked.md" OUTPUT_DIR "${WORK_DIR}/remarked")
file(GLOB left RELATIVE "${WORK_DIR}/remarked" "${WORK_DIR}/remarked/*")
if(NOT left STREQUAL "example.cpp")
  string(APPEND failures "remarked: the folder holds '${left}', not 'example.cpp'\n")
endif()

# A block never closed.
check(unclosed [=[
<!-- readme-test: program p -->
```cpp
int a;
]=] "unclosed.md:2: the code block is never closed" "" "")

# A README and a docs folder, read together (the README first, then the
# folder's files by name) as kov_readme_files lists them: a program started
# in the README and continued in a docs file says where each part comes
# from; a program started again, a project file given again and an append
# before its program are problems across files too, named by the file
# relative to the base folder; an unmarked block of a docs file is named by
# that file.
file(REMOVE_RECURSE "${WORK_DIR}/several" "${WORK_DIR}/several.out")
file(WRITE "${WORK_DIR}/several/README.md" [=[
<!-- readme-test: program first -->
```cpp
int a;
```
<!-- readme-test: append later -->
```cpp
int b;
```
<!-- readme-test: project app.cmake -->
```cmake
set(a 1)
```
]=])
file(WRITE "${WORK_DIR}/several/docs/b.md" [=[
<!-- readme-test: append first -->
```cpp
int c;
```
<!-- readme-test: program first -->
```cpp
int d;
```
<!-- readme-test: project app.cmake -->
```cmake
set(a 2)
```
```sh
ls
```
]=])
file(WRITE "${WORK_DIR}/several/docs/a.md" [=[
<!-- readme-test: program later -->
```cpp
int e;
```
<!-- readme-test: append first -->
```cpp
int f;
```
]=])
file(WRITE "${WORK_DIR}/several/docs/notes.txt" "```cpp\nnot Markdown: not read\n```\n")
kov_readme_files(several README "${WORK_DIR}/several/README.md" DOCS "${WORK_DIR}/several/docs")
set(wanted "${WORK_DIR}/several/README.md;${WORK_DIR}/several/docs/a.md;${WORK_DIR}/several/docs/b.md")
if(NOT several STREQUAL wanted)
  string(APPEND failures "several: kov_readme_files gives\n    '${several}'\n  not\n    '${wanted}'\n")
endif()
kov_readme_blocks(FILES ${several} BASE_DIR "${WORK_DIR}/several" OUTPUT_DIR "${WORK_DIR}/several.out")
set(wanted_problems
  "README.md:5: 'append later' comes before 'program later'"
  "docs/b.md:5: the program first is started twice"
  "docs/b.md:9: the project file app.cmake is given twice"
  "docs/b.md:13: a ```sh block with no marker: build it or say why it cannot run with <!-- readme-test: not run: REASON -->")
foreach(what PROBLEMS PROGRAMS FILES)
  if(what STREQUAL "PROBLEMS")
    set(wanted "${wanted_problems}")
  elseif(what STREQUAL "PROGRAMS")
    set(wanted "first;later")
  else()
    set(wanted "app.cmake")
  endif()
  if(NOT "${KOV_README_${what}}" STREQUAL "${wanted}")
    string(APPEND failures "several: KOV_README_${what} is\n    '${KOV_README_${what}}'\n  not\n    '${wanted}'\n")
  endif()
endforeach()
expect_file(several.out first.cpp "// Built from README.md's code blocks; edit them there.
#line 3 \"${WORK_DIR}/several/README.md\"
int a;
// Continued from docs/a.md's code blocks; edit them there.
#line 7 \"${WORK_DIR}/several/docs/a.md\"
int f;
// Continued from docs/b.md's code blocks; edit them there.
#line 3 \"${WORK_DIR}/several/docs/b.md\"
int c;
")
expect_file(several.out later.cpp "// Built from docs/a.md's code blocks; edit them there.
#line 3 \"${WORK_DIR}/several/docs/a.md\"
int e;
")
expect_file(several.out app.cmake "set(a 1)\n")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "The extraction of README code blocks gives what each case wants")
