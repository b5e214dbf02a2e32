# Copies an interface description for qdbusxml2cpp (cmake -DINPUT=... -DOUTPUT=... -P):
# a property whose name begins with a capital keeps that name for its getter, where the
# generator would lower the first letter.
file(READ ${INPUT} xml)
string(REGEX REPLACE "<property name=\"([A-Z][^\"]*)\"([^>]*)/>"
       "<property name=\"\\1\"\\2><annotation name=\"org.qtproject.QtDBus.PropertyGetter\" value=\"\\1\"/></property>"
       xml "${xml}")
file(WRITE ${OUTPUT} "${xml}")
