# Makes the getters of a generated proxy header convert a value of another D-Bus type than
# declared (cmake -DHEADER=<file> -P ConvertingGetters.cmake): each Qt getter body becomes a
# call of quorra::proxyProperty, each setter body one of quorra::proxySetProperty, and each
# blocking call of a method with more than one answer value one of quorra::proxyCall
# (clients/frame/ProxyGetter.h), which any thread may call. Running it twice changes nothing.
file(READ "${HEADER}" text)
string(REGEX REPLACE "qvariant_cast< ([^\n]*) >\\(property\\(\"([^\"]+)\"\\)\\)"
       "quorra::proxyProperty< \\1 >(this, \"\\2\")" text "${text}")

string(REGEX REPLACE "\\{ setProperty\\(\"([^\"]+)\", QVariant::fromValue\\(value\\)\\); \\}"
       "{ quorra::proxySetProperty(this, \"\\1\", QVariant::fromValue(value)); }" text "${text}")

string(REPLACE "callWithArgumentList(QDBus::Block, " "quorra::proxyCall(*this, " text "${text}")
if(text MATCHES "QDBus::Block")
  message(FATAL_ERROR "ConvertingGetters: a blocking call left in ${HEADER}")
endif()

# Every property of the access has its rewritten body.
function(expect_rewritten access made what)
  string(REGEX MATCHALL "Q_PROPERTY\\([^\n]* ${access} " declared "${text}")
  string(REGEX MATCHALL "${made}" bodies "${text}")
  list(LENGTH declared ndeclared)
  list(LENGTH bodies nbodies)
  if(NOT ndeclared EQUAL nbodies)
    message(FATAL_ERROR "ConvertingGetters: ${ndeclared} ${what} properties but ${nbodies} rewritten bodies in ${HEADER}")
  endif()
endfunction()
expect_rewritten(READ "quorra::proxyProperty< " readable)
expect_rewritten(WRITE "quorra::proxySetProperty\\(this, " writable)

set(include "#include \"clients/frame/ProxyGetter.h\"\n")
string(FIND "${text}" "${include}" present)
if(present EQUAL -1)
  string(REPLACE "#include <QtDBus/QtDBus>\n" "#include <QtDBus/QtDBus>\n${include}" text "${text}")
endif()
file(WRITE "${HEADER}" "${text}")
