# Checks that every option a program names in its --help output has a
# tagged paragraph (.TP) under OPTIONS in its manual page, so that the page
# cannot fall behind when an option is added.
#
# Takes PROGRAM (the built program) and PAGE (its roff manual page).
cmake_minimum_required(VERSION 3.16)

execute_process(COMMAND "${PROGRAM}" --help RESULT_VARIABLE result OUTPUT_VARIABLE help ERROR_VARIABLE help)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help gave ${result}:\n${help}")
endif()

# An option begins a word (after a blank, a bracket, "|" or ","): "-e",
# "--password-file". A lone "-" (standard input) is a value, not an option.
string(REGEX REPLACE "[][()|,;]" " " words "${help}")
string(REGEX MATCHALL "(^|[ \t\n])--?[A-Za-z][A-Za-z0-9-]*" found "${words}")
set(options)
foreach(match IN LISTS found)
  string(STRIP "${match}" option)
  list(APPEND options "${option}")
endforeach()
list(REMOVE_DUPLICATES options)
if(NOT options)
  message(FATAL_ERROR "found no option in the --help output of ${PROGRAM}:\n${help}")
endif()

# The tags under OPTIONS: the line after each .TP, with roff's escaped
# hyphens made plain and the macro name and quotes dropped, as words.
file(STRINGS "${PAGE}" lines)
set(inOptions FALSE)
set(nextIsTag FALSE)
set(tagged)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\.SH")
    set(inOptions FALSE)
    if(line MATCHES "^\\.SH +\"?OPTIONS\"?$")
      set(inOptions TRUE)
    endif()
  elseif(inOptions AND line MATCHES "^\\.TP")
    set(nextIsTag TRUE)
  elseif(nextIsTag)
    set(nextIsTag FALSE)
    string(REPLACE "\\-" "-" tag "${line}")
    string(REGEX REPLACE "\\\\f[BIRP]" "" tag "${tag}")
    string(REGEX REPLACE "^\\.[A-Z]+ " "" tag "${tag}")
    string(REGEX REPLACE "[\",|]" " " tag "${tag}")
    separate_arguments(words UNIX_COMMAND "${tag}")
    list(APPEND tagged ${words})
  endif()
endforeach()

set(missing)
foreach(option IN LISTS options)
  if(NOT option IN_LIST tagged)
    list(APPEND missing "${option}")
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "${PAGE} has no entry under OPTIONS for: ${missing}\n(options from ${PROGRAM} --help: ${options})")
endif()
message(STATUS "${PAGE} documents ${options}")
