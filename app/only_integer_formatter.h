// The port field's rule: OnlyIntegerValueFormatter admits a text that is empty or one whole
// number (white space around it and a sign allowed); a front end refuses any edit that would
// make the field's text break the rule.
#pragma once

#include <string_view>

class OnlyIntegerValueFormatter {
  public:
    [[nodiscard]] static bool isPartialStringValid(std::string_view text);
};
