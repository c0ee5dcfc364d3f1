# Writes a C++ source that holds a file's bytes as norvo::EmbeddedFonts::<SYMBOL>.
# Run with -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<name>.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR numBytes "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
"#include \"engine/core/controller/fonts/EmbeddedFonts.h\"\n\n"
"namespace norvo::EmbeddedFonts\n{\n"
"const unsigned char ${SYMBOL}[] = {\n${bytes}\n};\n"
"const size_t ${SYMBOL}Size = ${numBytes};\n"
"} // namespace norvo::EmbeddedFonts\n")
