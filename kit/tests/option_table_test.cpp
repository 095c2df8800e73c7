// The table of commands and options against everything else that names
// them: the synopses of --help, the bash completion, the manual page and
// the README. An option added to one and not to the table, or the other way
// round, fails here; so does a documented default that is not the
// program's.
#include "export.h"
#include "import_support.h"
#include "importer.h"
#include "library.h"
#include "options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Names = std::set<std::string>;

std::string source_text(const std::string& name) {
    std::ifstream in(std::string(TARVEN_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool starts_with(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

// The options ("-j", "--jobs") that a text names: a dash and a letter after
// a blank, a bracket, a bar or an opening quote.
Names options_in(const std::string& text) {
    static const std::regex OPTION(R"((^|[\s\[|'"(`])(--?[a-z][a-z0-9-]*))");
    Names names;
    for (std::sregex_iterator at(text.begin(), text.end(), OPTION), end; at != end; ++at) {
        names.insert((*at)[2]);
    }
    return names;
}

// Manual page source as plain text: dashes, no font changes, no quotes.
std::string plain_roff(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\c)"), "");
    text = std::regex_replace(text, std::regex(R"(^\.[A-Za-z]+ ?)"), "");
    text = std::regex_replace(text, std::regex("\""), " ");
    return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

Names table_options(const kit::CommandEntry& command) {
    Names names;
    for (const kit::OptionEntry& option : command.options) {
        for (const std::string& name : kit::option_names(option)) {
            names.insert(name);
        }
    }
    return names;
}

Names shared_names() {
    Names names;
    for (const kit::OptionEntry& option : kit::shared_options()) {
        for (const std::string& name : kit::option_names(option)) {
            names.insert(name);
        }
    }
    return names;
}

const kit::OptionEntry* option_of(const kit::CommandEntry& command, const std::string& name) {
    for (const kit::OptionEntry& option : command.options) {
        const std::vector<std::string> names = kit::option_names(option);
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            return &option;
        }
    }
    return nullptr;
}

std::string joined(const Names& names) {
    std::string text;
    for (const std::string& name : names) {
        text += " " + name;
    }
    return text;
}

// Every option of the table is one its command takes: none is refused as
// unknown. (One that the table lacks is refused by every command.)
TEST(KitOptionTable, EveryCommandTakesItsOptions) {
    for (const kit::CommandEntry& command : kit::command_table()) {
        // The program runs the command, which finds its operands missing.
        const ChildResult bare = import_test::kit_run({command.name});
        EXPECT_EQ(bare.exit_status, 2) << command.name;
        EXPECT_EQ(bare.err.rfind("tarven-kit: " + std::string(command.name) + ": ", 0), 0u)
            << bare.err;
        for (const kit::OptionEntry& option : command.options) {
            for (const std::string& name : kit::option_names(option)) {
                std::vector<std::string> args = {command.name, name};
                if (kit::value_kind(option) == kit::ValueKind::CHOICE) {
                    args.push_back(kit::option_choices(option).front());
                } else if (kit::value_kind(option) != kit::ValueKind::NONE) {
                    args.push_back("1");
                }
                const ChildResult run = import_test::kit_run(args);
                EXPECT_EQ(run.exit_status, 2) << command.name << " " << name;
                EXPECT_EQ(run.err.find("unknown option"), std::string::npos)
                    << command.name << " " << name << ": " << run.err;
            }
        }
    }
}

// The choices that the help and the completion offer for a value are the
// ones the command takes, and only those.
TEST(KitOptionTable, EveryChoiceIsTaken) {
    for (const kit::CommandEntry& command : kit::command_table()) {
        for (const kit::OptionEntry& option : command.options) {
            const std::string name = kit::option_names(option).back();
            std::vector<std::string> values = kit::option_choices(option);
            if (values.empty()) {
                continue;
            }
            for (const std::string& value : values) {
                const ChildResult run = import_test::kit_run({command.name, name, value});
                EXPECT_EQ(run.err.find(name + " is "), std::string::npos)
                    << command.name << " " << name << " " << value << ": " << run.err;
            }
            const ChildResult wrong = import_test::kit_run({command.name, name, "bogus"});
            EXPECT_NE(wrong.err.find(name + " is "), std::string::npos)
                << command.name << " " << name << ": " << wrong.err;
        }
    }
}

// The bounds after a number outside them: 256 after 257, 0.01 after 0.0099.
std::string past(const std::string& bound, bool upper) {
    const bool whole = bound.find('.') == std::string::npos;
    if (whole) {
        return std::to_string(std::stol(bound) + (upper ? 1 : -1));
    }
    return upper ? bound + "1" : std::regex_replace(bound, std::regex("1$"), "099");
}

// Where the help states the range of a number ("1..256", "0.01..1024"),
// the command takes both ends and refuses a number just outside them.
TEST(KitOptionTable, StatedRangesAreThePrograms) {
    const std::regex RANGE(R"(([0-9]+(?:\.[0-9]+)?)\.\.([0-9]+(?:\.[0-9]+)?))");
    int ranges = 0;
    for (const kit::CommandEntry& command : kit::command_table()) {
        for (const kit::OptionEntry& option : command.options) {
            const std::string text = option.text;
            std::smatch found;
            std::string low;
            std::string high;
            // The last range of the text is the option's: "the codes, 32..126
            // by default; a code is 0..32767".
            for (std::sregex_iterator at(text.begin(), text.end(), RANGE), end; at != end; ++at) {
                low = (*at)[1];
                high = (*at)[2];
            }
            if (low.empty()) {
                continue;
            }
            ++ranges;
            for (const std::string& name : kit::option_names(option)) {
                const auto refused = [&](const std::string& value) {
                    const ChildResult run = import_test::kit_run({command.name, name, value});
                    return run.err.find(name + " is ") != std::string::npos;
                };
                EXPECT_FALSE(refused(low)) << command.name << " " << name << " " << low;
                EXPECT_FALSE(refused(high)) << command.name << " " << name << " " << high;
                EXPECT_TRUE(refused(past(high, true)))
                    << command.name << " " << name << " " << high;
                if (low != "0") {
                    EXPECT_TRUE(refused(past(low, false)))
                        << command.name << " " << name << " " << low;
                }
            }
        }
    }
    EXPECT_GT(ranges, 0);
}

// A command's synopsis names exactly the options that follow it in its help.
TEST(KitOptionTable, SynopsisNamesEveryOption) {
    for (const kit::CommandEntry& command : kit::command_table()) {
        EXPECT_EQ(joined(options_in(command.synopsis)), joined(table_options(command)))
            << command.name;
        for (const kit::OptionEntry& option : command.options) {
            EXPECT_FALSE(kit::option_names(option).empty()) << command.name << ": " << option.head;
        }
    }
}

// The bash completion: one branch per command that offers the table's
// options, and after each option what its value is: its choices, nothing
// for free text, folders for a folder, file names for a file or no value.
TEST(KitOptionTable, CompletionFollowsTheTable) {
    const std::vector<std::string> lines = lines_of(source_text("completion/tarven-kit.bash"));
    std::string commands;
    for (const kit::CommandEntry& command : kit::command_table()) {
        commands += std::string(commands.empty() ? "" : " ") + command.name;
    }
    const std::string text = source_text("completion/tarven-kit.bash");
    EXPECT_NE(text.find("compgen -W '" + commands + " help --help --version'"), std::string::npos)
        << "the first word is not one of: " << commands;
    EXPECT_NE(text.find("compgen -W '" + commands + "' -- \"$cur\""), std::string::npos)
        << "help COMMAND does not offer: " << commands;

    // Each command's branch: "    NAME)" up to the next one of its indent.
    struct Branch {
        Names options;
        std::map<std::string, std::string> values; // option: the values offered, "dirs"
    };
    std::map<std::string, Branch> branches;
    std::string shared;
    const std::regex BRANCH(R"(^    ([a-z]+)\)(.*)$)");
    const std::regex CASE(R"(^\s+(-[-a-z| ]*)\)(.*)$)");
    const std::regex OPTIONS("options='([^']*)'");
    const std::regex VALUES("values='([^']*)'");
    Branch* branch = nullptr;
    std::vector<std::string> pending; // a case whose values come on a later line
    for (const std::string& line : lines) {
        std::smatch found;
        if (std::regex_match(line, found, BRANCH)) {
            branch = &branches[found[1]];
        } else if (starts_with(line, "    esac")) {
            branch = nullptr;
        }
        if (starts_with(line, "    options+=")) {
            shared = line.substr(line.find('\'') + 1);
            shared = shared.substr(0, shared.find('\''));
        }
        if (branch == nullptr) {
            continue;
        }
        if (std::regex_search(line, found, OPTIONS)) {
            for (const std::string& name : options_in(found[1].str())) {
                branch->options.insert(name);
            }
        }
        if (std::regex_match(line, found, CASE)) {
            const std::string patterns = found[1];
            const std::string rest = found[2];
            std::smatch value;
            const std::string offered =
                std::regex_search(rest, value, VALUES) ? value[1].str() : "";
            pending.clear();
            for (const std::string& name : options_in(patterns)) {
                branch->values[name] = offered;
                if (offered.empty()) {
                    pending.push_back(name);
                }
            }
        } else if (line.find("compgen -d") != std::string::npos) {
            for (const std::string& name : pending) {
                branch->values[name] = "dirs";
            }
            pending.clear();
        } else if (line.find(";;") != std::string::npos) {
            pending.clear();
        }
    }

    EXPECT_EQ(joined(options_in(shared)), " --help --quiet --verbose");
    for (const kit::CommandEntry& command : kit::command_table()) {
        const auto at = branches.find(command.name);
        ASSERT_NE(at, branches.end()) << "no completion for " << command.name;
        const Branch& offered = at->second;
        EXPECT_EQ(joined(offered.options), joined(table_options(command))) << command.name;
        for (const kit::OptionEntry& option : command.options) {
            std::string expected;
            switch (kit::value_kind(option)) {
            case kit::ValueKind::CHOICE:
                for (const std::string& choice : kit::option_choices(option)) {
                    expected += (expected.empty() ? "" : " ") + choice;
                }
                break;
            case kit::ValueKind::FREE:
                expected = " ";
                break;
            case kit::ValueKind::FOLDER:
                expected = "dirs";
                break;
            case kit::ValueKind::NONE:
            case kit::ValueKind::FILE:
                break;
            }
            for (const std::string& name : kit::option_names(option)) {
                const auto value = offered.values.find(name);
                EXPECT_EQ(value == offered.values.end() ? "" : value->second, expected)
                    << command.name << " " << name;
            }
        }
    }
}

// The manual page: each command's synopsis names exactly the table's
// options, and no item of the page names an option that the table lacks.
TEST(KitOptionTable, ManualPageFollowsTheTable) {
    const std::string page = source_text("man/tarven-kit.1");
    const std::size_t start = page.find(".SH SYNOPSIS");
    const std::size_t end = page.find(".SH DESCRIPTION");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    std::map<std::string, std::string> synopses;
    std::string* current = nullptr;
    for (const std::string& line : lines_of(page.substr(start, end - start))) {
        const std::string plain = plain_roff(line);
        if (starts_with(plain, "tarven-kit ")) {
            const std::string rest = plain.substr(11);
            current = &synopses[rest.substr(0, rest.find(' '))];
            *current += rest.substr(rest.find(' ') + 1);
        } else if (line == ".br") {
            current = nullptr;
        } else if (current != nullptr) {
            *current += " " + plain;
        }
    }
    Names every;
    for (const kit::CommandEntry& command : kit::command_table()) {
        const auto at = synopses.find(command.name);
        ASSERT_NE(at, synopses.end()) << "no synopsis of " << command.name;
        EXPECT_EQ(joined(options_in(at->second)), joined(table_options(command)))
            << command.name << "'s synopsis in the manual page";
        for (const std::string& name : table_options(command)) {
            every.insert(name);
        }
    }
    for (const std::string& name : shared_names()) {
        every.insert(name);
    }
    every.insert("--version");
    // The heads of the page's items, the line after each .TP: in the
    // section of COMMANDS, an item inside a command's item is one of its
    // options; elsewhere any option of the program.
    const std::vector<std::string> lines = lines_of(page);
    bool commands = false;
    int depth = 0;
    const kit::CommandEntry* command = nullptr;
    for (std::size_t at = 0; at + 1 < lines.size(); ++at) {
        if (starts_with(lines[at], ".SH")) {
            commands = lines[at] == ".SH COMMANDS";
            command = nullptr;
        }
        depth += lines[at] == ".RS" ? 1 : lines[at] == ".RE" ? -1 : 0;
        if (lines[at] != ".TP" || lines[at + 1][0] != '.') {
            continue;
        }
        const std::string head = plain_roff(lines[at + 1]);
        if (commands && depth == 0) {
            command = kit::find_command(head.substr(0, head.find(' ')));
            EXPECT_NE(command, nullptr) << "the manual page's command " << lines[at + 1];
            continue;
        }
        for (const std::string& name : options_in(head)) {
            if (command != nullptr) {
                EXPECT_TRUE(option_of(*command, name) != nullptr || shared_names().count(name) > 0)
                    << "the manual page's " << command->name << " has " << name;
            } else {
                EXPECT_EQ(every.count(name), 1u) << "the manual page's item " << lines[at + 1];
            }
        }
    }
}

// The documents that show the kit's command lines: the README's tour and the
// kit's own documents.
const std::vector<std::string> DOCUMENTS = {"README.md",        "docs/kit.md",
                                            "docs/export.md",   "docs/packer.md",
                                            "docs/building.md", "docs/testing.md"};

// The documents' synopses name exactly the table's options, and their
// examples only options of their command; every command with options has
// its synopsis there.
TEST(KitOptionTable, ReadmeFollowsTheTable) {
    const std::regex SYNOPSIS(R"(^    tarven-kit ([a-z]+) (.*)$)");
    const std::regex EXAMPLE(R"(^    \$ \S*tarven-kit ([a-z]+) (.*)$)");
    // `tarven-kit pack -j N` in a paragraph.
    const std::regex SPAN(R"(`(?:\S*/)?tarven-kit ([a-z]+)([^`]*)`)");
    Names with_synopsis;
    for (const std::string& document : DOCUMENTS) {
        const std::vector<std::string> lines = lines_of(source_text(document));
        ASSERT_FALSE(lines.empty()) << document << " was not found";
        for (std::size_t at = 0; at < lines.size(); ++at) {
            for (std::sregex_iterator span(lines[at].begin(), lines[at].end(), SPAN), end;
                 span != end; ++span) {
                const kit::CommandEntry* command = kit::find_command((*span)[1]);
                if (command == nullptr) {
                    continue; // "`tarven-kit help`", a command in prose
                }
                for (const std::string& name : options_in((*span)[2])) {
                    EXPECT_TRUE(option_of(*command, name) != nullptr ||
                                shared_names().count(name) > 0)
                        << document << " line " << at + 1 << ": " << command->name << " has no "
                        << name;
                }
            }
        }
        for (std::size_t at = 0; at < lines.size(); ++at) {
            std::smatch found;
            const bool synopsis = std::regex_match(lines[at], found, SYNOPSIS);
            if (!synopsis && !std::regex_match(lines[at], found, EXAMPLE)) {
                continue;
            }
            const kit::CommandEntry* command = kit::find_command(found[1]);
            ASSERT_NE(command, nullptr)
                << document << " line " << at + 1 << ": no command " << found[1];
            std::string text = found[2];
            // A synopsis goes on in lines indented under its first.
            while (synopsis && at + 1 < lines.size() && starts_with(lines[at + 1], "          ")) {
                text += " " + lines[++at];
            }
            Names used = options_in(text);
            if (synopsis) {
                with_synopsis.insert(command->name);
                EXPECT_EQ(joined(used), joined(table_options(*command)))
                    << document << "'s synopsis of " << command->name;
            } else {
                for (const std::string& name : used) {
                    EXPECT_TRUE(option_of(*command, name) != nullptr ||
                                shared_names().count(name) > 0)
                        << document << " line " << at + 1 << ": " << command->name << " has no "
                        << name;
                }
            }
        }
    }
    for (const kit::CommandEntry& command : kit::command_table()) {
        if (!table_options(command).empty()) {
            EXPECT_EQ(with_synopsis.count(command.name), 1u)
                << "no document gives the synopsis of " << command.name;
        }
    }
}

// Where the help and the manual page state a default, it is the one the
// program uses.
TEST(KitOptionTable, DocumentedDefaultsAreThePrograms) {
    char tolerance[32];
    std::snprintf(tolerance, sizeof tolerance, "%g", kit::ExportOptions{}.tolerance);
    const auto codepage_name = [](kit::Codepage codepage) {
        kit::Codepage latin1 = kit::Codepage::CP437;
        return kit::parse_codepage("latin1", latin1) && latin1 == codepage ? "latin1" : "cp437";
    };
    struct Default {
        const char* command;
        const char* option;
        std::string value;
    };
    const Default defaults[] = {
        {"import", "--first", std::to_string(kit::DEFAULT_FIRST_CODE)},
        {"import", "--last", std::to_string(kit::DEFAULT_LAST_CODE)},
        {"import", "--codepage", codepage_name(kit::ImportOptions{}.codepage)},
        {"export", "--codepage", codepage_name(kit::ExportOptions{}.codepage.codepage)},
        {"export", "--style", kit::ExportOptions{}.style},
        {"export", "--tolerance", tolerance},
    };
    const std::vector<std::string> page = lines_of(source_text("man/tarven-kit.1"));
    for (const Default& d : defaults) {
        const kit::CommandEntry* command = kit::find_command(d.command);
        ASSERT_NE(command, nullptr);
        const kit::OptionEntry* option = option_of(*command, d.option);
        ASSERT_NE(option, nullptr) << d.command << " " << d.option;
        const std::regex value("(^|[^0-9A-Za-z])" +
                               std::regex_replace(d.value, std::regex("\\."), "\\.") +
                               "($|[^0-9A-Za-z])");
        const std::string help = kit::option_help(*option);
        EXPECT_TRUE(std::regex_search(help, value) && help.find("default") != std::string::npos)
            << d.command << " --help: " << help << " states no default " << d.value;

        // The item of the option in the command's section of the manual page:
        // from its head up to the next item or the end of the options.
        std::size_t at = 0;
        while (at < page.size() &&
               !(page[at] == ".TP" && at + 1 < page.size() &&
                 plain_roff(page[at + 1]).find(std::string(d.command) + " ") == 0)) {
            ++at;
        }
        ASSERT_LT(at, page.size()) << "no section of " << d.command << " in the manual page";
        std::string item;
        for (++at; at < page.size() && page[at] != ".RE"; ++at) {
            if (page[at] == ".TP" && at + 1 < page.size() &&
                options_in(plain_roff(page[at + 1])).count(d.option) > 0) {
                for (++at; at + 1 < page.size() && page[at + 1] != ".TP" && page[at + 1] != ".RE";
                     ++at) {
                    item += plain_roff(page[at + 1]) + " ";
                }
                break;
            }
        }
        EXPECT_TRUE(std::regex_search(item, value) && item.find("default") != std::string::npos)
            << d.command << " " << d.option << " in the manual page: '" << item
            << "' states no default " << d.value;
    }
}

} // namespace
