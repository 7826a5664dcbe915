// The shell's property store and its application-user-model keys, which the
// app window's branding and the installer's shortcuts write. Not the writing.
#pragma once

#include <windows.h>

namespace vsk::win {

// The shell's application-user-model property set.
inline constexpr GUID kAppUserModelProps = {
    0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}};
// IPropertyStore.
inline constexpr IID kPropertyStoreIid = {
    0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};

}  // namespace vsk::win
