# Writes the dynamic list of the command (OUT): what a module may take from the program that
# loads it. That is the host's functions, every function of the global namespace that the host's
# objects (OBJECTS) define, which are those of host/api/, and what the module (MODULE), built
# without a C++ runtime of its own, takes from the command's: its undefined symbols. OBJECTS
# are separated by "|" and may name files that are no objects (a precompiled header).
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
list(FILTER OBJECTS INCLUDE REGEX "\\.o$")
execute_process(COMMAND ${NM} -g --defined-only ${OBJECTS} OUTPUT_VARIABLE host_syms
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${NM} -D --undefined-only ${MODULE} OUTPUT_VARIABLE module_syms
  COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[0-9a-f]+ T _Z[0-9][^\n]*" host_lines "${host_syms}")
string(REGEX MATCHALL "U [^\n@]+" module_lines "${module_syms}")
set(names)
foreach(line ${host_lines} ${module_lines})
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(JOIN names ";\n  " body)
set(text "{\n  ${body};\n};\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
