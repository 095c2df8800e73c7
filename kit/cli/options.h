// The commands of tarven-kit and the options of each, declared once: --help
// is printed from this table, and the tests hold the bash completion, the
// manual page and the README to it.
#pragma once

#include <string>
#include <vector>

namespace kit {

// What an option's value is, for the completion: a flag takes none, a
// value of fixed choices offers them, a file or a folder name is completed
// as one, any other value is free text.
enum class ValueKind { NONE, CHOICE, FREE, FILE, FOLDER };

struct OptionEntry {
    // The option as --help shows it: its names and value, "-j, --jobs N",
    // "--first C, --last C", "--codepage latin1|cp437".
    const char* head;
    // What it does, lines of --help joined by '\n'.
    const char* text;
    // FILE and FOLDER as said; otherwise CHOICE where the value in `head`
    // or `choices` lists its choices ("latin1|cp437"), FREE where it does
    // not, NONE without a value.
    ValueKind value = ValueKind::FREE;
    const char* choices = nullptr; // where the head does not list them
};

struct CommandEntry {
    const char* name;
    const char* synopsis;    // after the name; further lines indented by 6 blanks
    const char* summary;     // one line for the main text
    const char* description; // what --help of the command says first
    std::vector<OptionEntry> options;
};

// Every command, in the order of the main help.
const std::vector<CommandEntry>& command_table();
// What every command takes, after its own options in its --help.
const std::vector<OptionEntry>& shared_options();
// None for a name that is no command.
const CommandEntry* find_command(const std::string& name);

// "-j" and "--jobs" of "-j, --jobs N".
std::vector<std::string> option_names(const OptionEntry& option);
ValueKind value_kind(const OptionEntry& option);
// "latin1", "cp437" of CHOICE "--codepage latin1|cp437"; none for the other
// kinds.
std::vector<std::string> option_choices(const OptionEntry& option);
// The option's lines of --help: the head, then the text from the 28th
// column, on the head's line where it leaves room.
std::string option_help(const OptionEntry& option);

} // namespace kit
