// The subcommands of tarven-kit. Each takes the arguments after its name and
// returns the exit status: 0 success, 1 failure, 2 bad usage.
#pragma once

#include <string>
#include <vector>

namespace kit {

using Args = std::vector<std::string>;

int command_info(const Args& args);
int command_unpack(const Args& args);
int command_verify(const Args& args);
int command_import(const Args& args);
int command_render(const Args& args);
int command_pack(const Args& args);
int command_dump(const Args& args);
int command_compile(const Args& args);
int command_subset(const Args& args);
int command_merge(const Args& args);
int command_check(const Args& args);
int command_export(const Args& args);

} // namespace kit
