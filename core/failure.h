// How the format core reports a failure: the exact message, module name and
// line that the packer prints for it. The core never prints or exits; its
// callers decide what a failure ends.
#pragma once

namespace tarven {
namespace core {

struct Failure {
    const char* message = nullptr; // nullptr: no failure
    const char* module_name = nullptr;
    int line = 0;

    explicit operator bool() const { return message != nullptr; }
};

} // namespace core
} // namespace tarven
