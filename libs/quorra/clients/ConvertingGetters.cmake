# Makes the getters of a generated proxy header convert a value of another D-Bus type than
# declared (cmake -DHEADER=<file> -P ConvertingGetters.cmake): each Qt getter body becomes a
# call of quorra::proxyProperty (clients/frame/ProxyGetter.h). Running it twice changes nothing.
file(READ "${HEADER}" text)
string(REGEX REPLACE "qvariant_cast< ([^\n]*) >\\(property\\(\"([^\"]+)\"\\)\\)"
       "quorra::proxyProperty< \\1 >(this, \"\\2\")" text "${text}")

string(REGEX MATCHALL "Q_PROPERTY\\([^\n]* READ " reads "${text}")
string(REGEX MATCHALL "quorra::proxyProperty< " getters "${text}")
list(LENGTH reads nreads)
list(LENGTH getters ngetters)
if(NOT nreads EQUAL ngetters)
  message(FATAL_ERROR "ConvertingGetters: ${nreads} readable properties but ${ngetters} converting getters in ${HEADER}")
endif()

set(include "#include \"clients/frame/ProxyGetter.h\"\n")
string(FIND "${text}" "${include}" present)
if(present EQUAL -1)
  string(REPLACE "#include <QtDBus/QtDBus>\n" "#include <QtDBus/QtDBus>\n${include}" text "${text}")
endif()
file(WRITE "${HEADER}" "${text}")
