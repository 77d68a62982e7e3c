#pragma once
// Text of the lower layers (UTF-8 in std::string_view) as Qt text.

#include <QString>
#include <string_view>

namespace vardis::shell {

inline QString from_view(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace vardis::shell
