// What the kit's fuzz targets share: a broken property ends the run as a
// finding, a folder held in memory for exports, and the check that a font
// the kit made is one its readers accept.
#pragma once

#include "export.h"
#include "font.h"
#include "library.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace kit_fuzz {

[[noreturn]] inline void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "property broken: %s: %s\n", what, detail.c_str());
    std::abort();
}

// A UFO export's files by name.
class MemoryFolder : public kit::FolderSink {
  public:
    bool add_folder(const std::string&) override { return true; }
    bool add_file(const std::string& name, const kit::Bytes& bytes) override {
        files[name] = bytes;
        return true;
    }
    std::string failure() const override { return ""; }
    std::map<std::string, kit::Bytes> files;
};

// A font that an importer or compile made is one the readers accept.
inline void check_made_font(const char* what, const kit::OutlineFont& font) {
    const kit::Result<kit::OutlineFont> back =
        kit::read_outline_font(kit::write_outline_font(font));
    if (!back.ok()) {
        fail(what, back.error().message);
    }
}

} // namespace kit_fuzz
