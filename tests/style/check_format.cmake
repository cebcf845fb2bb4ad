# Fails naming the files that clang-format would change.
# Tracked files and new ones not ignored; one deleted in the work tree is
# skipped.
execute_process(COMMAND ${GIT} ls-files --cached --others --exclude-standard -- *.c *.cpp *.h
                WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE files RESULT_VARIABLE git_status
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT git_status EQUAL 0)
  # Not a git checkout (a source archive): nothing to compare against.
  message(STATUS "not a git checkout; formatting not checked")
  return()
endif()
string(REPLACE "\n" ";" files "${files}")
set(present "")
foreach(file IN LISTS files)
  if(EXISTS ${SOURCE_DIR}/${file})
    list(APPEND present ${file})
  endif()
endforeach()
if(NOT present)
  return()
endif()
# One clang-format for all of them (a process per file took most of the
# time); it names each file it would change in its diagnostics.
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${present}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE diagnostics)
if(status EQUAL 0)
  return()
endif()
set(unformatted "")
string(REPLACE "\n" ";" lines "${diagnostics}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^:]+):[0-9]+:[0-9]+: error:")
    list(APPEND unformatted ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES unformatted)
if(NOT unformatted)
  message(FATAL_ERROR "clang-format failed (status ${status}):\n${diagnostics}")
endif()
list(JOIN unformatted "\n  " listed)
message(FATAL_ERROR "not formatted as .clang-format says (run clang-format -i on them):\n  ${listed}")
