// HUFFMAN: code tree and code records, over the format core.
//
// The module keeps what the core leaves to its caller: the work lists of one
// tree build, the code records and the path buffer that lives from walk to
// walk. A failure the core reports ends the run here. The packed glyphs are
// coded by the format core's coder in the packing engine (engine.h).
#include "tarven.h"

#include "code_tree.h"

#include <cstdlib>
#include <cstring>

namespace tarven {
namespace {

const char* const MODULE_NAME = "HUFFMAN";

constexpr int LIST_LENGTH = SYMBOL_COUNT;

// Work lists, live only during one build_code_tree call.
std::uint32_t* weight_list = nullptr;
std::uint8_t* symbol_list = nullptr;
std::uint8_t* node_id_list = nullptr;

// Never cleared: bits behind the current depth keep what earlier, deeper
// paths left there, and the code records carry them.
std::uint8_t path_buffer[core::PATH_BUFFER_SIZE] = {};

[[noreturn]] void stop_with(const core::Error& failure) {
    stop_with_error(failure.report.message, failure.report.module_name, failure.report.line);
}

// Makes each leaf's code record from the path buffer as the walk reaches it.
class RecordMaker final : public core::LeafSink {
  public:
    explicit RecordMaker(CodeRecord** code_records) : code_records_(code_records) {}
    bool take(std::uint8_t symbol, int length, const std::uint8_t* path, bool) override {
        const auto code_bytes = static_cast<std::size_t>(length + 7) / 8;
        auto* record = static_cast<CodeRecord*>(std::malloc(1 + code_bytes));
        if (record == nullptr) {
            return false;
        }
        code_records_[symbol] = record;
        record[0] = static_cast<std::uint8_t>(length);
        std::memcpy(record + 1, path, code_bytes);
        return true;
    }

  private:
    CodeRecord** code_records_;
};

} // namespace

std::int16_t build_code_tree(CodingTableEntry* coding_table, const std::uint32_t* byte_counts,
                             std::uint32_t raw_checksum) {
    weight_list = static_cast<std::uint32_t*>(std::malloc(LIST_LENGTH * sizeof(std::uint32_t)));
    if (weight_list == nullptr) {
        stop_with_error("Memory allocation error", MODULE_NAME, 68);
    }
    symbol_list = static_cast<std::uint8_t*>(std::malloc(LIST_LENGTH));
    if (symbol_list == nullptr) {
        stop_with_error("Memory allocation error", MODULE_NAME, 70);
    }
    node_id_list = static_cast<std::uint8_t*>(std::malloc(LIST_LENGTH));
    if (node_id_list == nullptr) {
        stop_with_error("Memory allocation error", MODULE_NAME, 72);
    }

    int entry_count = 0;
    if (const std::optional<core::Error> failure = core::build_code_tree(
            byte_counts, raw_checksum, {weight_list, symbol_list, node_id_list}, coding_table,
            entry_count)) {
        stop_with(*failure);
    }

    std::free(weight_list);
    weight_list = nullptr;
    std::free(symbol_list);
    symbol_list = nullptr;
    std::free(node_id_list);
    node_id_list = nullptr;
    return static_cast<std::int16_t>(entry_count);
}

void assign_codes(const CodingTableEntry* coding_table, CodeRecord** code_records,
                  std::uint8_t node, std::uint16_t depth) {
    if (depth == 0) {
        for (int v = 0; v < SYMBOL_COUNT; ++v) {
            code_records[v] = nullptr;
        }
    }
    RecordMaker maker(code_records);
    if (const std::optional<core::Error> failure =
            core::walk_code_tree(coding_table, node, depth, path_buffer, maker)) {
        stop_with(*failure);
    }
}

} // namespace tarven
