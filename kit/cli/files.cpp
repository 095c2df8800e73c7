// Names, and the start of the program, by the platform library.
#include "files.h"
#include "library.h"

#include <cstdio>

namespace kit {
namespace platform = tarven::platform;

std::string folder_of(const std::string& path) {
    return platform::folder_of(path);
}

std::string base_name(const std::string& path) {
    return platform::base_name(path);
}

bool names_folder(const std::string& path) {
    return platform::is_folder(path);
}

void run_without_standard_error(const std::function<void()>& call) {
    platform::run_without_standard_error(
        [](void* context) { (*static_cast<const std::function<void()>*>(context))(); },
        const_cast<std::function<void()>*>(&call));
}

std::vector<std::string> start_program(int argc, char** argv) {
    platform::start_process(argc, argv);
    platform::guard_interrupts();
    platform::fail_writes_past_file_size_limit();
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

} // namespace kit
