// Fuzzes the JSON reader that every text from outside goes through: parseJSON
// and parseOrderedJSON with their nesting limit, the member readers, and the
// writer that must turn whatever was read back into JSON without markup.
#include <cstddef>
#include <cstdint>

#include "base/json.h"
#include "promise.h"

namespace {

using namespace vsk;

// Depth of the value, counting each array and object; stops once past the limit.
template <class J>
int depth(const J& v, int above = 0) {
  if (above > kMaxJSONDepth || !v.is_structured()) return above;
  int deepest = above + 1;
  for (const auto& child : v) deepest = std::max(deepest, depth(child, above + 1));
  return deepest;
}

template <class J>
void readMembers(const J& v) {
  if (!v.is_object()) return;
  for (auto it = v.begin(); it != v.end(); ++it) {
    (void)memberString(v, it.key());
    (void)memberBool(v, it.key());
    (void)memberInt(v, it.key());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto sorted = parseJSON(text);
  auto ordered = parseOrderedJSON(text);
  fuzz::promise(sorted.has_value() == ordered.has_value(), "both readers agree");
  if (!sorted) return 0;
  fuzz::promise(depth(*sorted) <= kMaxJSONDepth, "nesting limit");

  readMembers(*sorted);
  readMembers(*ordered);
  if (sorted->is_object()) {
    for (auto it = sorted->begin(); it != sorted->end(); ++it) (void)wholeNumber(*sorted, it.key());
  }

  for (const std::string& out :
       {dumpJSON(*sorted), dumpJSON(*ordered), dumpJSONIndented(*ordered)}) {
    fuzz::promise(out.find_first_of("<>&") == std::string::npos, "no markup in written JSON");
    fuzz::promise(parseJSON(out).has_value(), "written JSON reads back");
  }
  return 0;
}
