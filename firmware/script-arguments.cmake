# The argument check of the image scripts run with cmake -P: stops script
# <name> unless every variable of FILES and SET is given and every file
# named by a variable of FILES exists; HINT, if given, follows the name of
# a missing file.
#   vibrane_script_arguments(<name> [FILES <var>...] [SET <var>...] [HINT <text>])
function(vibrane_script_arguments name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "HINT" "FILES;SET")
  foreach(var IN LISTS arg_FILES arg_SET)
    if(NOT ${var})
      message(FATAL_ERROR "${name}: ${var} is not set")
    endif()
  endforeach()
  foreach(var IN LISTS arg_FILES)
    if(NOT EXISTS "${${var}}")
      message(FATAL_ERROR "${name}: ${${var}} does not exist${arg_HINT}")
    endif()
  endforeach()
endfunction()
