# Cuts one handler's definition out of the window's source and writes it as a UTF-8
# text file with preamble, for the side panel to show.
#   cmake -DSOURCE=Unit1.cpp -DHANDLER=Button1Click -DOUTPUT=OTS1.txt -P CutFragment.cmake
file(READ "${SOURCE}" text)
set(head "void TForm1::${HANDLER}()")
string(FIND "${text}" "${head}" begin)
if(begin EQUAL -1)
    message(FATAL_ERROR "${HANDLER} not found in ${SOURCE}")
endif()
string(SUBSTRING "${text}" ${begin} -1 rest)
# The definition ends with the first closing brace at the start of a line.
string(FIND "${rest}" "\n}\n" end)
if(end EQUAL -1)
    message(FATAL_ERROR "the end of ${HANDLER} not found in ${SOURCE}")
endif()
math(EXPR length "${end} + 2")
string(SUBSTRING "${rest}" 0 ${length} fragment)
string(ASCII 239 187 191 preamble)
file(WRITE "${OUTPUT}.tmp" "${preamble}${fragment}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
