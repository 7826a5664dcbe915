# Turns control_page.html into a C++ source holding its bytes, so that the
# The server serves its page without any file beside it.
# Called as: cmake -DIN=control_page.html -DOUT=control_page.cpp -P embed_page.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.new"
  "// Generated from control_page.html at build time; do not edit.\n"
  "#include \"server/control_page.h\"\n\n"
  "namespace vsk::server {\nnamespace {\n"
  "const unsigned char kPage[] = {\n${bytes}0};\n"
  "}  // namespace\n\n"
  "std::string_view controlPage() {\n"
  "  return {reinterpret_cast<const char*>(kPage), ${size}};\n}\n\n"
  "}  // namespace vsk::server\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
