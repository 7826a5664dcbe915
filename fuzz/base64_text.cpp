// Fuzzes the base64 decoder that reads stored tokens: any text decodes without
// fault, and whatever bytes are encoded decode back to themselves.
#include <cstddef>
#include <cstdint>

#include "base/base64.h"
#include "promise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vsk;
  std::string_view input(reinterpret_cast<const char*>(data), size);

  Base64Decoded read = base64Dec(input);
  fuzz::promise(read.bytes.size() <= input.size() / 4 * 3, "decoded length");
  if (read.ok) {
    // A valid text decodes to bytes whose encoding decodes to the same bytes.
    Base64Decoded again = base64Dec(base64Enc(read.bytes));
    fuzz::promise(again.ok && again.bytes == read.bytes, "decoded bytes encode again");
  }

  std::string encoded = base64Enc(input);
  fuzz::promise(encoded.size() % 4 == 0, "encoded length");
  Base64Decoded back = base64Dec(encoded);
  fuzz::promise(back.ok && back.bytes == input, "round trip");
  return 0;
}
