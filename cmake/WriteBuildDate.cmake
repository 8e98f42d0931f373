# Writes the source file that tells the program the day it was built. Run on every build; the file
# is rewritten only when the day changes, so an unchanged tree does not relink.
# In: OUTPUT (the .cpp to write). string(TIMESTAMP) honours SOURCE_DATE_EPOCH.
string(TIMESTAMP day "%Y-%m-%d" UTC)
set(content "// Written by the build (cmake/WriteBuildDate.cmake); do not edit.\n#include \"base/BuildInfo.h\"\n\nQString buildDateText()\n{\n    return QStringLiteral(\"${day}\");\n}\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
    if(old STREQUAL content)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
