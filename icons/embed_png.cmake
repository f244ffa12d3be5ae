# cmake -DINPUT=icon.png -DOUTPUT=file.cpp -P embed_png.cmake: the PNG's bytes as a C++ array.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated at build time from the rendered icon.
#include \"platform/gtk/window_icon.hpp\"

namespace parvel::host {

const unsigned char kWindowIconPng[] = {
    ${bytes}};
const std::size_t kWindowIconPngSize = sizeof(kWindowIconPng);

}  // namespace parvel::host
")
