// The NAT port mapping: asks the local router to forward a public TCP port to the server's
// private port, and tells what the router answered. Implementations work on a thread of their
// own and report each change through a handler called on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace osb {

struct mapping_report {
    int error = 0;               // 0: mapped; otherwise a code for the log
    bool translated = true;      // the router maps between a public and a private address
    std::string public_address;  // the router's public address as text; "" when unknown
    std::uint16_t public_port = 0;  // the public port actually mapped
    std::string error_text = {};    // the error's cause in words; "" when mapped

    [[nodiscard]] bool operator==(const mapping_report&) const = default;
};

class port_mapper {
  public:
    // Called on the mapper's thread with the first result and at every later change.
    using change_handler = std::function<void(const mapping_report&)>;

    virtual ~port_mapper() = default;
    // Starts mapping the private port, asking for the public port. True when started; the
    // result arrives through the handler. False (with error()) when it cannot start.
    [[nodiscard]] virtual bool open(std::uint16_t private_port, std::uint16_t public_port,
                                    change_handler changed) = 0;
    // The code of a failed open.
    virtual int error() const = 0;
    // The latest result.
    virtual mapping_report report() const = 0;
    // Removes the mapping and stops the mapper's thread.
    virtual void close() = 0;
};

}  // namespace osb
