# Turns a text file into a C++ source defining `extern const char SYMBOL[]`.
file(READ ${INPUT} content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\nextern const char ${SYMBOL}[];\nextern const unsigned ${SYMBOL}_size;\nconst char ${SYMBOL}[] = {${bytes}0x00};\nconst unsigned ${SYMBOL}_size = sizeof(${SYMBOL}) - 1;\n")
