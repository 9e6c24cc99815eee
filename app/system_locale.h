// The user's locale where the configuration lists need it: case-insensitive comparison of
// server addresses and the short date order of the resource list.
#pragma once
#include <string>
#include <string_view>

#include "core/config/lists.h"

namespace quill {

// Lower-cases 8-bit text by the user's locale, for duplicate detection.
std::string SystemCaseFold(std::string_view text);
// The order of day, month and year in the user's short date format.
DateFormat SystemDateFormat();

}  // namespace quill
