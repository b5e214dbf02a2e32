# Moves the named property (its Q_PROPERTY line with the getter after it) to the end of the
# property block, and the named signal to the end of the signal section, of a generated proxy
# header. Usage: cmake -DHEADER=<file> -DMEMBERS=<property>,<signal> -P MoveLast.cmake
string(REPLACE "," ";" members "${MEMBERS}")
list(GET members 0 prop)
list(GET members 1 sig)
file(READ "${HEADER}" text)

string(REGEX MATCH "    Q_PROPERTY\\([^ ]+ ${prop} [^\n]*\n[^\n]*\n[^\n]*\n\n" block "${text}")
string(REGEX MATCH "    void ${sig}\\([^\n]*\n" line "${text}")
if(block STREQUAL "" OR line STREQUAL "")
  message(FATAL_ERROR "MoveLast: ${prop} or ${sig} not found in ${HEADER}")
endif()
string(REPLACE "${block}" "" text "${text}")
string(REPLACE "public Q_SLOTS:" "${block}public Q_SLOTS:" text "${text}")

string(REPLACE "${line}" "" text "${text}")
string(FIND "${text}" "Q_SIGNALS:" at)
string(SUBSTRING "${text}" 0 ${at} head)
string(SUBSTRING "${text}" ${at} -1 tail)
string(FIND "${tail}" "\n};" end)
string(SUBSTRING "${tail}" 0 ${end} signals)
math(EXPR end "${end} + 1")
string(SUBSTRING "${tail}" ${end} -1 rest)
file(WRITE "${HEADER}" "${head}${signals}\n${line}${rest}")
