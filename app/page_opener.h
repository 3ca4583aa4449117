// Opening a web page (help, product page) for the user.
#pragma once

#include <string>

namespace osb {

class page_opener {
  public:
    virtual ~page_opener() = default;
    virtual void open(const std::string& url) = 0;
};

}  // namespace osb
