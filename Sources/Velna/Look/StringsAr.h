#pragma once
// The constant English/Arabic table behind Strings::ar(): one row per interface text.

#include <span>

namespace StringsAr {

// Both texts are UTF-8. Texts naming the web host or the pages domain are built from the build settings.
struct Row {
    const char* en;
    const char* ar;
};

std::span<const Row> rows();

} // namespace StringsAr
