# Turns a page file into a C++ source holding its bytes, so that the server
# serves its pages without any file beside it.
# Called as: cmake -DIN=control_page.html -DOUT=control_page.cpp -P embed_page.cmake
# and, for other files, with -DHEADER=server/….h -DFUNC=name: the header that
# declares `std::string_view FUNC()`, and the function that gives the bytes.
if(NOT DEFINED HEADER)
  set(HEADER "server/control_page.h")
endif()
if(NOT DEFINED FUNC)
  set(FUNC "controlPage")
endif()
get_filename_component(source_name "${IN}" NAME)
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.new"
  "// Generated from ${source_name} at build time; do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace vsk::server {\nnamespace {\n"
  "const unsigned char kPage[] = {\n${bytes}0};\n"
  "}  // namespace\n\n"
  "std::string_view ${FUNC}() {\n"
  "  return {reinterpret_cast<const char*>(kPage), ${size}};\n}\n\n"
  "}  // namespace vsk::server\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
