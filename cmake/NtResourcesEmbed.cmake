# cmake -DINPUT=file.res -DOUTPUT=file.cpp -P NtResourcesEmbed.cmake
# Writes a C++ source that holds the .res bytes and registers them, before
# main runs, as the resources of the program's own module.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT}; do not edit.
#include \"resource/program.h\"

namespace {
alignas(4) const unsigned char res_bytes[${size} + 1] = {
  ${bytes}
};
[[maybe_unused]] const bool registered = nt::resource::register_program_resources(res_bytes, ${size});
}  // namespace
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
