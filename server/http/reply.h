// osb::reply: an answer handed to the connection loop to send. Its pieces are sent one after
// the other as one stream; the object owns what they point into and stays put (it is held by
// pointer) until the last byte has gone or the answer is given up.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace osb {

class reply {
  public:
    virtual ~reply() = default;
    virtual std::span<const std::string_view> pieces() const = 0;
};

// An answer of one text.
class text_reply final : public reply {
  public:
    explicit text_reply(std::string text) : text_(std::move(text)), piece_(text_) {}
    std::span<const std::string_view> pieces() const override { return {&piece_, 1}; }

  private:
    std::string text_;
    std::string_view piece_;
};

}  // namespace osb
