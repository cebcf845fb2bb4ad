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
set(unformatted "")
foreach(file IN LISTS files)
  if(NOT EXISTS ${SOURCE_DIR}/${file})
    continue()
  endif()
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${file}
                  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    list(APPEND unformatted ${file})
  endif()
endforeach()
if(unformatted)
  list(JOIN unformatted "\n  " listed)
  message(FATAL_ERROR "not formatted as .clang-format says (run clang-format -i on them):\n  ${listed}")
endif()
