# Writes the bytes of IN as a C++ array into OUT: gatherd carries the bridge
# library this way and loads it from memory.
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE "${OUT}.tmp"
  "// Generated from the rfmbridge library; do not edit.\n#include \"gatherd/app/bridge_image.h\"\n"
  "namespace zym::gatherd {\nconst uint8_t kBridgeImage[] = {${body}};\n"
  "const std::size_t kBridgeImageSize = sizeof kBridgeImage;\n}  // namespace zym::gatherd\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
